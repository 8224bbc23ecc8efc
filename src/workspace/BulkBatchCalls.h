#pragma once
#include "generation/BatchClient.h"
#include "generation/CompletionParams.h"
#include "generation/CostQuote.h"
#include "generation/UsageLabels.h"
#include "workspace/BulkBatch.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// The calls of a bulk queue's batch mode, each made on a worker thread: they
// block on the network and the database. Nothing here raises: every failure
// comes back as the user's words.
class BulkBatchCalls {
  public:
    struct Submission {
        std::vector<BatchClient::Request> requests;
        // What each request would cost alone, for the spending caps.
        std::vector<CostQuote::Item> items;
        // Where the batch is kept at once; queue 0: not kept.
        qint64 queue_id = 0;
        QString database_path;
        QString element;
        QList<qint64> row_ids;
    };

    struct Submitted {
        BatchClient::Status status;
        // Why nothing was sent: the batch could pass a spending cap.
        QString over_budget;
        // Why the batch could not be created.
        QString error;
    };

    struct Polled {
        BatchClient::Status status;
        std::vector<BatchClient::Result> results;
        // Why the service could not be asked; the batch is asked again later.
        QString error;
        // Why the service refused to tell about the batch (it does not know it):
        // asking again would never end.
        QString lost;
    };

    // Checks the caps at the batch price, uploads the requests, creates the
    // batch and keeps it in the queue's store before anything else.
    static Submitted submit(const CompletionParams& params, const Submission& submission);
    // The batch's status and, once it has ended, its results.
    static Polled poll(const CompletionParams& params, const QString& batch_id);
    // Records each answered result in the ledger with the labels of its row
    // (by row id); the user's words for the rows that could not be written.
    // Called once the results are in the rows, so that a runner dropped
    // while asking never records a batch its successor records again.
    static QStringList record(const std::vector<BatchClient::Result>& results,
                              const QHash<qint64, UsageLabels>& labels);
    // Asks the service to stop the batch; a refusal (it has ended already) is only logged.
    static void cancel(const CompletionParams& params, const QString& batch_id);

    // How a request names its row and element, so that results find them again after a restart.
    static QString custom_id(qint64 row_id, const QString& element);
    // The row id and element of a custom id; row id 0 when it is not one of ours.
    static std::pair<qint64, QString> request_of(const QString& custom_id);
    static QString state_name(BatchClient::State state);
};
