/*
 * Lists the category names of a WordPress site as one pool job. start() hands the shared object to
 * Jobs, which calls run() on a pool thread. run() reads the names, turns any failure into one
 * sentence for the user, and reports the result unless stop() has cleared the flag.
 */
#include "workspace/CategoryListing.h"

#include "core/Logger.h"
#include "net/HttpError.h"
#include "net/TransferStop.h"
#include "publishing/PostCategories.h"
#include "publishing/WordpressApi.h"
#include "workers/Jobs.h"
#include "workers/WordpressWorker.h"

#include <stdexcept>

CategoryListing::CategoryListing(Publication publication, PublishingRegistry::ClientFactory content_class)
    : _publication(std::move(publication)), _content_class(std::move(content_class)) {}

void CategoryListing::start(QThreadPool& pool) {
    Jobs::start(pool, shared_from_this());
}

void CategoryListing::stop() {
    _may_go_on = false;
}

void CategoryListing::run() {
    // Built from the flag and kept for the whole run, so that stop() called from another thread
    // can end a transfer in flight.
    const TransferStop transfer_stop(_may_go_on);
    QStringList names;
    QString failure;
    try {
        names = read_names();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Signals are sent outside the try so that a receiver's failure is not taken for the listing's.
    if (!is_stopped()) {
        if (failure.isEmpty()) {
            Q_EMIT listed(names);
        } else {
            logger().error(QStringLiteral("the categories were not read: %1").arg(failure));
            Q_EMIT failed(failure);
        }
    }
    // Emitted even after stop() or a failure, so a holder waiting for the end always hears it.
    Q_EMIT finished();
}

QStringList CategoryListing::read_names() {
    std::unique_ptr<WordpressApi> api;
    try {
        api = WordpressWorker::open_client(_publication, _content_class);
    } catch (...) {
        throw std::runtime_error(
            to_std(WordpressWorker::failure_text(std::current_exception(), _publication.target_conf)));
    }
    try {
        QStringList names;
        for (const Term& category : PostCategories::read(*api))
            names << category.name;
        return names;
    } catch (const HttpError& error) {
        throw std::runtime_error(
            to_std(QStringLiteral("Cannot reach the WordPress site of \"%1\": %2. Check the target's address "
                                  "and your connection, then load the categories again.")
                       .arg(_publication.target_conf, error.text())));
    } catch (const std::exception& error) {
        throw std::runtime_error(
            to_std(QStringLiteral("The categories of \"%1\" could not be read: %2. Check the target's user "
                                  "and application password, then load them again.")
                       .arg(_publication.target_conf, QString::fromUtf8(error.what()))));
    }
}
