#pragma once
#include "core/Json.h"
#include "publishing/ParamRule.h"

#include <vector>

// The rules a post creation's parameters must meet, checked in this order:
// title (required text, not empty), content (required text), author_id and
// featured_media (optional integers greater than 0). Other parameters pass.
extern const std::vector<ParamRule> POST_PARAMS_RULES;

// Checks params against the rules in order and throws std::invalid_argument
// with the first broken rule's message:
//   "Parameter '{param}' is required"
//   "Parameter '{param}' should be of type {type}"
//   "Parameter '{param}' has an invalid value"
void validate_params(const Json& params, const std::vector<ParamRule>& rules = POST_PARAMS_RULES);
