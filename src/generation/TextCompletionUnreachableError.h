#pragma once
#include "core/Exceptions.h"

// The service could not be reached at all (no network, name not resolved,
// connection refused): nothing is known about the key or the request.
class TextCompletionUnreachableError : public TextCompletionOpenAiError {
  public:
    using TextCompletionOpenAiError::TextCompletionOpenAiError;
};
