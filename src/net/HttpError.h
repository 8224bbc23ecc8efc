#pragma once
#include "core/Exceptions.h"

#include <string>

// A request that got no HTTP answer: the text is curl's own description.
// The kind tells a peer that was too slow apart from the other failures,
// because callers report those differently.
class HttpError : public MessageError {
  public:
    enum class Kind {
        Timeout,        // connect, overall or low-speed bound exceeded
        Connection,     // refused, name not resolved, TLS or certificate failure, dropped
        TooLarge,       // the answer exceeded the response-size cap
        InvalidRequest, // the request itself could not be sent as given
        Cancelled,      // the worker that made it was asked to stop (TransferStop)
    };

    HttpError(Kind kind_, const std::string& message_) : MessageError(message_), kind(kind_) {}

    bool is_timeout() const { return kind == Kind::Timeout; }
    bool is_cancelled() const { return kind == Kind::Cancelled; }

    Kind kind;
};
