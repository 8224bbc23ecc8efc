#include "generation/OpenAiRefusal.h"

#include "core/Exceptions.h"
#include "core/Logger.h"

std::string OpenAiRefusal::service_message(const Json& answer) {
    if (answer.is_object() && answer.contains("error")) {
        const Json& error = answer["error"];
        if (error.is_object() && error.contains("message") && error["message"].is_string())
            return error["message"].get<std::string>();
        if (error.is_string())
            return error.get<std::string>();
    }
    return {};
}

std::string OpenAiRefusal::without_key(std::string message, const std::string& key) {
    if (key.empty())
        return message;
    for (auto at = message.find(key); at != std::string::npos; at = message.find(key, at))
        message.replace(at, key.size(), "***");
    return message;
}

void OpenAiRefusal::raise(long status, std::string message, const QString& what, const std::string& service) {
    if (message.empty())
        message = "the " + service + " answered with status " + std::to_string(status);
    logger().error(
        QStringLiteral("%1 refused with status %2: %3").arg(what).arg(status).arg(to_qstring(message)));
    if (status == 401 || status == 403)
        throw TextCompletionApiError(message);
    if (status == 400 || status == 404 || status == 422)
        throw TextCompletionInvalidRequestError(message);
    throw TextCompletionOpenAiError(message);
}
