#include "workers/PublishingWorker.h"

#include "workers/Jobs.h"

#include <QThreadPool>

std::shared_ptr<PublishingWorker> PublishingWorker::adopt(std::unique_ptr<QRunnable> runnable) {
    auto* worker = dynamic_cast<PublishingWorker*>(runnable.get());
    if (!worker)
        return nullptr;
    runnable.release();
    return std::shared_ptr<PublishingWorker>(worker);
}

void PublishingWorker::start(QThreadPool& pool, const std::shared_ptr<PublishingWorker>& worker) {
    Jobs::start(pool, worker);
}
