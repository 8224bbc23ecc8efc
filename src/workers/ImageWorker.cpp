#include "workers/ImageWorker.h"

#include "core/Exceptions.h"
#include "core/Logger.h"
#include "core/Provider.h"
#include "core/Settings.h"
#include "generation/BudgetExceededError.h"
#include "generation/CompletionValueError.h"
#include "generation/ImageCompletion.h"
#include "generation/ImageDownloadError.h"
#include "generation/PriceTable.h"
#include "generation/SpendingCap.h"
#include "net/HttpError.h"
#include "net/TransferStop.h"
#include "storage/OrloDB.h"
#include "storage/PendingUsage.h"
#include "workers/Jobs.h"
#include "workers/WorkerCredentials.h"

#include <QMetaObject>
#include <QThreadPool>
#include <optional>

ImageWorker::ImageWorker(QObject* parent_, QString prompt)
    : parent(parent_), image_prompt(std::move(prompt)) {
    setAutoDelete(false);
}

void ImageWorker::start(QThreadPool& pool, const std::shared_ptr<ImageWorker>& worker) {
    Jobs::start(pool, worker);
}

void ImageWorker::run() {
    generate_image();
}

void ImageWorker::generate_image() {
    const TransferStop transfer_stop(_may_transfer);
    std::vector<GeneratedImage> images;
    QString failure;
    std::optional<TokenUsage> paid;
    try {
        if (!budget_waived)
            SpendingCap::enforce(worst_cost());
        // Handed in by the caller, else read here, off the interface thread.
        ImageCompletion completion(image_prompt,
                                   api_key.isEmpty() ? WorkerCredentials::openai_key() : api_key);
        completion.set_request_timeout(request_timeout);
        try {
            images = completion.generate();
        } catch (...) {
            paid = completion.paid_request();
            throw;
        }
        paid = completion.paid_request();
    } catch (...) {
        failure = failure_text(std::current_exception());
    }
    // Answered means paid for, even when a download failed or the owner went away.
    if (paid)
        record_usage(*paid);
    if (!_may_transfer.load())
        return;
    // Emitted outside the try so that a receiver's failure is not taken for the generation's.
    if (!failure.isNull()) {
        logger().error(
            QStringLiteral("image generation failed, the former pictures are kept: %1").arg(failure));
        Q_EMIT signals.error(failure);
        return;
    }
    Q_EMIT signals.result(to_variant(images));
}

void ImageWorker::record_usage(const TokenUsage& usage) const {
    Json row = usage.usage_row("image");
    labels.for_element(QStringLiteral("image")).apply_to(row);
    OrloDB& database = OrloDB::of_this_thread();
    const OrloDB::UsageRecord record = database.record_usage(row);
    if (record == OrloDB::UsageRecord::Written)
        return;
    const QString failure = database.usage_failure();
    OrloDB::forget_this_thread();
    logger().error(QStringLiteral("the cost of the pictures (%1) could not be recorded%2: %3")
                       .arg(usage.cost_text(),
                            record == OrloDB::UsageRecord::Kept
                                ? QStringLiteral(" yet; it is kept in ") + PendingUsage::file_path()
                                : QString(),
                            failure));
}

double ImageWorker::worst_cost() {
    const Settings settings = Settings::load();
    if (!Provider::of(settings).is_hosted())
        return 0.0;
    TokenUsage unknown;
    unknown.reported = false;
    // Before the answer, the price of the pictures asked for is the only bound known.
    return PriceTable::load()
        .picture_cost(settings.image_model(), unknown, settings.image_size(), settings.image_quality(),
                      settings.image_number().value_or(1))
        .value_or(0.0);
}

QVariant ImageWorker::to_variant(const std::vector<GeneratedImage>& images) {
    return QVariant::fromValue(images);
}

std::vector<GeneratedImage> ImageWorker::images_of(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<std::vector<GeneratedImage>>())
        return {};
    return value.value<std::vector<GeneratedImage>>();
}

namespace {
// What the user can do about a failure of that kind.
QString advice_for(const QString& kind) {
    if (kind == QLatin1String("TextCompletionApiError"))
        return QStringLiteral("Check the OpenAI key in Settings, then make the pictures again.");
    if (kind == QLatin1String("TextCompletionInvalidRequestError") ||
        kind == QLatin1String("CompletionValueError"))
        return QStringLiteral("Check the picture model, size, quality and number in Settings › Image and the "
                              "picture's description, then make the pictures again.");
    if (kind == QLatin1String("TextCompletionTimeoutError"))
        return QStringLiteral("The picture service took too long to answer: try again later.");
    if (kind == QLatin1String("BudgetExceededError"))
        return QStringLiteral("Raise the budget in Settings › Costs, or make the pictures next month.");
    if (kind == QLatin1String("ImageDownloadError"))
        return QStringLiteral("Check your connection, then make the pictures again.");
    return QStringLiteral("Check your connection and your account with the picture service, then make the "
                          "pictures again.");
}
} // namespace

QString ImageWorker::user_message(const QString& failure) {
    const qsizetype colon = failure.indexOf(QLatin1String(": "));
    const QString kind = colon < 0 ? QString() : failure.left(colon);
    QString reason = colon < 0 ? failure : failure.mid(colon + 2);
    reason.remove(QLatin1String("this error occured during completion: "));
    reason = reason.trimmed();
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    if (reason.isEmpty())
        reason = QStringLiteral("the picture service gave no reason");
    return QStringLiteral("The pictures could not be made: %1. %2 The former pictures are kept.")
        .arg(reason, advice_for(kind));
}

QString ImageWorker::failure_text(const std::exception_ptr& failure) {
    const auto text = [](const char* kind, const std::exception& error) {
        return QStringLiteral("%1: %2").arg(QLatin1String(kind), QString::fromUtf8(error.what()));
    };
    try {
        std::rethrow_exception(failure);
    } catch (const BudgetExceededError& error) {
        return QStringLiteral("BudgetExceededError: ") + error.user_text();
    } catch (const TextCompletionApiError& error) {
        return text("TextCompletionApiError", error);
    } catch (const TextCompletionTimeoutError& error) {
        return text("TextCompletionTimeoutError", error);
    } catch (const TextCompletionInvalidRequestError& error) {
        return text("TextCompletionInvalidRequestError", error);
    } catch (const TextCompletionOpenAiError& error) {
        return text("TextCompletionOpenAiError", error);
    } catch (const CompletionValueError& error) {
        return text("CompletionValueError", error);
    } catch (const ImageDownloadError& error) {
        return text("ImageDownloadError", error);
    } catch (const HttpError& error) {
        return text("HttpError", error);
    } catch (const std::exception& error) {
        return text("Error", error);
    } catch (...) {
        return QStringLiteral("Error: unknown failure");
    }
}
