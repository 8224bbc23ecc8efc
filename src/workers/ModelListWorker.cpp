#include "workers/ModelListWorker.h"

#include "core/Exceptions.h"
#include "generation/ModelList.h"
#include "generation/ProviderAddress.h"
#include "workers/WorkerCredentials.h"

void ModelListWorker::run() {
    QStringList models;
    QString failure;
    bool succeeded = false;
    try {
        const Provider server = provider ? *provider : Provider::current();
        const ModelList kept = ModelList::load();
        // A list never read waits for Refresh; a kept one is read again once a day old.
        const bool read_server =
            force || (kept.read_at.isValid() &&
                      kept.is_stale(QDateTime::currentDateTimeUtc(), ProviderAddress::base_url(server)));
        QString not_kept;
        if (read_server) {
            const QString used = key.isNull() ? WorkerCredentials::openai_key() : key;
            models = ModelList::current(server, used, true, &not_kept).models;
        } else {
            models = kept.models;
        }
        succeeded = true;
        if (!not_kept.isEmpty())
            Q_EMIT signals.warning(QStringLiteral("The model list could not be kept: %1").arg(not_kept));
    } catch (const TextCompletionApiError& error) {
        failure = QStringLiteral("The model list could not be read: the service refused the key (%1). Check "
                                 "the key in Settings.")
                      .arg(error.text());
    } catch (const std::exception& error) {
        failure = QStringLiteral("The model list could not be read (%1). Type the model's name, or try "
                                 "Refresh later.")
                      .arg(QString::fromUtf8(error.what()));
    }
    // Outside the try, so that a receiver's failure is not taken for the request's.
    if (succeeded)
        Q_EMIT signals.result(models);
    else
        Q_EMIT signals.error(failure);
    Q_EMIT signals.finished();
}
