#pragma once
#include "core/Json.h"

#include <string>
#include <vector>

// A completion answer turned into the server-sent events the service streams
// when a request says "stream": true: chat chunks (a first one with the role,
// one per piece of text in choices[].delta.content, a last one with the
// finish reason) or legacy ones (choices[].text), then, when the request asked
// for it with stream_options.include_usage, a chunk with no choices and the
// usage, then "[DONE]". Each event is written "data: ...\n\n".
class FakeEventStream {
  public:
    // request: the body sent; answer: the whole completion the service would
    // have given. Text is cut after each space (a word a piece).
    static std::vector<std::string> events(const Json& request, const Json& answer);
    // Whether the request asks for a stream.
    static bool is_asked(const Json& request);
};
