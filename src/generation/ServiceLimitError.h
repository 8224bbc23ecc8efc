#pragma once
#include "core/Exceptions.h"

#include <string>

// The service refused for a limit of the account, not for the request: no
// credit left, or too many requests even after waiting. user_text is already
// the sentence for the user (what failed, what to do).
class ServiceLimitError : public TextCompletionOpenAiError {
  public:
    ServiceLimitError(std::string user_text_, const std::string& service_message)
        : TextCompletionOpenAiError(service_message.empty() ? user_text_
                                                            : user_text_ + " (" + service_message + ")"),
          user_text(std::move(user_text_)) {}

    std::string user_text;
};
