#include "gui/usage/UsageReport.h"

#include "generation/PriceTable.h"
#include "storage/OrloDB.h"
#include "storage/UsageLedger.h"

UsageReport UsageReport::count(const QDateTime& start, const QDateTime& end) {
    UsageReport report;
    report.usage.start = start;
    report.usage.end = end;
    const std::optional<UsageSummary> summary =
        UsageLedger(OrloDB::of_this_thread().db).summarize(start, end);
    if (!summary) {
        OrloDB::forget_this_thread();
        report.failed = true;
        return report;
    }
    report.summary = std::move(*summary);
    report.total = report.summary.total();
    report.usage.tokens = report.total.tokens;
    report.usage.price = report.total.price;
    report.reprice(PriceTable::load());
    return report;
}

void UsageReport::reprice(const PriceTable& prices) {
    repriced.clear();
    repriced_total = 0.0;
    repriced_calls = 0;
    kept_calls = 0;
    for (const UsageGroup& group : summary.groups) {
        // Prices are per token, so the sums of a group price as its calls would one by one.
        TokenUsage tokens;
        tokens.prompt_tokens = group.split_input_tokens;
        tokens.cached_tokens = group.split_cached_input_tokens;
        tokens.completion_tokens = group.split_output_tokens;
        const std::optional<double> today =
            group.split_calls > 0 ? prices.cost_of(group.model, tokens) : std::nullopt;
        const double price = today ? *today + (group.price - group.split_price) : group.price;
        const long long again = today ? group.split_calls : 0;
        repriced.push_back(price);
        repriced_total += price;
        repriced_calls += again;
        kept_calls += group.calls - again;
    }
}
