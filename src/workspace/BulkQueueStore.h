#pragma once
#include "workspace/BulkBatch.h"
#include "workspace/BulkQueue.h"
#include "workspace/BulkRow.h"

#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <vector>

// Bulk queues and their rows, kept in the application database as they
// change, so that the next start can offer to resume a run stopped by a
// crash, a kill or a power cut exactly where it was.
//
// Opens a connection of its own on the thread that constructs it (WAL, busy
// timeout) and removes it when dropped: use an object on one thread only.
// Adds its tables beside the usage tables, leaving everything else as it is.
class BulkQueueStore {
  public:
    // The application database file of the user data directory.
    BulkQueueStore();
    explicit BulkQueueStore(const QString& database_path);
    ~BulkQueueStore();
    BulkQueueStore(const BulkQueueStore&) = delete;
    BulkQueueStore& operator=(const BulkQueueStore&) = delete;

    bool is_open() const { return _problem.isEmpty(); }
    // Why the store cannot be used, as a sentence for the user; empty when it can.
    const QString& problem() const { return _problem; }

    // The queue with its rows, in one transaction; the rows get their ids.
    // nullopt when nothing was stored.
    std::optional<qint64> create_queue(const BulkQueueOptions& options, std::vector<BulkRow>& rows);
    // Writes every field of the row (found by its id) as it stands now.
    bool update_row(const BulkRow& row);
    bool set_queue_state(qint64 queue_id, BulkQueue::State state);
    bool set_queue_options(qint64 queue_id, const BulkQueueOptions& options);
    // Running or paused queues, oldest first.
    std::vector<BulkQueue> unfinished_queues();
    std::optional<BulkQueue> queue(qint64 queue_id);
    // The queue's rows in their order.
    std::vector<BulkRow> rows(qint64 queue_id);

    // A batch just created at the service, kept before anything else happens to it.
    bool add_batch(const BulkBatch& batch);
    // The service's latest state of the batch; settled once its results are in the rows.
    bool update_batch(const QString& batch_id, const QString& state, bool settled);
    // The queue's batch whose results are not in its rows yet; nullopt when none.
    std::optional<BulkBatch> pending_batch(qint64 queue_id);

    static QString state_name(BulkQueue::State state);
    static QString state_name(BulkRow::State state);

    // The version of the bulk tables this code writes, kept in bulk_schema.
    // 1: queues and rows; 2: the batches of the batch mode.
    static constexpr int SCHEMA_VERSION = 2;

  private:
    void open(const QString& database_path);
    bool create_schema();
    // The tables each version added, made when missing.
    bool migrate();
    bool run(const QString& statement);
    std::vector<BulkQueue> queues_where(const QString& condition, const QVariantList& values);

    QString _connection_name;
    QSqlDatabase _db;
    QString _problem;
};
