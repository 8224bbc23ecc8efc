#pragma once
#include "core/Json.h"
#include "gui/usage/Usage.h"

#include <QDateTime>
#include <QWidget>
#include <optional>
#include <vector>

class PeriodSelectionWidget;
class QGridLayout;
class QLabel;

// The usage report: tokens and price of the recorded completions whose time
// stamp lies in the chosen period, both ends included. The rows are read once,
// when the report is built; each date change recounts them. Calls without a
// known price add nothing to the price: a line under the totals says how many
// there are in the period, counted by the database on a pool thread.
class UsageWidget : public QWidget {
    Q_OBJECT
  public:
    explicit UsageWidget(QWidget* parent = nullptr);

    // Counts the current period, shows the totals and returns them. The
    // argument (the changed date-time of an editor) is not used.
    Usage get_token_price_per_period(const QDateTime& date = QDateTime());

    // The totals lines as shown.
    static QString tokens_text(long long tokens);
    static QString price_text(double price);
    // The line about calls without a price; empty when there are none.
    static QString unpriced_text(long long calls);

    std::vector<Json> usages;
    PeriodSelectionWidget* period = nullptr;
    QGridLayout* main_layout = nullptr;

  private:
    // A usage row reduced to what the count needs.
    struct Row {
        qint64 msecs = 0; // the instant of the time stamp
        long long tokens = 0;
        double price = 0.0;
    };

    void read_usages();
    void show_totals(const Usage& usage);
    // Counts the unpriced calls of the period off the interface thread; the
    // line shows the answer to the latest request only.
    void count_unpriced(const QDateTime& start, const QDateTime& end);
    void show_unpriced(quint64 request, std::optional<long long> calls);

    std::vector<Row> _rows;
    QLabel* _title_label = nullptr;
    QLabel* _tokens_label = nullptr;
    QLabel* _price_label = nullptr;
    QLabel* _unpriced_label = nullptr;
    quint64 _unpriced_request = 0;
};
