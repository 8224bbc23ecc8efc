#pragma once
#include "config/PublishingRegistry.h"
#include "core/Json.h"
#include "publishing/Post.h"
#include "publishing/Publication.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

class QThreadPool;
class WordpressApi;

// One publication of a content to its target as one background job: the post
// (created, or updated when the content has a remote_id, with the ids of its
// categories, the missing ones created first), its SEO fields when the site
// shows them, then the chosen picture uploaded with its alternative text and
// title and made the post's featured media, then the tags, each
// missing one created with a written description. The job opens the target
// document once and builds one client, so every request shares its connection
// and the post is not read again between the steps.
//
// Signals, delivered queued on the thread that made the run:
//   step(n)          as step n of STEPS begins (POST, PICTURE, TAGS);
//   post_stored(id)  once the site has the post; storing it as the content's
//                    remote_id is the caller's business;
//   failed(text)     no post could be published: what failed and what to do;
//   warning(text)    a category, the picture, its description, the SEO fields
//                    or the tags failed (the site's own words): the post stays published;
//   published(status, link)  the post's state on the site and its address,
//                    once every step is done (not after a stop);
//   finished()       always, last.
//
// stop() ends a request in flight within a second; the run then skips the
// steps left, reports no failure and ends with finished().
//
// Hold it in a shared pointer: start() shares that hold with the pool's task
// and releases it on the run's own thread after the last signal.
class PublishingRun : public QObject, public std::enable_shared_from_this<PublishingRun> {
    Q_OBJECT
  public:
    enum Step { POST = 1, PICTURE = 2, TAGS = 3 };
    static constexpr int STEPS = 3;
    // Whether a content can be published: Ready, or why not.
    enum class Check { Ready, NothingToPublish, NoTarget };

    // document: the content document as stored, whose chosen pictures are published.
    PublishingRun(Publication publication, Json document, PublishingRegistry::ClientFactory content_class);
    ~PublishingRun() override;

    // NothingToPublish when no element has a value or no target configuration
    // is chosen; NoTarget when the content type does not offer the target.
    static Check check(const Publication& publication);

    void start(QThreadPool& pool);
    void stop();
    bool is_stopped() const { return !_may_go_on.load(); }

  Q_SIGNALS:
    void step(int number);
    void post_stored(long long post_id);
    void failed(const QString& text);
    void warning(const QString& text);
    void published(const QString& status, const QString& link);
    void finished();

  private:
    friend class Jobs; // runs run() on a pool thread
    void run();
    // The published post; without an id when there is none (failed() then said why, unless stopped).
    Post publish_post(std::unique_ptr<WordpressApi>& api);
    void publish_picture(WordpressApi& api, long long post_id);
    void publish_tags(WordpressApi& api, long long post_id);
    // Writes the excerpt and keywords to the SEO fields the site shows in the
    // post's meta; a warning when the site refuses or does not keep them.
    void publish_seo(WordpressApi& api, const Post& post);
    void warn_details_lost(const WordpressApi& api);
    static QString seo_labels(const QStringList& keys);
    QString content_name() const;
    // The site's reason for the latest refusal, for the user.
    static QString site_reason(const WordpressApi& api);

    const Publication _publication;
    const Json _document;
    const PublishingRegistry::ClientFactory _content_class;
    std::atomic_bool _may_go_on{true};
};
