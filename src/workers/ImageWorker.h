#pragma once
#include "generation/ImageCompletion.h"
#include "generation/UsageLabels.h"
#include "storage/GeneratedImage.h"
#include "workers/ImageSignals.h"

#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QString>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <vector>

class QThreadPool;

// Generates and downloads the pictures of one description on a pool thread.
//   success: signals.result(QVariant holding std::vector<GeneratedImage>,
//            read back with images_of());
//   failure: signals.error("<kind>: <message>"), after the failure has been
//            written to the log and to the standard error stream.
// Nothing else is emitted: no finished, no partial list. A request the service
// answered is recorded in the usage ledger (type "image"), whatever follows. abort() abandons the
// transfers in flight within a second; an aborted worker emits nothing.
// The worker never stores pictures; the receiver of `result` does.
//
// Build it on the interface thread (its signals live there), connect, then
// hand it to start(), which keeps it alive until its signal has been delivered
// and releases it on the thread of its signals.
class ImageWorker : public QRunnable {
  public:
    ImageWorker(QObject* parent_, QString prompt);

    void run() override;
    // For an owner that goes away.
    void abort() { _may_transfer = false; }

    static void start(QThreadPool& pool, const std::shared_ptr<ImageWorker>& worker);

    static QVariant to_variant(const std::vector<GeneratedImage>& images);
    // The pictures a `result` carries; empty for any other value.
    static std::vector<GeneratedImage> images_of(const QVariant& value);

    // "<kind>: <message>" for a failure of the generation.
    static QString failure_text(const std::exception_ptr& failure);
    // The sentence the user reads for an `error` text: what failed, what to do,
    // and that the former pictures are kept.
    static QString user_message(const QString& failure);

    // The most the pictures the settings ask for may cost; 0 when unknown or
    // not hosted. Reads the settings file.
    static double worst_cost();

    ImageSignals signals;
    // The OpenAI key; when empty, the worker reads the stored one on its thread.
    QString api_key;
    // The workspace that started it; only kept, never touched from the pool thread.
    QPointer<QObject> parent;
    // The description the pictures are generated from.
    QString image_prompt;
    // Bound on the generation request and on each download.
    std::chrono::milliseconds request_timeout = ImageCompletion::DEFAULT_REQUEST_TIMEOUT;
    // What the ledger row is recorded for; the element is always "image".
    UsageLabels labels{{}, {}, QStringLiteral("image")};
    // Unless set (the user chose to go on past the cap for this run), the
    // request is checked against the spending caps first and not sent when it
    // could pass one (error "BudgetExceededError: ...").
    bool budget_waived = false;

  private:
    void generate_image();
    // Writes the ledger row of a paid picture request; a row that cannot be
    // written is kept for later or logged.
    void record_usage(const TokenUsage& usage) const;

    std::atomic_bool _may_transfer{true};
};
