#pragma once
#include "generation/UsageLabels.h"

#include <QMetaType>
#include <QString>
#include <optional>
#include <vector>

class PriceTable;

// What a run of several elements will likely cost, before anything is sent.
//
// An element with earlier priced calls (same content type, template, element
// and model) is quoted from the latest HISTORY_CALLS of them: expected is
// their median, worst their 90th percentile (nearest rank: the smallest price
// that at least 90 % of the calls do not exceed). An element without history
// is estimated with the price table: its composed prompt counts one input
// token per CHARS_PER_TOKEN characters (a rough rule for English text);
// expected adds half of max tokens of output (an answer seldom fills the
// limit), worst the whole max tokens. A compatible server costs 0.
//
// make() reads the ledger: call it off the interface thread.
class CostQuote {
  public:
    static constexpr int HISTORY_CALLS = 50;
    static constexpr int CHARS_PER_TOKEN = 4;

    // One element of a run, as it would be sent.
    struct Item {
        QString element;
        QString model;
        QString prompt; // composed, placeholders filled as far as known
        long long max_tokens = 0;
    };

    struct Line {
        QString element;
        QString model;
        double expected = 0.0;
        double worst = 0.0;
        // The earlier calls the figures come from; 0 when estimated.
        int earlier_calls = 0;
        // False when neither the ledger nor the price table knows the model's price.
        bool priced = true;
    };

    CostQuote() = default;
    explicit CostQuote(std::vector<Line> lines) : _lines(std::move(lines)) {}

    // labels: the content type and template of the run (the element is each item's).
    static CostQuote make(const std::vector<Item>& items, const UsageLabels& labels, bool hosted);

    // The quote of one element from its earlier prices (any order); an
    // estimate from the table when there are none.
    static Line line_for(const Item& item, const std::vector<double>& earlier_prices,
                         const PriceTable& prices);
    static Line estimate(const Item& item, const PriceTable& prices);
    static long long input_tokens_of(const QString& prompt);

    // Of a non-empty list: the middle value, or the mean of the two middle ones.
    static double median(std::vector<double> values);
    // Of a non-empty list: the value at rank ceil(0.9 n) of the sorted list.
    static double percentile_90(std::vector<double> values);

    // This quote with a line for the pictures a run makes (worst is their price).
    CostQuote with_pictures(double worst, const QString& model) const;

    const std::vector<Line>& lines() const { return _lines; }
    double expected() const;
    double worst() const;
    // Whether some element's price is not known (its figures count as 0).
    bool has_unpriced() const;

  private:
    std::vector<Line> _lines;
};

Q_DECLARE_METATYPE(CostQuote)
