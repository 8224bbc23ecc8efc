#include "workers/ContentWorker.h"

#include "core/Exceptions.h"
#include "core/Logger.h"
#include "generation/BudgetExceededError.h"
#include "generation/CompletionValueError.h"
#include "generation/ServiceLimitError.h"
#include "generation/TextCompletionModelError.h"
#include "generation/TextCompletionUnreachableError.h"
#include "generation/TextStream.h"
#include "net/RetryWaitNotice.h"
#include "net/TransferStop.h"
#include "workers/Jobs.h"

#include <optional>

ContentWorker::ContentWorker(Task fn_, int step_, int total_step_)
    : ContentWorker(WarningTask([task = std::move(fn_)](QStringList&) { return task(); }), step_,
                    total_step_) {}

ContentWorker::ContentWorker(WarningTask fn_, int step_, int total_step_)
    : fn(std::move(fn_)), step(step_), total_step(total_step_) {
    setAutoDelete(false);
}

void ContentWorker::start(QThreadPool& pool, const std::shared_ptr<ContentWorker>& worker) {
    Jobs::start(pool, worker);
}

void ContentWorker::run() {
    if (!is_running.load())
        return;
    // abort() also ends a request in flight, within a second.
    const TransferStop transfer_stop(_may_transfer);
    const RetryWaitNotice retry_notice([this](int seconds) {
        if (_may_transfer.load())
            Q_EMIT signals.waiting(seconds);
    });
    const TextStream text_stream([this](const QString& piece) {
        if (_may_transfer.load())
            Q_EMIT signals.streamed(piece);
    });
    QVariant value;
    QStringList warnings;
    QString failure;
    bool succeeded = false;
    std::optional<BudgetExceededError> over_budget;
    try {
        value = fn(warnings);
        succeeded = true;
    } catch (const BudgetExceededError& error) {
        over_budget = error;
    } catch (...) {
        failure = failure_text(std::current_exception());
    }
    // An aborted worker says nothing more: its owner is going away, and a transfer ended by the
    // abort is no failure of the task.
    if (!_may_transfer.load())
        return;
    // Nothing was sent: the owner asks the user and may run the step again.
    if (over_budget) {
        Q_EMIT signals.over_budget(over_budget->user_text(), over_budget->cap_key, over_budget->cap);
        return;
    }
    // Signals are sent outside the try so that a receiver's own failure is not taken for the task's.
    if (succeeded) {
        Q_EMIT signals.progress(step);
        for (const QString& warning : warnings)
            Q_EMIT signals.warning(warning);
        Q_EMIT signals.result(value);
    } else {
        Q_EMIT signals.error(failure);
    }
    if (step == total_step)
        Q_EMIT signals.finished();
}

QString ContentWorker::failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const BudgetExceededError& error) {
        return error.user_text();
    } catch (const TextCompletionApiError&) {
        return QStringLiteral("something wrong with your api credentials. Cannot reach OpenAI");
    } catch (const TextCompletionTimeoutError&) {
        return QStringLiteral("the request take to much time to complete. Check your prompt");
    } catch (const TextCompletionModelError& error) {
        return error.user_text();
    } catch (const ServiceLimitError& error) {
        logger().error(error.text());
        return QString::fromStdString(error.user_text);
    } catch (const TextCompletionInvalidRequestError&) {
        return QStringLiteral("Your request is invalid, check your prompt");
    } catch (const TextCompletionUnreachableError& error) {
        logger().error(error.text());
        return QStringLiteral("The AI service could not be reached or stopped answering (%1). Check the "
                              "connection, or that the server is running, then generate again.")
            .arg(QString::fromStdString(error.reason));
    } catch (const TextCompletionOpenAiError& error) {
        logger().error(error.text());
        return QStringLiteral(
            "Something went wrong when trying to make the completion, aborting. Contact the "
            "developers or double check your OpenAPI key");
    } catch (const PromptTemplateError& error) {
        logger().error(QStringLiteral("generation step failed: %1").arg(error.text()));
        return QStringLiteral("The prompt cannot be used: %1").arg(error.text());
    } catch (const CompletionValueError& error) {
        logger().error(QStringLiteral("generation step failed: %1").arg(error.text()));
        return QStringLiteral("The completion settings cannot be used: %1").arg(error.text());
    } catch (const DatabaseHandlerException& error) {
        logger().error(QStringLiteral("generation step failed: %1").arg(error.text()));
        return QStringLiteral("The use of the completion could not be recorded: %1").arg(error.text());
    } catch (const std::exception& error) {
        logger().error(QStringLiteral("generation step failed: %1").arg(QString::fromUtf8(error.what())));
        return QStringLiteral("The generation failed: %1").arg(QString::fromUtf8(error.what()));
    } catch (...) {
        logger().error(QStringLiteral("generation step failed with an unknown error"));
        return QStringLiteral("The generation failed for an unknown reason");
    }
}
