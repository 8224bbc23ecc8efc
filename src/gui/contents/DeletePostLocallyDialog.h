#pragma once
#include "gui/configuration/ConfDialog.h"

class QDialogButtonBox;
class QLabel;

// Asks whether a content row should be deleted from the application database;
// Ok deletes the row of that id from the given table.
class DeletePostLocallyDialog : public ConfDialog {
    Q_OBJECT
  public:
    DeletePostLocallyDialog(QWidget* parent, const QString& dialog_name, long long post_id,
                            const QString& table_name);

    void accept() override;

    long long post_id;
    QString table_name;
    QLabel* label;
    QDialogButtonBox* buttonBox;
};
