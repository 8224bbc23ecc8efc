#include "workspace/PublishingRun.h"

#include "config/ContentConfig.h"
#include "config/ContentTypeConfig.h"
#include "core/Logger.h"
#include "net/TransferStop.h"
#include "publishing/PictureFile.h"
#include "publishing/SeoMeta.h"
#include "publishing/WordpressApi.h"
#include "workers/Jobs.h"
#include "workers/TermsWorker.h"
#include "workers/WordpressWorker.h"
#include "workers/WorkerCredentials.h"

#include <QMetaObject>
#include <QThreadPool>
#include <exception>

namespace {
bool has_any_value(const Json& values) {
    if (!values.is_object())
        return false;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!json_text(it.value()).empty())
            return true;
    }
    return false;
}

bool target_configured(const QString& type_name, const QString& target_name) {
    try {
        const auto content_type = ContentConfig()._get_type(type_name);
        return content_type && content_type->_get_target(target_name) != nullptr;
    } catch (const std::exception& error) {
        logger().error(QStringLiteral("the target %1 of %2 cannot be resolved: %3")
                           .arg(target_name, type_name, QString::fromUtf8(error.what())));
        return false;
    }
}
} // namespace

PublishingRun::PublishingRun(Publication publication, Json document,
                             PublishingRegistry::ClientFactory content_class)
    : _publication(std::move(publication)), _document(std::move(document)),
      _content_class(std::move(content_class)) {}

PublishingRun::~PublishingRun() = default;

PublishingRun::Check PublishingRun::check(const Publication& publication) {
    if (!has_any_value(publication.content) || publication.target_conf.isEmpty())
        return Check::NothingToPublish;
    if (!target_configured(publication.content_type, publication.target_name))
        return Check::NoTarget;
    return Check::Ready;
}

void PublishingRun::start(QThreadPool& pool) {
    Jobs::start(pool, shared_from_this());
}

void PublishingRun::stop() {
    _may_go_on = false;
}

void PublishingRun::run() {
    // stop() also ends a request in flight, within a second.
    const TransferStop transfer_stop(_may_go_on);
    std::unique_ptr<WordpressApi> api;
    const Post post = publish_post(api);
    const long long post_id = post.id.value_or(0);
    if (post_id > 0 && !is_stopped())
        publish_seo(*api, post);
    if (post_id > 0 && !is_stopped())
        publish_picture(*api, post_id);
    if (post_id > 0 && !is_stopped())
        publish_tags(*api, post_id);
    if (is_stopped())
        logger().info(QStringLiteral("the publication of %1 was stopped").arg(content_name()));
    else if (post_id > 0)
        Q_EMIT published(post.status.value_or(QString()), post.link.value_or(QString()));
    Q_EMIT finished();
}

Post PublishingRun::publish_post(std::unique_ptr<WordpressApi>& api) {
    Q_EMIT step(POST);
    Post post;
    QString failure;
    QStringList category_refusals;
    try {
        api = WordpressWorker::open_client(_publication, _content_class);
        post = WordpressWorker::publish_post(*api, _publication, &category_refusals);
    } catch (...) {
        failure = WordpressWorker::failure_text(std::current_exception(), _publication.target_conf);
    }
    // Signals are sent outside the try so that a receiver's failure is not taken for the publication's.
    if (post.id.value_or(0) > 0) {
        // Even after a stop: the site has the post, and a later publication must update it.
        Q_EMIT post_stored(*post.id);
        for (const QString& refusal : category_refusals)
            Q_EMIT warning(refusal);
    } else if (!is_stopped()) {
        logger().error(QStringLiteral("the content was not published: %1").arg(failure));
        Q_EMIT failed(failure);
    }
    return post;
}

void PublishingRun::publish_picture(WordpressApi& api, long long post_id) {
    Q_EMIT step(PICTURE);
    try {
        // Only pictures inside the content's own picture folder leave the machine.
        const std::vector<ImageEntry> chosen = PictureFile::chosen(_document);
        if (chosen.empty())
            return;
        const std::optional<Media> media = api.post_media(chosen, MediaDetails::of(_publication.content));
        if (!media || !media->id) {
            if (!is_stopped()) {
                logger().error(
                    QStringLiteral("the chosen picture of %1 could not be uploaded").arg(content_name()));
                Q_EMIT warning(
                    QStringLiteral("The post was published, but its picture could not be uploaded: "
                                   "%1. Publish again to try once more.")
                        .arg(site_reason(api)));
            }
            return;
        }
        if (!media->details_kept)
            warn_details_lost(api);
        Json featured = Json::object();
        featured["featured_media"] = *media->id;
        if (!api.edit_post(post_id, featured).id) {
            logger().error(QStringLiteral("the chosen picture of %1 was not made the featured media of post "
                                          "%2: HTTP %3 %4")
                               .arg(content_name())
                               .arg(post_id)
                               .arg(api.last_answer().status)
                               .arg(api.last_answer().message));
            Q_EMIT warning(
                QStringLiteral("The post was published and its picture uploaded, but the site did not "
                               "make it the featured picture: %1. Publish again to try once more.")
                    .arg(site_reason(api)));
        }
    } catch (const std::exception& error) {
        if (!is_stopped()) {
            logger().error(QStringLiteral("the chosen picture of %1 was not published: %2")
                               .arg(content_name(), QString::fromUtf8(error.what())));
            Q_EMIT warning(QStringLiteral("The post was published, but its picture was not: %1.")
                               .arg(QString::fromUtf8(error.what())));
        }
    }
}

void PublishingRun::warn_details_lost(const WordpressApi& api) {
    if (is_stopped())
        return;
    logger().warning(QStringLiteral("the site did not keep the alternative text of the picture of %1")
                         .arg(content_name()));
    // A site that answered yet dropped the text has no reason to give.
    const WordpressAnswer& answer = api.last_answer();
    const QString why =
        !answer.reached || answer.status >= 400 ? QStringLiteral(" (%1)").arg(site_reason(api)) : QString();
    Q_EMIT warning(QStringLiteral("The post was published with its picture, but the site did not keep the "
                                  "picture's alternative text and title%1. Set them in the site's media "
                                  "library.")
                       .arg(why));
}

void PublishingRun::publish_seo(WordpressApi& api, const Post& post) {
    // Only the fields the site shows in the post's meta can be written at all.
    const Json meta = SeoMeta::fields(_publication.content, post.meta.value_or(Json()));
    if (meta.empty())
        return;
    QString problem;
    try {
        const Post written = api.write_meta(*post.id, meta);
        if (!written.id)
            problem = QStringLiteral("the site refused them (%1)").arg(site_reason(api));
        else if (const QStringList lost = SeoMeta::dropped(meta, written.meta.value_or(Json()));
                 !lost.isEmpty())
            problem =
                QStringLiteral("%1 %2 sent but not stored")
                    .arg(seo_labels(lost), lost.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    } catch (const std::exception& error) {
        problem = QStringLiteral("they could not be sent (%1)").arg(QString::fromUtf8(error.what()));
    }
    if (problem.isEmpty() || is_stopped())
        return;
    logger().warning(QStringLiteral("the SEO fields of %1 were not kept: %2").arg(content_name(), problem));
    Q_EMIT warning(QStringLiteral("The post was published, but the site did not keep its SEO description and "
                                  "keywords: %1. Check that the SEO plug-in lets the REST API write its "
                                  "fields, or set them in the post's editor.")
                       .arg(problem));
}

QString PublishingRun::seo_labels(const QStringList& keys) {
    QStringList labels;
    for (const QString& key : keys)
        labels << SeoMeta::label(key);
    const QString last = labels.takeLast();
    return labels.isEmpty() ? last : labels.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

void PublishingRun::publish_tags(WordpressApi& api, long long post_id) {
    Q_EMIT step(TAGS);
    // A content without tags has nothing to add.
    const Json& content = _publication.content;
    if (!content.is_object() || !content.contains("tags") ||
        WordpressApi::term_names(json_qstring(content.at("tags"))).isEmpty())
        return;
    try {
        // The tags' descriptions are written by text completions, with the user's key.
        if (api.api_key.isEmpty())
            api.api_key = WorkerCredentials::openai_key();
        // A refused link is logged by the client and leaves the post without its tags.
        const PostResult linked =
            api.attach_terms(post_id, TermsWorker::terms_of(_publication.content), _publication.params);
        if (!linked.has_post() && !is_stopped())
            Q_EMIT warning(QStringLiteral("The post was published, but the site did not add its tags: %1.")
                               .arg(site_reason(api)));
    } catch (...) {
        if (!is_stopped()) {
            const QString why = TermsWorker::failure_text(std::current_exception());
            logger().error(
                QStringLiteral("the tags of post %1 were not published: %2").arg(post_id).arg(why));
            Q_EMIT warning(QStringLiteral("The post was published, but its tags were not: %1").arg(why));
        }
    }
}

QString PublishingRun::site_reason(const WordpressApi& api) {
    const WordpressAnswer& answer = api.last_answer();
    if (!answer.reached)
        return answer.transport_error.isEmpty() ? QStringLiteral("the site could not be reached")
                                                : answer.transport_error;
    QString reason = QStringLiteral("HTTP %1").arg(answer.status);
    if (!answer.message.isEmpty())
        reason += QStringLiteral(", ") + answer.message;
    return reason;
}

QString PublishingRun::content_name() const {
    const Json name = _document.is_object() ? _document.value("content_name", Json()) : Json();
    return name.is_string() ? json_qstring(name) : _publication.target_path();
}
