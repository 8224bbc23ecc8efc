#pragma once
#include "core/Exceptions.h"

// A completion value that cannot be used: a setting that is not a number, or
// a request that cannot be built (no model, an empty prompt). Nothing is sent.
class CompletionValueError : public MessageError {
  public:
    using MessageError::MessageError;
};
