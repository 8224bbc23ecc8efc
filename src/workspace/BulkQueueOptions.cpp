/*
 * Stores queue options as a JSON object and reads them back, keeping the default for any key that
 * is missing or has the wrong type.
 */
#include "workspace/BulkQueueOptions.h"

#include <algorithm>

Json BulkQueueOptions::to_json() const {
    Json stored = Json::object();
    stored["plan"] = plan.to_json();
    stored["concurrency"] = concurrency;
    stored["batch mode"] = batch_mode;
    return stored;
}

BulkQueueOptions BulkQueueOptions::from_json(const Json& stored) {
    BulkQueueOptions options;
    if (!stored.is_object())
        return options;
    if (stored.contains("plan"))
        options.plan = PublishingPlan::from_json(stored["plan"]);
    if (stored.contains("concurrency") && stored["concurrency"].is_number_integer())
        options.concurrency = std::max(1, stored["concurrency"].get<int>());
    if (stored.contains("batch mode") && stored["batch mode"].is_boolean())
        options.batch_mode = stored["batch mode"].get<bool>();
    return options;
}
