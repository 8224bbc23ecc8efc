#pragma once
#include "workspace/BulkQueueOptions.h"

#include <QDateTime>

// A bulk run as kept in the database, without its rows.
struct BulkQueue {
    enum class State { Running, Paused, Finished, Cancelled };

    qint64 id = 0;
    QDateTime created; // UTC
    State state = State::Running;
    BulkQueueOptions options;
    int row_count = 0;
    // Rows published, failed or cancelled: nothing more will be done for them.
    int settled_count = 0;
};
