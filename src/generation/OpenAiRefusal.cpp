#include "generation/OpenAiRefusal.h"

#include "core/Exceptions.h"
#include "core/Logger.h"
#include "generation/ServiceLimitError.h"
#include "net/RetryingSender.h"

const char* const OpenAiRefusal::NO_CREDIT =
    "Your OpenAI account has no credit left. Add credit on the billing page of your account "
    "(https://platform.openai.com/settings/organization/billing), then start the generation again.";
const char* const OpenAiRefusal::BUSY =
    "The OpenAI service is busy and still refused the request after waiting. Try again in a few minutes.";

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

void OpenAiRefusal::raise(const HttpResponse& response, const Json& answer, const std::string& key,
                          const QString& what, const std::string& service) {
    std::string message = without_key(service_message(answer), key);
    if (response.status != 429)
        raise(response.status, std::move(message), what, service);
    const bool no_credit = RetryingSender::is_quota_refusal(response);
    logger().error(QStringLiteral("%1 refused with status 429: %2 (%3)")
                       .arg(what, to_qstring(message),
                            no_credit ? QStringLiteral("no credit left")
                                      : QStringLiteral("rate limit still reached after the retries")));
    throw ServiceLimitError(no_credit ? NO_CREDIT : BUSY, message);
}
