// The bulk window: pasted topics and an imported CSV file become rows with
// the window's choices, the preview shows the mapping and the refused rows
// before anything is added, rows are removed, and every control has a name.
#include "gui/bulk/BulkImportPreviewDialog.h"
#include "gui/bulk/BulkPasteDialog.h"
#include "gui/bulk/BulkWindow.h"
#include "gui/common/FileDialogs.h"
#include "workspace/BulkCsvImport.h"
#include "workspace/BulkQueueModel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// One content type, "Blog", with one template, "Short", and one target. A CSV row naming any other
// type, such as "Shop", is refused.
BulkImportChoices choices() {
    BulkImportChoices choices;
    choices.content_types = {QStringLiteral("Blog")};
    choices.templates[QStringLiteral("Blog")] = {QStringLiteral("Short")};
    choices.targets = {QStringLiteral("Main site")};
    choices.default_content_type = QStringLiteral("Blog");
    choices.default_template = QStringLiteral("Short");
    choices.default_target = QStringLiteral("Main site");
    return choices;
}

// Looks only among the window's children, so only dialogs parented to it are found; a hidden
// dialog gives nullptr just as a missing one does.
template <class Dialog> Dialog* open_dialog(const QWidget& window) {
    Dialog* dialog = window.findChild<Dialog*>();
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

// Row topics in model order, so trimming and removals can be checked in one comparison.
QStringList topics(const BulkQueueModel& model) {
    QStringList topics;
    for (const BulkRow& row : model.rows())
        topics.append(row.topic);
    return topics;
}
} // namespace

class TestBulkWindow : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void cleanup();
    void pasted_topics_become_rows();
    void csv_preview_then_rows();
    void csv_with_nothing_to_add();
    void remove_selected_rows();
    void every_control_has_a_name();
};

// The file dialog answer captures a test's local path by reference, so it is cleared after every
// test.
void TestBulkWindow::cleanup() {
    FileDialogs::set_test_answer({});
}

void TestBulkWindow::pasted_topics_become_rows() {
    BulkWindow window;
    window.set_choices(choices());
    window.show();
    window.findChild<QPushButton*>(QStringLiteral("paste topics"))->click();
    auto* dialog = open_dialog<BulkPasteDialog>(window);
    QVERIFY(dialog);
    // The blank line is dropped and "  Cats  " is trimmed. Both rows take the default template
    // "Short", since no other was chosen.
    dialog->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("Dogs\n\n  Cats  \n"));
    dialog->accept();
    QCOMPARE(topics(*window.model()), (QStringList{QStringLiteral("Dogs"), QStringLiteral("Cats")}));
    QCOMPARE(window.model()->rows()[1].template_name, QStringLiteral("Short"));
}

void TestBulkWindow::csv_preview_then_rows() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("topics.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Title;Type;Notes\r\nDogs;Blog;x\r\nCats;Shop;y\r\n");
    file.close();
    FileDialogs::set_test_answer([&](const QString&, const QString&) { return path; });
    BulkWindow window;
    window.set_choices(choices());
    window.show();
    window.findChild<QPushButton*>(QStringLiteral("import csv"))->click();
    auto* preview = open_dialog<BulkImportPreviewDialog>(window);
    QVERIFY(preview);
    // Nothing is added before the preview is accepted.
    QCOMPARE(window.model()->rowCount(), 0);
    // One mapping row per CSV column, in file order, with the field it feeds in column 1: Title
    // feeds Topic, Type feeds Content type, and Notes is not used.
    auto* mapping = preview->findChild<QTableWidget*>(QStringLiteral("column mapping"));
    QCOMPARE(mapping->rowCount(), 3);
    QCOMPARE(mapping->item(0, 1)->text(), QStringLiteral("Topic"));
    QCOMPARE(mapping->item(1, 1)->text(), QStringLiteral("Content type"));
    QCOMPARE(mapping->item(2, 1)->text(), QStringLiteral("not used"));
    auto* refused = preview->findChild<QListWidget*>(QStringLiteral("refused rows"));
    QCOMPARE(refused->count(), 1);
    QCOMPARE(refused->item(0)->text(), QStringLiteral("Line 3: there is no content type named \"Shop\"."));
    // The counts match the two data lines: Dogs is added and Cats refused.
    QCOMPARE(preview->findChild<QLabel*>(QStringLiteral("import summary"))->text(),
             QStringLiteral("1 row will be added; 1 row refused, listed below."));
    preview->accept();
    // Accepting adds only the rows that were not refused.
    QCOMPARE(topics(*window.model()), QStringList{QStringLiteral("Dogs")});
}

void TestBulkWindow::csv_with_nothing_to_add() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("names.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Comma-separated with the headers name and date; no column is taken as the topic, so nothing
    // can be added.
    file.write("name,date\nDogs,2026-01-01\n");
    file.close();
    FileDialogs::set_test_answer([&](const QString&, const QString&) { return path; });
    BulkWindow window;
    window.set_choices(choices());
    window.show();
    window.findChild<QPushButton*>(QStringLiteral("import csv"))->click();
    auto* preview = open_dialog<BulkImportPreviewDialog>(window);
    QVERIFY(preview);
    QVERIFY(preview->findChild<QLabel*>(QStringLiteral("import summary"))
                ->text()
                .contains(QStringLiteral("No column gives the topic")));
    // The button is found by its text, so if no button reads "Add the rows", can_add stays false
    // as well.
    bool can_add = false;
    for (QPushButton* each : preview->findChildren<QPushButton*>()) {
        if (each->text() == QStringLiteral("Add the rows"))
            can_add = each->isEnabled();
    }
    QVERIFY(!can_add);
    // Rejecting the preview leaves the model empty.
    preview->reject();
    QCOMPARE(window.model()->rowCount(), 0);
}

void TestBulkWindow::remove_selected_rows() {
    BulkWindow window;
    window.set_choices(choices());
    BulkRow written;
    written.topic = QStringLiteral("written");
    written.state = BulkRow::State::Written;
    // from_lines gives a, b and c; the written row goes in at index 1, so the table reads a,
    // written, b, c.
    std::vector<BulkRow> rows = BulkCsvImport::from_lines(QStringLiteral("a\nb\nc"), choices());
    rows.insert(rows.begin() + 1, written);
    window.model()->set_rows(rows);
    window.show();
    auto* table = window.findChild<QTableView*>(QStringLiteral("bulk rows"));
    // selectRow picks row 0, then Select adds rows 1 and 3 without clearing it, so a, written and
    // c are selected.
    table->selectRow(0);
    table->selectionModel()->select(window.model()->index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(window.model()->index(3, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Of the three selected, a and c go and the written row stays, which leaves written and b.
    window.findChild<QPushButton*>(QStringLiteral("remove row"))->click();
    // The written row belongs to the run and stays.
    QCOMPARE(topics(*window.model()), (QStringList{QStringLiteral("written"), QStringLiteral("b")}));
}

void TestBulkWindow::every_control_has_a_name() {
    BulkWindow window;
    window.set_choices(choices());
    window.show();
    // The paste dialog is opened first, so its editor and buttons, as children of the window, are
    // checked too.
    window.findChild<QPushButton*>(QStringLiteral("paste topics"))->click();
    QList<QWidget*> controls;
    for (QAbstractButton* each : window.findChildren<QAbstractButton*>())
        controls.append(each);
    for (QAbstractItemView* each : window.findChildren<QAbstractItemView*>())
        controls.append(each);
    for (QPlainTextEdit* each : window.findChildren<QPlainTextEdit*>())
        controls.append(each);
    // At least eight controls must be found, so the loop cannot pass by finding none.
    QVERIFY(controls.size() >= 8);
    for (QWidget* control : controls) {
        // Parts of the table Qt makes itself: its headers and their corner.
        if (control->inherits("QHeaderView") || control->inherits("QTableCornerButton"))
            continue;
        // The failure message names the class of the control that has no name.
        QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->metaObject()->className()));
    }
}

QTEST_MAIN(TestBulkWindow)
#include "test_bulk_window.moc"
