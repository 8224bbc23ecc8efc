#pragma once
#include "core/Exceptions.h"

// The service could not be reached (no network, name not resolved, connection
// refused) or the connection was lost during its answer: nothing is known
// about the key or the request.
class TextCompletionUnreachableError : public TextCompletionOpenAiError {
  public:
    explicit TextCompletionUnreachableError(const std::string& reason_)
        : TextCompletionOpenAiError(reason_), reason(reason_) {}

    // What failed, in the transport's words, for the user.
    std::string reason;
};
