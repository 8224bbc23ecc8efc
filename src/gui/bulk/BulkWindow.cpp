/*
 * Hosts the bulk queue: a table over BulkQueueModel with buttons to add, paste, import and remove
 * rows, above the BulkRunControls that run it. Rows come in three ways: a blank row filled from
 * the import choices, lines pasted into BulkPasteDialog, or a CSV checked in
 * BulkImportPreviewDialog. All three end in BulkQueueModel::append_rows. The defaults and time
 * zone come from set_choices, so rows added before it is called get default-constructed choices.
 * Once the run controls store a queue, they emit editable_changed(false), which disables all four
 * row buttons.
 */
#include "gui/bulk/BulkWindow.h"

#include "gui/bulk/BulkImportPreviewDialog.h"
#include "gui/bulk/BulkPasteDialog.h"
#include "gui/bulk/BulkRunControls.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/common/FileDialogs.h"
#include "workspace/BulkCsvImport.h"
#include "workspace/BulkQueueModel.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// A file larger than this is no list of topics: refused before it is read.
constexpr qint64 MAX_CSV_BYTES = 8 * 1024 * 1024;

// The mnemonic ampersand and the ellipsis are removed: "&Import CSV…" gives the accessible name
// "Import CSV" and the object name "import csv".
QPushButton* button(const QString& text, QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    QString name = text;
    made->setObjectName(name.remove(QLatin1Char('&')).remove(QChar(0x2026)).trimmed().toLower());
    made->setAccessibleName(name);
    return made;
}
} // namespace

BulkWindow::BulkWindow(QWidget* parent)
    : QDialog(parent), _model(new BulkQueueModel(this)), _table(new QTableView(this)),
      _controls(new BulkRunControls(_model, this)) {
    setObjectName(QStringLiteral("bulk window"));
    setWindowTitle(QStringLiteral("Bulk writing"));
    _table->setObjectName(QStringLiteral("bulk rows"));
    _table->setAccessibleName(QStringLiteral("Bulk rows"));
    _table->setModel(_model);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The topic takes the room left; a row's progress needs little.
    QHeaderView* header = _table->horizontalHeader();
    header->setSectionResizeMode(BulkQueueModel::Topic, QHeaderView::Stretch);
    // Fixed from the font, not measured: measuring reads every row of a long queue.
    header->resizeSection(BulkQueueModel::Progress,
                          fontMetrics().horizontalAdvance(QStringLiteral("12 elements, $0.0000")) + 24);
    QPushButton* add = button(QStringLiteral("&Add row"), this);
    QPushButton* paste = button(QStringLiteral("&Paste topics"), this);
    QPushButton* import = button(QStringLiteral("&Import CSV\u2026"), this);
    QPushButton* remove = button(QStringLiteral("&Remove row"), this);
    connect(add, &QPushButton::clicked, this, &BulkWindow::add_row);
    connect(paste, &QPushButton::clicked, this, &BulkWindow::paste_topics);
    connect(import, &QPushButton::clicked, this, &BulkWindow::import_csv);
    connect(remove, &QPushButton::clicked, this, &BulkWindow::remove_rows);
    auto* buttons = new QHBoxLayout;
    // Kept so set_editable can lock or unlock all four row buttons together.
    _row_buttons = {add, paste, import, remove};
    for (QPushButton* each : _row_buttons)
        buttons->addWidget(each);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(_table);
    layout->addWidget(_controls);
    connect(_controls, &BulkRunControls::editable_changed, this, &BulkWindow::set_editable);
    resize(960, 540);
}

void BulkWindow::set_choices(const BulkImportChoices& choices) {
    _choices = choices;
    _model->set_time_zone(choices.time_zone);
}

void BulkWindow::add_row() {
    BulkRow row;
    row.content_type = _choices.default_content_type;
    row.template_name = _choices.default_template;
    row.target = _choices.default_target;
    row.categories = _choices.default_categories;
    _model->append_rows({row});
    // The new row's topic cell is made current and opened for typing.
    const QModelIndex topic = _model->index(_model->rowCount() - 1, BulkQueueModel::Topic);
    _table->setCurrentIndex(topic);
    _table->edit(topic);
}

void BulkWindow::paste_topics() {
    auto* dialog = new BulkPasteDialog(this);
    // The dialog deletes itself when closed; the accepted handler reads its text before that
    // happens.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // Each pasted line becomes a row carrying the window's choices.
        _model->append_rows(BulkCsvImport::from_lines(dialog->topics_text(), _choices));
    });
    dialog->open();
}

void BulkWindow::import_csv() {
    const QString path = FileDialogs::get_open_file_name(this, QStringLiteral("Import CSV"), QDir::homePath(),
                                                         QStringLiteral("CSV files (*.csv *.tsv *.txt)"));
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty())
        return;
    QFile file(path);
    // The size is checked before opening; a file that does not exist reports size 0 and fails at
    // open below.
    if (file.size() > MAX_CSV_BYTES) {
        ContentMessageBox::show_notice(
            this, QStringLiteral("%1 is larger than 8 MB: it does not look like a list of topics.").arg(path),
            QMessageBox::Warning);
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        ContentMessageBox::show_notice(
            this,
            QStringLiteral("%1 could not be read (%2). Check that the file exists and that you may read it.")
                .arg(path, file.errorString()),
            QMessageBox::Warning);
        return;
    }
    auto* dialog = new BulkImportPreviewDialog(
        BulkCsvImport::preview(QString::fromUtf8(file.readAll()), _choices), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { _model->append_rows(dialog->preview().rows); });
    dialog->open();
}

void BulkWindow::remove_rows() {
    // The selected rows are used, or the current row when none is selected.
    QList<int> rows;
    for (const QModelIndex& index : _table->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty() && _table->currentIndex().isValid())
        rows.append(_table->currentIndex().row());
    // Rows are removed from the highest index down, so earlier removals do not shift rows still to
    // go; for rows 2 and 5, 5 goes first.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) {
        // A row being written or published stays: the run owns it.
        if (_model->row_at(row).state == BulkRow::State::Waiting)
            _model->remove_row(row);
    }
}

// Once stored, a queue keeps its rows: new topics go to a new run.
void BulkWindow::set_editable(bool editable) {
    for (QPushButton* each : _row_buttons)
        each->setEnabled(editable);
}
