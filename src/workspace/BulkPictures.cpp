/*
 * Makes each bulk row's pictures with an ImageWorker run on a private thread pool, and keeps each
 * worker in _workers under its row id while it is under way. Both the result and the error signal
 * lead to end(). end() drops the row's entry and emits done, with an empty problem on success or
 * the reason otherwise, so is_making and is_idle reflect only unfinished rows.
 */
#include "workspace/BulkPictures.h"

#include "workers/ImageWorker.h"
#include "workspace/ContentSession.h"

#include <QThreadPool>

BulkPictures::BulkPictures(QObject* parent) : QObject(parent), _pool(new QThreadPool(this)) {}

// Each worker still listed is asked to abort before waiting for the pool, so waitForDone does not
// sit out whole transfers.
BulkPictures::~BulkPictures() {
    for (auto& [row_id, worker] : _workers)
        worker->abort();
    _pool->waitForDone();
}

void BulkPictures::make(qint64 row_id, ContentSession* session, const UsageLabels& labels,
                        const QString& api_key, const QString& description) {
    auto worker = std::make_shared<ImageWorker>(this, description);
    worker->labels = labels.for_element(QStringLiteral("image"));
    worker->api_key = api_key;
    connect(&worker->signals, &ImageSignals::result, this, [this, row_id, session](const QVariant& images) {
        // A failed save has told the session why; the row says it too.
        const bool stored = session->save_images(ImageWorker::images_of(images));
        end(row_id, stored ? QString()
                           : QStringLiteral("The pictures could not be stored in \"%1\". Check that the disk "
                                            "is not full, then make them again in the content.")
                                 .arg(session->file()));
    });
    // The former pictures are kept; the worker has logged why.
    connect(&worker->signals, &ImageSignals::error, this,
            [this, row_id](const QString& text) { end(row_id, ImageWorker::user_message(text)); });
    _workers[row_id] = worker;
    ImageWorker::start(*_pool, worker);
}

void BulkPictures::end(qint64 row_id, const QString& problem) {
    _workers.erase(row_id);
    Q_EMIT done(row_id, problem);
}
