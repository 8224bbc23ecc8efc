#pragma once
#include "net/HttpHeaders.h"

#include <string>

// What a server answered: the final status, the body as received and the
// headers of the final response.
struct HttpResponse {
    long status = 0;
    std::string body;
    HttpHeaders headers;
    // The body went, as it arrived, to the sink of a streamed request.
    bool streamed = false;

    std::string header(const std::string& name) const { return header_value(headers, name); }
};
