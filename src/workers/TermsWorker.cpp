#include "workers/TermsWorker.h"

#include "workers/WorkerCredentials.h"

#include "core/Logger.h"
#include "publishing/WordpressApi.h"
#include "storage/TargetManager.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <typeinfo>

namespace {
QString type_name(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
}
} // namespace

TermsWorker::TermsWorker(QObject* parent, long long post_id_,
                         PublishingRegistry::ClientFactory content_class_)
    : TermsWorker(Publication::of(parent), post_id_, std::move(content_class_)) {}

TermsWorker::TermsWorker(Publication publication_, long long post_id_,
                         PublishingRegistry::ClientFactory content_class_)
    : post_id(post_id_), publication(std::move(publication_)), content_class(std::move(content_class_)) {}

void TermsWorker::run() {
    std::optional<PostResult> published;
    QString failure;
    try {
        published = publish_terms();
    } catch (...) {
        failure = failure_text(std::current_exception());
        logger().error(
            QStringLiteral("the tags of post %1 were not published: %2").arg(post_id).arg(failure));
    }
    if (published && published->has_post()) {
        const auto id = published->post().id;
        Q_EMIT signals.result(id ? QVariant::fromValue<qlonglong>(*id) : QVariant());
    } else if (!published) {
        Q_EMIT signals.error(failure);
    }
    Q_EMIT signals.finished();
}

Json TermsWorker::terms_of(const Json& content) {
    if (!content.is_object() || !content.contains("tags") || content.at("tags").is_null())
        throw std::invalid_argument("the content has no tags to publish");
    Json terms = Json::object();
    terms["tags"] = json_text(content.at("tags"));
    return terms;
}

PostResult TermsWorker::publish_terms() {
    const Json terms = terms_of(publication.content);
    if (!content_class)
        throw std::invalid_argument("the target " + to_std(publication.target_name) +
                                    " has no publishing client");
    const TargetManager document(publication.target_path());
    if (!document.problem().isEmpty())
        throw std::invalid_argument("the target configuration cannot be used: " + to_std(document.problem()));
    const std::unique_ptr<QObject> client = content_class(document.data);
    auto* api = qobject_cast<WordpressApi*>(client.get());
    if (!api)
        throw std::invalid_argument("the target " + to_std(publication.target_name) +
                                    " cannot publish terms");
    api->api_key = api_key.isEmpty() ? WorkerCredentials::openai_key() : api_key;
    return api->create_terms(post_id, terms, publication.params);
}

QString TermsWorker::failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QStringLiteral("%1: %2").arg(type_name(typeid(error)), QString::fromUtf8(error.what()));
    } catch (...) {
        return QStringLiteral("unknown failure: no message");
    }
}
