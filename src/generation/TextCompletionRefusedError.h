#pragma once
#include "core/Exceptions.h"

// The model answered with a refusal instead of the text (its safety rules):
// nothing is wrong with the key or the settings, the prompt has to change.
class TextCompletionRefusedError : public MessageError {
  public:
    explicit TextCompletionRefusedError(const std::string& refusal)
        : MessageError("the model refused to write this text: " + refusal) {}
};
