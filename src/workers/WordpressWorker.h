#pragma once
#include "config/PublishingRegistry.h"
#include "core/Json.h"
#include "publishing/Post.h"
#include "publishing/Publication.h"
#include "workers/PublishingWorker.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <memory>

class WordpressApi;

// Publishes a content as a post of the wordpress target, on a pool thread.
//
// The post's title, content (the content's "content" element, else its body)
// and, when the content type has one, excerpt come from the content's
// elements; its status is the target's post_status when that is one of
// publish, draft, pending or private, and draft otherwise. A content that has
// a remote_id updates that post; when the site no longer has it, a new post is
// created. The content's post options (categories, when, slug) replace the
// target's status and the slug made from the title when the user chose them.
//
// Signals: result(qlonglong post id) on success, or error(text) saying why the
// site refused or could not be reached; then always finished().
class WordpressWorker : public PublishingWorker {
  public:
    static const QStringList POST_STATUSES;

    // Takes its inputs from parent (a PublishingSource) now, on the interface thread.
    WordpressWorker(QObject* parent, PublishingRegistry::ClientFactory content_class_);
    WordpressWorker(Publication publication_, PublishingRegistry::ClientFactory content_class_);

    void run() override;

    // The client for the publication's target document, opened once. Throws
    // with the text the user is told (see failure_text) when the target cannot
    // publish posts.
    static std::unique_ptr<WordpressApi> open_client(const Publication& snapshot,
                                                     const PublishingRegistry::ClientFactory& factory);
    // Creates the post, or updates the one of remote_id; the site's record of it (with its id).
    // Throws on any failure. warnings, when given, gets what the site refused of
    // the post options (a category it would not create): the post goes out without it.
    static Post publish_post(WordpressApi& api, const Publication& snapshot, QStringList* warnings = nullptr);
    // The user's words for a failure of open_client or publish_post.
    static QString failure_text(const std::exception_ptr& failure, const QString& target_conf);

    // The post's fields from the content's element values.
    static Json post_fields(const Json& content, const QString& target_status);
    // Adds the content's post options to the fields: status, date_gmt and slug,
    // and the ids of its categories (the missing ones created on the site).
    static void add_post_options(WordpressApi& api, const Publication& snapshot, Json& fields,
                                 QStringList* warnings);
    // The status a post is sent with for the target's post_status.
    static QString post_status_of(const QString& target_status);

    Publication publication;
    PublishingRegistry::ClientFactory content_class;

  private:
    static Post update_or_create(WordpressApi& api, const Publication& snapshot, const Json& fields);
};
