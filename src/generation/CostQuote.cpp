#include "generation/CostQuote.h"

#include "core/Logger.h"
#include "generation/PriceTable.h"
#include "generation/TokenUsage.h"
#include "storage/OrloDB.h"

#include <algorithm>
#include <numeric>

namespace {
std::optional<double> text_cost(const PriceTable& prices, const QString& model, long long input,
                                long long output) {
    TokenUsage usage;
    usage.prompt_tokens = input;
    usage.completion_tokens = output;
    usage.total_tokens = input + output;
    usage.reported = true;
    return prices.cost_of(model, usage);
}
} // namespace

CostQuote CostQuote::make(const std::vector<Item>& items, const UsageLabels& labels, bool hosted) {
    std::vector<Line> lines;
    if (!hosted) {
        for (const Item& item : items)
            lines.push_back({item.element, item.model, 0.0, 0.0, 0, true});
        return CostQuote(std::move(lines));
    }
    const PriceTable prices = PriceTable::load();
    OrloDB& database = OrloDB::of_this_thread();
    bool unread = false;
    for (const Item& item : items) {
        const std::optional<std::vector<double>> earlier = database.recent_prices(
            labels.content_type, labels.template_name, item.element, item.model, HISTORY_CALLS);
        if (!earlier) {
            unread = true;
            logger().warning(QStringLiteral("the ledger could not be read for the quote of %1: estimated "
                                            "from the price table")
                                 .arg(item.element));
        }
        lines.push_back(line_for(item, earlier.value_or(std::vector<double>{}), prices));
    }
    if (unread)
        OrloDB::forget_this_thread();
    return CostQuote(std::move(lines));
}

CostQuote::Line CostQuote::line_for(const Item& item, const std::vector<double>& earlier_prices,
                                    const PriceTable& prices) {
    if (earlier_prices.empty())
        return estimate(item, prices);
    return {item.element,
            item.model,
            median(earlier_prices),
            percentile_90(earlier_prices),
            static_cast<int>(earlier_prices.size()),
            true};
}

CostQuote::Line CostQuote::estimate(const Item& item, const PriceTable& prices) {
    const long long input = input_tokens_of(item.prompt);
    const long long most = std::max(0LL, item.max_tokens);
    const std::optional<double> expected = text_cost(prices, item.model, input, most / 2);
    const std::optional<double> worst = text_cost(prices, item.model, input, most);
    if (!expected || !worst)
        return {item.element, item.model, 0.0, 0.0, 0, false};
    return {item.element, item.model, *expected, *worst, 0, true};
}

long long CostQuote::input_tokens_of(const QString& prompt) {
    return (static_cast<long long>(prompt.size()) + CHARS_PER_TOKEN - 1) / CHARS_PER_TOKEN;
}

double CostQuote::median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

double CostQuote::percentile_90(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // Nearest rank, in whole numbers: ceil(9 n / 10).
    const std::size_t rank = (values.size() * 9 + 9) / 10;
    return values[rank - 1];
}

CostQuote CostQuote::with_pictures(double worst, const QString& model) const {
    std::vector<Line> lines = _lines;
    lines.push_back({QStringLiteral("pictures"), model, worst, worst, 0, true});
    return CostQuote(std::move(lines));
}

double CostQuote::expected() const {
    return std::accumulate(_lines.begin(), _lines.end(), 0.0,
                           [](double sum, const Line& line) { return sum + line.expected; });
}

double CostQuote::worst() const {
    return std::accumulate(_lines.begin(), _lines.end(), 0.0,
                           [](double sum, const Line& line) { return sum + line.worst; });
}

bool CostQuote::has_unpriced() const {
    return std::any_of(_lines.begin(), _lines.end(), [](const Line& line) { return !line.priced; });
}
