#pragma once

// The tokens one completion call consumed and what they cost, in US dollars.
struct TokenUsage {
    long long prompt_tokens = 0;
    long long completion_tokens = 0;
    long long total_tokens = 0;
    double total_cost = 0.0;
};
