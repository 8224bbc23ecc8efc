#pragma once
#include "core/Provider.h"
#include "workers/WorkerSignals.h"

#include <QRunnable>
#include <QString>
#include <memory>

class QThreadPool;

// Tries a key with one small completion at a provider, with the model given or
// else the provider's default one (for a compatible server, the first model it
// lists). A compatible server may be tried without a key. Reports, in this order:
//   success:  progress(1), progress(2), result(generated text), finished();
//   failure:  progress(1) when the request was made, error(text), finished().
// The error text is UNREACHABLE when the service could not be reached (so the
// key was not tried), a sentence for the user when the key was not sent or no
// model is known, empty for every other failure; the reason of those goes to
// the standard error stream only.
//
// Held by its owner in a shared pointer, as the other workers are, so the
// signals outlive the run; start() hands the pool a function sharing that hold.
class WizardCompletionWorker : public QRunnable {
  public:
    WizardCompletionWorker(const QString& api_key_, const QString& prompt_text_,
                           const Provider& provider_ = Provider(), const QString& model_ = {});

    void run() override;
    static void start(QThreadPool& pool, const std::shared_ptr<WizardCompletionWorker>& worker);

    static const QString UNREACHABLE;

    WorkerSignals signals;
    QString api_key;
    QString prompt_text;
    Provider provider;
    // The model to try; empty: the provider's default.
    QString model;
    // The model the trial asked, set before result() is sent.
    QString tried_model;
    // Said when a compatible server lists no model and none was typed.
    static const QString NO_MODEL;

  private:
    QString model_to_try() const;
};
