#include "generation/TokenUsage.h"

#include "storage/OrloDB.h"

namespace {
std::optional<long long> count_of(const Json& object, const char* name) {
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(name);
    if (found == object.end() || !(found->is_number_integer() || found->is_number_unsigned()))
        return std::nullopt;
    const long long value = found->get<long long>();
    return value < 0 ? std::nullopt : std::optional<long long>(value);
}

// The first of the names the object has, as a count.
std::optional<long long> first_count(const Json& object, const char* name, const char* other) {
    const std::optional<long long> count = count_of(object, name);
    return count ? count : count_of(object, other);
}

Json count_value(const std::optional<long long>& count) {
    return count ? Json(*count) : Json();
}

const Json& details_of(const Json& usage, const char* name, const char* other) {
    static const Json none;
    for (const char* key : {name, other}) {
        const auto found = usage.find(key);
        if (found != usage.end() && found->is_object())
            return *found;
    }
    return none;
}
} // namespace

TokenUsage TokenUsage::from_service(const Json& usage) {
    TokenUsage split;
    if (!usage.is_object())
        return split;
    const std::optional<long long> input = first_count(usage, "prompt_tokens", "input_tokens");
    const std::optional<long long> output = first_count(usage, "completion_tokens", "output_tokens");
    const std::optional<long long> total = count_of(usage, "total_tokens");
    split.reported = input || output || total;
    split.prompt_tokens = input.value_or(0);
    split.completion_tokens = output.value_or(0);
    split.total_tokens = total ? *total : split.prompt_tokens + split.completion_tokens;

    const Json& input_details = details_of(usage, "prompt_tokens_details", "input_tokens_details");
    const Json& output_details = details_of(usage, "completion_tokens_details", "output_tokens_details");
    split.cached_tokens = count_of(input_details, "cached_tokens");
    split.image_input_tokens = count_of(input_details, "image_tokens");
    split.reasoning_tokens = count_of(output_details, "reasoning_tokens");
    return split;
}

Json TokenUsage::price_value() const {
    return priced ? Json(total_cost) : Json();
}

Json TokenUsage::usage_row(const char* type) const {
    Json row = Json::object();
    row["tokens"] = total_tokens;
    row["type"] = type;
    row["price"] = price_value();
    row["timestamp"] = to_std(OrloDB::usage_timestamp());
    row["model"] = model.isEmpty() ? Json() : Json(to_std(model));
    row["input_tokens"] = reported ? Json(prompt_tokens) : Json();
    row["cached_input_tokens"] = count_value(cached_tokens);
    row["output_tokens"] = reported ? Json(completion_tokens) : Json();
    row["reasoning_tokens"] = count_value(reasoning_tokens);
    return row;
}

QString TokenUsage::cost_text() const {
    const QString price =
        priced ? QStringLiteral("$") + QString::number(total_cost, 'f', 6) : QStringLiteral("price unknown");
    return QStringLiteral("%1 tokens, %2").arg(total_tokens).arg(price);
}
