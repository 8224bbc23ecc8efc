#pragma once
#include "workers/WorkerSignals.h"

#include <QRunnable>
#include <QString>
#include <memory>

class QThreadPool;

// Tries an OpenAI key with one small completion. Reports, in this order:
//   success:  progress(1), progress(2), result(generated text), finished();
//   failure:  progress(1) when the request was made, error(text), finished().
// The error text is UNREACHABLE when the service could not be reached (so the
// key was not tried), empty for every other failure; the reason itself goes to
// the standard error stream only.
//
// Held by its owner in a shared pointer, as the other workers are, so the
// signals outlive the run; start() hands the pool a function sharing that hold.
class WizardCompletionWorker : public QRunnable {
  public:
    WizardCompletionWorker(const QString& api_key_, const QString& prompt_text_);

    void run() override;
    static void start(QThreadPool& pool, const std::shared_ptr<WizardCompletionWorker>& worker);

    static const QString UNREACHABLE;

    WorkerSignals signals;
    QString api_key;
    QString prompt_text;
};
