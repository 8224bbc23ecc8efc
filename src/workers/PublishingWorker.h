#pragma once
#include "workers/WorkerSignals.h"

#include <QRunnable>
#include <memory>

class QThreadPool;

// The common base of the publishing workers: a task for a thread pool that
// reports through its signal set. Create it on the interface thread, connect
// its signals, then start() it; it runs once.
//
// The worker does not delete itself: it is held in a shared pointer that the
// pool's task shares, so its signal set outlives every emission.
class PublishingWorker : public QRunnable {
  public:
    PublishingWorker() { setAutoDelete(false); }

    // A worker made by the publishing registry, as a publishing worker; null
    // (and the runnable dropped) when it is something else.
    static std::shared_ptr<PublishingWorker> adopt(std::unique_ptr<QRunnable> runnable);
    static void start(QThreadPool& pool, const std::shared_ptr<PublishingWorker>& worker);

    WorkerSignals signals;
};
