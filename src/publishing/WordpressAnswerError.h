#pragma once
#include "core/Exceptions.h"

// A WordPress site answered with something that is not JSON (an error page of
// a proxy, a PHP failure, a site that is not WordPress).
class WordpressAnswerError : public MessageError {
  public:
    using MessageError::MessageError;
};
