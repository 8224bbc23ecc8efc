#pragma once
#include "workspace/BulkImportChoices.h"

#include <QDialog>
#include <vector>

class BulkQueueModel;
class BulkRunControls;
class QPushButton;
class QTableView;

// The rows of a bulk run before and while it runs: typed, pasted one topic a
// line, or imported from a CSV file after a preview of what it gives; then
// written in the background (BulkRunControls) while the main window stays in
// use. Closing the window only hides it: a run goes on.
class BulkWindow final : public QDialog {
    Q_OBJECT

  public:
    explicit BulkWindow(QWidget* parent = nullptr);

    // The window's current choices: what new rows take and what an import may name.
    void set_choices(const BulkImportChoices& choices);
    BulkQueueModel* model() const { return _model; }
    BulkRunControls* run_controls() const { return _controls; }

  private:
    void add_row();
    void paste_topics();
    void import_csv();
    void remove_rows();

    void set_editable(bool editable);

    BulkQueueModel* _model;
    QTableView* _table;
    BulkRunControls* _controls;
    std::vector<QPushButton*> _row_buttons;
    BulkImportChoices _choices;
};
