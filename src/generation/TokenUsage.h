#pragma once
#include "core/Json.h"

#include <QString>
#include <optional>

// The tokens one call to the AI service consumed and what they cost, in US dollars.
//
// prompt_tokens counts every input token, cached ones included; completion_tokens
// every output token, reasoning ones included: the service bills the parts at
// their own prices, the totals hold what it counted. A part the service did not
// report is nullopt, never a guessed 0.
struct TokenUsage {
    long long prompt_tokens = 0;
    long long completion_tokens = 0;
    long long total_tokens = 0;
    std::optional<long long> cached_tokens;
    std::optional<long long> reasoning_tokens;
    // Of prompt_tokens, those that were pictures (the picture service bills them apart).
    std::optional<long long> image_input_tokens;
    // Whether the service reported any usage at all.
    bool reported = false;

    // The model asked for; set when the call is priced.
    QString model;
    double total_cost = 0.0;
    // False when the price of the model is not known: total_cost is then 0 and
    // the ledger records no price rather than a made-up one.
    bool priced = true;

    // The split of the service's `usage` object, from any of its answers:
    // chat and legacy completions (prompt_tokens, prompt_tokens_details.cached_tokens,
    // completion_tokens, completion_tokens_details.reasoning_tokens, total_tokens),
    // the picture service and the newer endpoints (input_tokens,
    // input_tokens_details, output_tokens, output_tokens_details, total_tokens).
    // A missing total is the sum of the parts; anything but an object reads as no usage.
    static TokenUsage from_service(const Json& usage);

    // The price as the ledger stores it: null when unpriced.
    Json price_value() const;
    // The ledger row of the call, time-stamped now: type is "text" or "image".
    // A part the service did not report is null.
    Json usage_row(const char* type) const;
    // "15 tokens, $0.000012" or "15 tokens, price unknown", for messages.
    QString cost_text() const;
};
