#pragma once
#include "core/Json.h"

#include <functional>
#include <string>

// One rule of a parameter check: whether the parameter must be given, the kind
// of value it must hold, and a further condition on a given value.
struct ParamRule {
    enum class Type { Text, Integer };

    std::string param;
    bool required = false;
    Type type = Type::Text;
    // Empty when there is no further condition.
    std::function<bool(const Json&)> condition;

    // The type's name as the failure messages give it.
    static const char* type_name(Type type) { return type == Type::Text ? "text" : "integer"; }
};
