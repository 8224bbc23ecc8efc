#pragma once
#include "workspace/BulkImportChoices.h"
#include "workspace/BulkImportPreview.h"

#include <QString>
#include <vector>

// Bulk rows from a spreadsheet saved as CSV (with a header row), or from
// pasted text. Columns are found by their header, whatever the case, under
// the names people commonly give them; a row that cannot be written as it
// stands is refused with the reason rather than guessed at.
class BulkCsvImport {
  public:
    static BulkImportPreview preview(const QString& csv_text, const BulkImportChoices& choices);
    // One topic a line; blank lines are skipped. Every row takes the defaults.
    static std::vector<BulkRow> from_lines(const QString& text, const BulkImportChoices& choices);
    // A categories cell: separated by "|" when it holds one, else by ",".
    static QStringList split_categories(const QString& cell);
};
