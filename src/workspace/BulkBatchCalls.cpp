#include "workspace/BulkBatchCalls.h"

#include "core/Exceptions.h"
#include "core/Logger.h"
#include "generation/Content.h"
#include "generation/PriceTable.h"
#include "workspace/BulkQueueStore.h"
#include "workspace/BulkQuote.h"

#include <array>
#include <memory>

namespace {
const QString ROW_PREFIX = QStringLiteral("row-");

const std::array<const char*, 8> STATE_NAMES = {"validating", "in_progress", "finalizing", "completed",
                                                "failed",     "expired",     "cancelling", "cancelled"};

// What the batch could cost at most: each request's worst at the batch price.
double worst_of(const std::vector<CostQuote::Item>& items) {
    const PriceTable prices = PriceTable::load();
    double worst = 0.0;
    for (const CostQuote::Item& item : items)
        worst += CostQuote::estimate(item, prices).worst;
    return worst * BatchClient::PRICE_FACTOR;
}

void keep(const BulkBatchCalls::Submission& submission, const BatchClient::Status& status) {
    if (submission.queue_id <= 0)
        return;
    const auto store = submission.database_path.isEmpty()
                           ? std::make_unique<BulkQueueStore>()
                           : std::make_unique<BulkQueueStore>(submission.database_path);
    BulkBatch batch;
    batch.queue_id = submission.queue_id;
    batch.element = submission.element;
    batch.row_ids = submission.row_ids;
    batch.batch_id = status.id;
    batch.state = BulkBatchCalls::state_name(status.state);
    batch.created = QDateTime::currentDateTimeUtc();
    if (!store->add_batch(batch))
        logger().error(QStringLiteral("batch %1 of bulk queue %2 is not kept: a restart would not find it")
                           .arg(status.id)
                           .arg(submission.queue_id));
}
} // namespace

QString BulkBatchCalls::state_name(BatchClient::State state) {
    return QLatin1String(STATE_NAMES[static_cast<std::size_t>(state)]);
}

QString BulkBatchCalls::custom_id(qint64 row_id, const QString& element) {
    return ROW_PREFIX + QString::number(row_id) + QLatin1Char('/') + element;
}

std::pair<qint64, QString> BulkBatchCalls::request_of(const QString& custom_id) {
    const qsizetype slash = custom_id.indexOf(QLatin1Char('/'));
    if (!custom_id.startsWith(ROW_PREFIX) || slash < 0)
        return {0, QString()};
    bool number = false;
    const qint64 row_id = custom_id.mid(ROW_PREFIX.size(), slash - ROW_PREFIX.size()).toLongLong(&number);
    return number ? std::make_pair(row_id, custom_id.mid(slash + 1)) : std::make_pair(qint64(0), QString());
}

BulkBatchCalls::Submitted BulkBatchCalls::submit(const CompletionParams& params,
                                                 const Submission& submission) {
    Submitted submitted;
    submitted.over_budget = BulkQuote::budget_problem(worst_of(submission.items));
    if (!submitted.over_budget.isEmpty())
        return submitted;
    try {
        submitted.status = BatchClient(params).submit(submission.requests);
    } catch (const std::exception& error) {
        submitted.error = QString::fromUtf8(error.what());
        return submitted;
    }
    keep(submission, submitted.status);
    return submitted;
}

BulkBatchCalls::Polled BulkBatchCalls::poll(const CompletionParams& params, const QString& batch_id) {
    Polled polled;
    try {
        BatchClient client(params);
        polled.status = client.status(batch_id);
        if (polled.status.has_results())
            polled.results = client.results(polled.status);
    } catch (const TextCompletionInvalidRequestError& error) {
        polled.lost = QString::fromUtf8(error.what());
        polled.results.clear();
        return polled;
    } catch (const std::exception& error) {
        polled.error = QString::fromUtf8(error.what());
        polled.results.clear();
        return polled;
    }
    return polled;
}

QStringList BulkBatchCalls::record(const std::vector<BatchClient::Result>& results,
                                   const QHash<qint64, UsageLabels>& labels) {
    QStringList warnings;
    for (const BatchClient::Result& result : results) {
        if (!result.error.isEmpty())
            continue;
        const auto [row_id, element] = request_of(result.custom_id);
        Content ledger(Json::object(), Json::object());
        ledger.set_labels(labels.value(row_id).for_element(element));
        const QString warning = ledger.usage(result.usage);
        if (!warning.isEmpty())
            warnings << warning;
    }
    return warnings;
}

void BulkBatchCalls::cancel(const CompletionParams& params, const QString& batch_id) {
    try {
        BatchClient(params).cancel(batch_id);
        logger().info(QStringLiteral("batch %1 asked to stop").arg(batch_id));
    } catch (const std::exception& error) {
        logger().warning(QStringLiteral("batch %1 could not be stopped: %2")
                             .arg(batch_id, QString::fromUtf8(error.what())));
    }
}
