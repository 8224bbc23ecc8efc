#pragma once
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QThreadPool;
class WordpressApi;

// Moves one post of a site to its trash on a pool thread.
//   deleted()       the site has moved the post;
//   failed(reason)  why the post is still there: the site's or the
//                   connection's own words, or a fixed reason;
// one of the two, once; nothing after stop(), which ends a request in flight
// within a second.
//
// Hold it in a shared pointer: start() shares that hold with the pool's task
// and releases it, with the client, on the worker's own thread.
class PostDeletionWorker : public QObject, public std::enable_shared_from_this<PostDeletionWorker> {
    Q_OBJECT
  public:
    PostDeletionWorker(long long post_id, std::shared_ptr<WordpressApi> client);

    void start(QThreadPool& pool);
    void stop() { _may_go_on = false; }

    // Empty when the post is gone, else why it is not. Blocks: call it on a worker thread.
    static QString delete_remotely(WordpressApi* client, long long post_id);

  Q_SIGNALS:
    void deleted();
    void failed(const QString& reason);

  private:
    friend class Jobs; // runs run() on a pool thread
    void run();

    const long long _post_id;
    const std::shared_ptr<WordpressApi> _client;
    std::atomic_bool _may_go_on{true};
};
