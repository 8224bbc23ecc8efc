#pragma once
#include "workspace/BulkImportPreview.h"

#include <QDialog>

// What an imported CSV file would give, before its rows are added: where each
// column goes, how many rows are taken, and the refused rows with the reason.
// Opened with open(); accepted only when some row can be added.
class BulkImportPreviewDialog final : public QDialog {
    Q_OBJECT

  public:
    BulkImportPreviewDialog(const BulkImportPreview& preview, QWidget* parent = nullptr);
    const BulkImportPreview& preview() const { return _preview; }

  private:
    BulkImportPreview _preview;
};
