#pragma once
#include "config/PublishingRegistry.h"
#include "publishing/Publication.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>

class QThreadPool;

// Reads the categories of the site a content's target designates, as one
// background job, so that the user can choose among them.
//
// Signals, delivered queued on the thread that made the job:
//   listed(names)  the site's categories, as the site names them, in its order;
//   failed(text)   what failed and what to do;
//   finished()     always, last.
// stop() ends a request in flight within a second; the job then reports nothing but finished().
class CategoryListing : public QObject, public std::enable_shared_from_this<CategoryListing> {
    Q_OBJECT
  public:
    // publication: the target of the content (content_type, target_name, target_conf).
    CategoryListing(Publication publication, PublishingRegistry::ClientFactory content_class);

    void start(QThreadPool& pool);
    void stop();
    bool is_stopped() const { return !_may_go_on.load(); }

  Q_SIGNALS:
    void listed(const QStringList& names);
    void failed(const QString& text);
    void finished();

  private:
    friend class Jobs; // runs run() on a pool thread
    void run();
    // The names, or throws with the user's sentence.
    QStringList read_names();

    const Publication _publication;
    const PublishingRegistry::ClientFactory _content_class;
    std::atomic_bool _may_go_on{true};
};
