#pragma once
#include "storage/DaySpend.h"
#include "storage/UsageGroup.h"

#include <vector>

// What the usage ledger holds for a period: the calls by model and content
// type, and the spend by day and model (days in order).
struct UsageSummary {
    std::vector<UsageGroup> groups;
    std::vector<DaySpend> days;

    UsageGroup total() const {
        UsageGroup sum;
        for (const UsageGroup& group : groups)
            sum.add(group);
        return sum;
    }
};
