#pragma once
#include "gui/usage/Usage.h"
#include "storage/UsageSummary.h"

#include <QDateTime>
#include <optional>
#include <vector>

class PriceTable;

// What the usage report shows for one period, counted off the interface
// thread: the ledger's summary at the prices recorded with each call, and the
// same calls priced again with today's price table.
struct UsageReport {
    Usage usage; // the period and its two totals
    UsageSummary summary;
    UsageGroup total;
    // Per group of the summary: its price at today's prices (calls that cannot
    // be priced again count as recorded).
    std::vector<double> repriced;
    double repriced_total = 0.0;
    long long repriced_calls = 0; // priced again from their tokens
    long long kept_calls = 0;     // counted as recorded
    bool failed = false;          // the database did not answer

    // Reads the ledger (its own connection: call it on the thread that uses it).
    static UsageReport count(const QDateTime& start, const QDateTime& end);
    // Prices the calls of the summary again with this table.
    void reprice(const PriceTable& prices);
};
