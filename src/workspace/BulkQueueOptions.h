#pragma once
#include "core/Json.h"
#include "publishing/PublishingPlan.h"

// How a bulk queue runs: its publishing plan, how many rows are written at
// once, and whether its completions go through the slower, cheaper batch mode.
struct BulkQueueOptions {
    PublishingPlan plan;
    int concurrency = 2;
    bool batch_mode = false;

    Json to_json() const;
    // Options stored by to_json(); what is missing takes the default.
    static BulkQueueOptions from_json(const Json& stored);
};
