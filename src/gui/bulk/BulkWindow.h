#pragma once
#include "workspace/BulkImportChoices.h"

#include <QDialog>

class BulkQueueModel;
class QTableView;

// The rows of a bulk run before and while it runs: typed, pasted one topic a
// line, or imported from a CSV file after a preview of what it gives.
class BulkWindow final : public QDialog {
    Q_OBJECT

  public:
    explicit BulkWindow(QWidget* parent = nullptr);

    // The window's current choices: what new rows take and what an import may name.
    void set_choices(const BulkImportChoices& choices);
    BulkQueueModel* model() const { return _model; }

  private:
    void add_row();
    void paste_topics();
    void import_csv();
    void remove_rows();

    BulkQueueModel* _model;
    QTableView* _table;
    BulkImportChoices _choices;
};
