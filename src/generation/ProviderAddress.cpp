#include "generation/ProviderAddress.h"

#include "core/Logger.h"
#include "generation/KeyNotSentError.h"
#include "net/HttpClient.h"

std::string ProviderAddress::base_url(const Provider& provider) {
    return provider.is_hosted() ? HttpClient::openai_base_url() : provider.base_url().toStdString();
}

HttpHeaders ProviderAddress::auth_headers(const QString& key, const std::string& base_url) {
    if (key.isEmpty())
        return {};
    const QString url = QString::fromStdString(base_url);
    if (!Provider::may_send_key_to(url)) {
        logger().error(QStringLiteral("the key was not sent to %1: plain http to another computer").arg(url));
        throw KeyNotSentError(Provider::key_refusal(url).toStdString());
    }
    return {{"Authorization", "Bearer " + key.toStdString()}};
}
