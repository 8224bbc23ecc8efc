#include "workers/PostDeletionWorker.h"

#include "net/TransferStop.h"
#include "publishing/WordpressApi.h"
#include "workers/Jobs.h"

#include <QMetaObject>
#include <QThreadPool>
#include <exception>

PostDeletionWorker::PostDeletionWorker(long long post_id, std::shared_ptr<WordpressApi> client)
    : _post_id(post_id), _client(std::move(client)) {}

void PostDeletionWorker::start(QThreadPool& pool) {
    Jobs::start(pool, shared_from_this());
}

void PostDeletionWorker::run() {
    if (!_may_go_on.load())
        return;
    // stop() also ends the request in flight, within a second.
    const TransferStop transfer_stop(_may_go_on);
    const QString failure = delete_remotely(_client.get(), _post_id);
    if (!_may_go_on.load())
        return;
    if (failure.isEmpty())
        Q_EMIT deleted();
    else
        Q_EMIT failed(failure);
}

QString PostDeletionWorker::delete_remotely(WordpressApi* client, long long post_id) {
    if (!client)
        return QStringLiteral("no site is configured");
    try {
        if (client->delete_post(post_id))
            return {};
        return QStringLiteral("the site did not delete it");
    } catch (const std::exception& error) {
        const QString text = QString::fromStdString(error.what());
        return text.isEmpty() ? QStringLiteral("the site could not be reached") : text;
    }
}
