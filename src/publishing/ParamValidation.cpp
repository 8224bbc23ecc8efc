/*
 * Checks a parameter object against a list of ParamRule entries. For each rule in order, presence
 * is tested first, then type, then the rule's condition, and the first failure throws. The
 * conditions here run only after has_type passed, so they read the value as the rule's type
 * without testing it again.
 */
#include "publishing/ParamValidation.h"

#include <stdexcept>

namespace {
bool is_integer(const Json& value) {
    // JSON booleans are not numbers, whatever their C++ conversion says.
    return value.is_number_integer() || value.is_number_unsigned();
}

bool has_type(const Json& value, ParamRule::Type type) {
    return type == ParamRule::Type::Text ? value.is_string() : is_integer(value);
}

// An unsigned value is read as unsigned, so one above the long long range still counts as
// positive. Examples: 0 and -5 give false.
bool positive(const Json& value) {
    return value.is_number_unsigned() ? value.get<unsigned long long>() > 0 : value.get<long long>() > 0;
}

bool not_empty(const Json& value) {
    return !value.get<std::string>().empty();
}
} // namespace

const std::vector<ParamRule> POST_PARAMS_RULES = {
    {"title", true, ParamRule::Type::Text, not_empty},
    {"content", true, ParamRule::Type::Text, {}},
    {"author_id", false, ParamRule::Type::Integer, positive},
    {"featured_media", false, ParamRule::Type::Integer, positive},
};

void validate_params(const Json& params, const std::vector<ParamRule>& rules) {
    for (const ParamRule& rule : rules) {
        // When params is not an object, every parameter counts as missing, so the first required
        // rule throws. An empty rule list accepts anything.
        const bool given = params.is_object() && params.contains(rule.param);
        if (!given) {
            if (rule.required)
                throw std::invalid_argument("Parameter '" + rule.param + "' is required");
            continue;
        }
        const Json& value = params.at(rule.param);
        if (!has_type(value, rule.type))
            throw std::invalid_argument("Parameter '" + rule.param + "' should be of type " +
                                        ParamRule::type_name(rule.type));
        // A rule without a condition passes once its type matches.
        if (rule.condition && !rule.condition(value))
            throw std::invalid_argument("Parameter '" + rule.param + "' has an invalid value");
    }
}
