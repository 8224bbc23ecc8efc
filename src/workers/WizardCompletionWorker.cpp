#include "workers/WizardCompletionWorker.h"

#include "generation/Completion.h"
#include "generation/TextCompletionUnreachableError.h"
#include "generation/TextQuery.h"

#include <QThreadPool>
#include <iostream>
#include <stdexcept>

WizardCompletionWorker::WizardCompletionWorker(const QString& api_key_, const QString& prompt_text_)
    : api_key(api_key_), prompt_text(prompt_text_) {
    setAutoDelete(false);
}

void WizardCompletionWorker::start(QThreadPool& pool, const std::shared_ptr<WizardCompletionWorker>& worker) {
    pool.start([worker] { worker->run(); });
}

const QString WizardCompletionWorker::UNREACHABLE = QStringLiteral("unreachable");

void WizardCompletionWorker::run() {
    QString text;
    QString failure_text;
    bool succeeded = false;
    try {
        // The key under test, not whatever the settings hold.
        Completion completion(TextQuery({QStringLiteral("test"), prompt_text}), api_key);
        Q_EMIT signals.progress(1);
        const std::optional<CompletionResult> answer = completion.complete();
        if (!answer)
            throw std::runtime_error("the completion returned no generation");
        text = answer->first.text;
        succeeded = true;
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
