#pragma once
#include <QDateTime>
#include <QList>
#include <QString>

// One batch of a bulk queue at the service's batch endpoint, as kept in the
// database: a queue built again after a restart polls it instead of sending
// its requests a second time.
struct BulkBatch {
    qint64 queue_id = 0;
    // The element every request of the batch writes.
    QString element;
    // The rows it writes that element for.
    QList<qint64> row_ids;
    // The service's id of the batch.
    QString batch_id;
    // The service's last known state ("validating", "in_progress", ...).
    QString state;
    QDateTime created; // UTC
    // Its results were written into the rows: nothing more is asked about it.
    bool settled = false;
};
