#pragma once
#include "core/Json.h"
#include "net/HttpResponse.h"
#include <QString>
#include <string>

// How the OpenAI services refuse a request, shared by the text and image clients:
// the service's own explanation, and the completion error that matches the status.
class OpenAiRefusal {
  public:
    // The service's own explanation of a refusal, when the body carries one.
    static std::string service_message(const Json& answer);
    // The message with every copy of the key masked: the service quotes the
    // key it refused, and no message may carry it to the log or the user.
    static std::string without_key(std::string message, const std::string& key);
    // Logs the refusal and throws the completion error of its status: 401/403 the
    // credentials, 400/404/422 the request, anything else the service.
    [[noreturn]] static void raise(long status, std::string message, const QString& what,
                                   const std::string& service);
    // The same for a refused answer, with the key masked; a 429 raises
    // ServiceLimitError with NO_CREDIT (an exhausted quota) or BUSY (a rate limit
    // still reached after the retries).
    [[noreturn]] static void raise(const HttpResponse& response, const Json& answer, const std::string& key,
                                   const QString& what, const std::string& service);

    static const char* const NO_CREDIT;
    static const char* const BUSY;
};
