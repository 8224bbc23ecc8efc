#pragma once
#include "workspace/BulkRow.h"

#include <QString>
#include <vector>

// What an import would give, shown before the rows are added: where each
// column goes, the rows taken and the rows refused with the reason.
struct BulkImportPreview {
    struct Column {
        QString header;
        // The field the column fills, as shown ("Topic", "Publish date"); empty when not used.
        QString field;
        // Why a column is not used, when it names a field another column gives.
        QString note;
    };
    struct Refusal {
        int line = 0;
        // A sentence fit to show, beginning with "Line n: ".
        QString reason;
    };

    std::vector<Column> columns;
    std::vector<BulkRow> rows;
    std::vector<Refusal> refused;
    // Set when nothing can be imported at all (no header, no topic column).
    QString problem;
};
