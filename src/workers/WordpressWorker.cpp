#include "workers/WordpressWorker.h"

#include "core/Logger.h"
#include "net/HttpError.h"
#include "publishing/BlockMarkup.h"
#include "publishing/ParamValidation.h"
#include "publishing/PostCategories.h"
#include "publishing/PostOptions.h"
#include "publishing/WordpressAnswerError.h"
#include "publishing/WordpressApi.h"
#include "storage/TargetManager.h"

#include <stdexcept>

namespace {
// A failure whose text is already what the user is told.
class PublishingRefused : public std::runtime_error {
  public:
    explicit PublishingRefused(const QString& text) : std::runtime_error(to_std(text)) {}
};

QString element_text(const Json& content, const char* name) {
    return content.is_object() && content.contains(name) ? json_qstring(content.at(name)) : QString();
}

// Why the site did not give a post, from what it answered last.
QString refusal_text(const WordpressApi& api) {
    const WordpressAnswer& answer = api.last_answer();
    const QString host = api.host();
    if (!answer.reached)
        return QStringLiteral("Cannot reach the WordPress site %1: %2").arg(host, answer.transport_error);
    if (answer.status == 401)
        return QStringLiteral("The WordPress site %1 refused the credentials (HTTP 401). Check the target's "
                              "user and application password.")
            .arg(host);
    const QString why = !answer.message.isEmpty() ? answer.message
                        : !answer.code.isEmpty()  ? answer.code
                                                  : QStringLiteral("no reason given");
    if (answer.status < 400)
        return QStringLiteral("The WordPress site %1 gave no post back (HTTP %2): %3")
            .arg(host)
            .arg(answer.status)
            .arg(why);
    if (answer.status == 403)
        return QStringLiteral("The WordPress site %1 does not let this user publish (HTTP 403): %2")
            .arg(host, why);
    return QStringLiteral("The WordPress site %1 refused the post (HTTP %2): %3")
        .arg(host)
        .arg(answer.status)
        .arg(why);
}
} // namespace

const QStringList WordpressWorker::POST_STATUSES = {QStringLiteral("publish"), QStringLiteral("draft"),
                                                    QStringLiteral("pending"), QStringLiteral("private")};

WordpressWorker::WordpressWorker(QObject* parent, PublishingRegistry::ClientFactory content_class_)
    : WordpressWorker(Publication::of(parent), std::move(content_class_)) {}

WordpressWorker::WordpressWorker(Publication publication_, PublishingRegistry::ClientFactory content_class_)
    : publication(std::move(publication_)), content_class(std::move(content_class_)) {}

QString WordpressWorker::post_status_of(const QString& target_status) {
    const QString status = target_status.trimmed().toLower();
    if (POST_STATUSES.contains(status))
        return status;
    logger().warning(
        QStringLiteral("the post status \"%1\" of the target is not one of %2: the post is sent as "
                       "draft")
            .arg(target_status, POST_STATUSES.join(QStringLiteral(", "))));
    return QStringLiteral("draft");
}

Json WordpressWorker::post_fields(const Json& content, const QString& target_status) {
    Json fields = Json::object();
    fields["title"] = to_std(element_text(content, "title"));
    const bool has_content = content.is_object() && content.contains("content");
    fields["content"] = to_std(element_text(content, has_content ? "content" : "body"));
    if (content.is_object() && content.contains("excerpt"))
        fields["excerpt"] = to_std(element_text(content, "excerpt"));
    fields["status"] = to_std(post_status_of(target_status));
    return fields;
}

void WordpressWorker::run() {
    long long id = 0;
    QString failure;
    try {
        id = publish_post(*open_client(publication, content_class), publication).id.value_or(0);
    } catch (...) {
        failure = failure_text(std::current_exception(), publication.target_conf);
        logger().error(QStringLiteral("the content was not published: %1").arg(failure));
    }
    // Signals are sent outside the try so that a receiver's failure is not taken for the publication's.
    if (failure.isEmpty())
        Q_EMIT signals.result(QVariant::fromValue<qlonglong>(id));
    else
        Q_EMIT signals.error(failure);
    Q_EMIT signals.finished();
}

std::unique_ptr<WordpressApi> WordpressWorker::open_client(const Publication& snapshot,
                                                           const PublishingRegistry::ClientFactory& factory) {
    if (!factory)
        throw PublishingRefused(
            QStringLiteral("The target %1 has no publishing client").arg(snapshot.target_name));
    const TargetManager document(snapshot.target_path());
    if (!document.problem().isEmpty())
        throw PublishingRefused(
            QStringLiteral("The target configuration cannot be used: %1").arg(document.problem()));
    const Json target = document.data;
    if (!target.is_object() || target.empty())
        throw PublishingRefused(QStringLiteral("The target configuration \"%1\" of %2 cannot be found")
                                    .arg(snapshot.target_conf, snapshot.target_name));
    std::unique_ptr<QObject> client = factory(target);
    auto* api = qobject_cast<WordpressApi*>(client.get());
    if (!api)
        throw PublishingRefused(
            QStringLiteral("The target %1 cannot publish posts").arg(snapshot.target_name));
    client.release();
    return std::unique_ptr<WordpressApi>(api);
}

Post WordpressWorker::publish_post(WordpressApi& api, const Publication& snapshot, QStringList* warnings) {
    if (api.host().isEmpty())
        throw PublishingRefused(
            QStringLiteral("The target configuration \"%1\" has no host").arg(snapshot.target_conf));
    Json fields = BlockMarkup::apply(post_fields(snapshot.content, api.post_status), api.target);
    add_post_options(api, snapshot, fields, warnings);
    validate_params(fields);
    return update_or_create(api, snapshot, fields);
}

void WordpressWorker::add_post_options(WordpressApi& api, const Publication& snapshot, Json& fields,
                                       QStringList* warnings) {
    const PostOptions options = PostOptions::from_json(snapshot.post_options);
    options.apply_to(fields);
    if (options.categories.isEmpty())
        return;
    const PostCategories::Resolved categories = PostCategories::resolve(api, options.categories);
    for (const QString& refusal : categories.refusals)
        logger().warning(refusal);
    if (warnings)
        *warnings << categories.refusals;
    // No ids at all: the site keeps its default category rather than none.
    if (!categories.ids.empty())
        fields["categories"] = categories.ids;
}

Post WordpressWorker::update_or_create(WordpressApi& api, const Publication& snapshot, const Json& fields) {
    const long long remote_id = snapshot.remote_post_id();
    if (remote_id == 0 && !json_text(snapshot.remote_id).empty())
        logger().warning(
            QStringLiteral("the remote id %1 is not a post id: the content is published as a new post")
                .arg(json_qstring(snapshot.remote_id)));
    if (remote_id > 0) {
        const PostResult updated = api.update_post(remote_id, fields);
        if (updated.id()) {
            logger().info(QStringLiteral("post %1 updated on %2").arg(*updated.id()).arg(api.host()));
            return updated.post();
        }
        if (updated.kind() != PostResult::Kind::False || !api.last_answer().is_not_found())
            throw PublishingRefused(refusal_text(api));
        logger().warning(
            QStringLiteral("the post %1 no longer exists on %2: the content is published as a new post")
                .arg(remote_id)
                .arg(api.host()));
    }
    const Post created = api.create_post(fields);
    if (!created.id)
        throw PublishingRefused(refusal_text(api));
    logger().info(QStringLiteral("post %1 created on %2").arg(*created.id).arg(api.host()));
    return created;
}

QString WordpressWorker::failure_text(const std::exception_ptr& failure, const QString& target_conf) {
    try {
        std::rethrow_exception(failure);
    } catch (const PublishingRefused& error) {
        return QString::fromStdString(error.what());
    } catch (const std::invalid_argument& error) {
        return QStringLiteral("The post cannot be published: %1").arg(QString::fromStdString(error.what()));
    } catch (const HttpError& error) {
        return QStringLiteral("Cannot reach the WordPress site of \"%1\": %2").arg(target_conf, error.text());
    } catch (const WordpressAnswerError& error) {
        return QStringLiteral("The site of \"%1\" does not answer as WordPress does: %2")
            .arg(target_conf, error.text());
    } catch (const std::exception& error) {
        return QStringLiteral("Publishing failed: %1").arg(QString::fromUtf8(error.what()));
    } catch (...) {
        return QStringLiteral("Publishing failed for an unknown reason");
    }
}
