#pragma once
#include <QString>

// The calls of one model and one content type in a period, summed. The split
// part holds the calls that can be priced again from their tokens: with a
// model and a token split, and not recorded at 0 (a compatible server's).
struct UsageGroup {
    QString model;        // empty when the calls were recorded without one
    QString content_type; // empty when the calls were recorded without one
    long long calls = 0;
    long long priced_calls = 0;
    long long tokens = 0;
    long long input_tokens = 0;
    long long cached_input_tokens = 0;
    long long output_tokens = 0;
    double price = 0.0; // the prices recorded at the time of the calls
    long long split_calls = 0;
    long long split_input_tokens = 0;
    long long split_cached_input_tokens = 0;
    long long split_output_tokens = 0;
    double split_price = 0.0; // recorded price of the split calls

    long long unpriced_calls() const { return calls - priced_calls; }
    void add(const UsageGroup& other) {
        calls += other.calls;
        priced_calls += other.priced_calls;
        tokens += other.tokens;
        input_tokens += other.input_tokens;
        cached_input_tokens += other.cached_input_tokens;
        output_tokens += other.output_tokens;
        price += other.price;
        split_calls += other.split_calls;
        split_input_tokens += other.split_input_tokens;
        split_cached_input_tokens += other.split_cached_input_tokens;
        split_output_tokens += other.split_output_tokens;
        split_price += other.split_price;
    }
};
