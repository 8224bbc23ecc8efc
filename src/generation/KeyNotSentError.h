#pragma once
#include "core/Exceptions.h"

// A key was not sent because the server's address would carry it unprotected
// (plain http to another computer). No request was made; the message is the
// sentence for the user.
class KeyNotSentError : public MessageError {
  public:
    using MessageError::MessageError;
};
