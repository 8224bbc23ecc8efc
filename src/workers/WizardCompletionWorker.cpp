#include "workers/WizardCompletionWorker.h"

#include "generation/Completion.h"
#include "generation/KeyNotSentError.h"
#include "generation/ModelList.h"
#include "generation/ProviderAddress.h"
#include "generation/TextCompletionUnreachableError.h"
#include "generation/TextQuery.h"

#include <QThreadPool>
#include <iostream>
#include <stdexcept>

WizardCompletionWorker::WizardCompletionWorker(const QString& api_key_, const QString& prompt_text_,
                                               const Provider& provider_, const QString& model_)
    : api_key(api_key_), prompt_text(prompt_text_), provider(provider_), model(model_) {
    setAutoDelete(false);
}

void WizardCompletionWorker::start(QThreadPool& pool, const std::shared_ptr<WizardCompletionWorker>& worker) {
    pool.start([worker] { worker->run(); });
}

const QString WizardCompletionWorker::UNREACHABLE = QStringLiteral("unreachable");
const QString WizardCompletionWorker::NO_MODEL = QStringLiteral(
    "The server lists no model, so none could be tried. Go back, type the name of a model it serves "
    "in Model, then try again.");

QString WizardCompletionWorker::model_to_try() const {
    if (provider.is_hosted() || !model.trimmed().isEmpty())
        return provider.default_model({}, model);
    // Not kept: nothing is stored before the trial succeeds.
    return provider.default_model(ModelList::fetch(api_key, ProviderAddress::base_url(provider)).models);
}

void WizardCompletionWorker::run() {
    QString text;
    QString failure_text;
    bool succeeded = false;
    try {
        // The key under test, not whatever the settings hold.
        Completion completion(TextQuery({QStringLiteral("test"), prompt_text}), api_key);
        completion.set_provider(provider);
        Q_EMIT signals.progress(1);
        const QString tried = model_to_try();
        if (tried.isEmpty()) {
            failure_text = NO_MODEL;
            throw std::runtime_error("the server lists no model and none was typed");
        }
        completion.set_model(tried);
        tried_model = completion.model();
        const std::optional<CompletionResult> answer = completion.complete();
        if (!answer)
            throw std::runtime_error("the completion returned no generation");
        text = answer->first.text;
        succeeded = true;
    } catch (const KeyNotSentError& failure) {
        std::cerr << "key test failed: " << failure.what() << std::endl;
        failure_text = failure.text();
    } catch (const TextCompletionUnreachableError& failure) {
        std::cerr << "key test failed: " << failure.what() << std::endl;
        failure_text = UNREACHABLE;
    } catch (const TextCompletionTimeoutError& failure) {
        std::cerr << "key test failed: " << failure.what() << std::endl;
        failure_text = UNREACHABLE;
    } catch (const std::exception& failure) {
        std::cerr << "key test failed: " << failure.what() << std::endl;
    } catch (...) {
        std::cerr << "key test failed for an unknown reason" << std::endl;
    }
    // Outside the try, so that a receiver's failure is not taken for the request's.
    if (succeeded) {
        Q_EMIT signals.progress(2);
        Q_EMIT signals.result(text);
    } else {
        Q_EMIT signals.error(failure_text);
    }
    Q_EMIT signals.finished();
}
