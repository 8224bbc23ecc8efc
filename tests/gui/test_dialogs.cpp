#include "gui/common/ContentMessageBox.h"
#include "gui/common/ProgressDialog.h"
#include "support/ModalDriver.h"
#include "support/TestEnvironment.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

class TestDialogs : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { TestEnvironment::require_scratch_home(); }
    void message_box_defaults_to_yes_and_no();
    void progress_starts_empty();
    void progress_names_next_element_and_closes_past_the_end();
    void progress_without_names_only_moves_bar();
    void cancel_answers_data();
    void cancel_answers();
    void window_close_does_not_cancel();
};

void TestDialogs::message_box_defaults_to_yes_and_no() {
    ContentMessageBox box(nullptr, QString(), QStringLiteral("Max token limit is 2048"),
                          QMessageBox::Critical);
    QCOMPARE(box.standardButtons(), QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.windowTitle(), QString());
    QCOMPARE(box.icon(), QMessageBox::Critical);
    ContentMessageBox question(nullptr, QString(), QStringLiteral("?"));
    QCOMPARE(question.icon(), QMessageBox::Question);
}

void TestDialogs::progress_starts_empty() {
    ProgressDialog dialog(nullptr, QStringLiteral("completion..."), {0, 3});
    QCOMPARE(dialog.step_label->text(), QString());
    QCOMPARE(dialog.progress_bar->value(), 0);
    QCOMPARE(dialog.progress_bar->maximum(), 3);
    QCOMPARE(dialog.cancel_button->text(), QStringLiteral("Cancel"));
    QVERIFY(!dialog._is_canceled);
}

void TestDialogs::progress_names_next_element_and_closes_past_the_end() {
    ProgressDialog dialog(nullptr, QStringLiteral("completion..."), {0, 3});
    dialog.show();
    const QStringList elements{QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("excerpt")};
    dialog.update_progress(1, elements);
    QCOMPARE(dialog.step_label->text(), QStringLiteral("Step : 1 generating body"));
    QVERIFY(dialog.isVisible());
    dialog.update_progress(3, elements);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.progress_bar->value(), 3);
}

void TestDialogs::progress_without_names_only_moves_bar() {
    ProgressDialog dialog(nullptr, QStringLiteral("processing publish..."), {0, 2});
    dialog.show();
    dialog.update_progress(2);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.progress_bar->value(), 2);
    QCOMPARE(dialog.step_label->text(), QString());
}

void TestDialogs::cancel_answers_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("yes cancels after a notice") << true;
    QTest::newRow("no keeps running") << false;
}

void TestDialogs::cancel_answers() {
    QFETCH(bool, confirm);
    ProgressDialog dialog(nullptr, QStringLiteral("completion..."), {0, 3});
    dialog.show();
    QStringList seen;
    if (confirm)
        ModalDriver::answer_messages({QMessageBox::Yes, QMessageBox::Ok}, &seen);
    else
        ModalDriver::answer_messages({QMessageBox::No}, &seen);
    dialog.cancel_button->click();
    QCOMPARE(dialog._is_canceled, confirm);
    QCOMPARE(dialog.isVisible(), !confirm);
    QCOMPARE(seen.value(0), QStringLiteral("Do you really want to cancel the completion ?"));
    if (confirm)
        QCOMPARE(seen.value(1), QStringLiteral("The completion will be end after current completion ended"));
}

void TestDialogs::window_close_does_not_cancel() {
    ProgressDialog dialog(nullptr, QStringLiteral("completion..."), {0, 3});
    dialog.show();
    QVERIFY(dialog.close());
    QVERIFY(!dialog._is_canceled);
}

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
