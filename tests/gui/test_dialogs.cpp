#include "gui/common/ContentMessageBox.h"
#include "gui/common/ProgressDialog.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <optional>

class TestDialogs : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { TestEnvironment::require_scratch_home(); }
    void cleanup();
    void message_box_defaults_to_yes_and_no();
    void queued_answers_reach_the_boxes_in_order_data();
    void queued_answers_reach_the_boxes_in_order();
    void blocking_forms_take_queued_answers_too();
    void box_opens_without_waiting_for_its_answer();
    void answer_never_reaches_a_gone_parent();
    void progress_starts_empty();
    void progress_names_next_element_and_closes_past_the_end();
    void progress_without_names_only_moves_bar();
    void cancel_answers_data();
    void cancel_answers();
    void window_close_does_not_cancel();
    void cancel_asked_twice_asks_once();
};

void TestDialogs::cleanup() {
    QCOMPARE(ContentMessageBox::clear_test_answers(), 0); // every queued answer was used
}

void TestDialogs::message_box_defaults_to_yes_and_no() {
    ContentMessageBox box(nullptr, QString(), QStringLiteral("Max token limit is 2048"),
                          QMessageBox::Critical);
    QCOMPARE(box.standardButtons(), QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.windowTitle(), QString());
    QCOMPARE(box.icon(), QMessageBox::Critical);
    ContentMessageBox question(nullptr, QString(), QStringLiteral("?"));
    QCOMPARE(question.icon(), QMessageBox::Question);
}

void TestDialogs::queued_answers_reach_the_boxes_in_order_data() {
    QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
    QTest::addColumn<QList<bool>>("yes");
    QTest::newRow("yes then no") << QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No}
                                 << QList<bool>{true, false};
    QTest::newRow("no then yes") << QList<QMessageBox::StandardButton>{QMessageBox::No, QMessageBox::Yes}
                                 << QList<bool>{false, true};
    // A button the question does not offer closes it: that is no Yes.
    QTest::newRow("an answer not offered")
        << QList<QMessageBox::StandardButton>{QMessageBox::Ok, QMessageBox::Yes} << QList<bool>{false, true};
}

void TestDialogs::queued_answers_reach_the_boxes_in_order() {
    QFETCH(QList<QMessageBox::StandardButton>, answers);
    QFETCH(QList<bool>, yes);
    QWidget parent;
    for (QMessageBox::StandardButton answer : answers)
        ContentMessageBox::queue_test_answer(answer);
    ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    QList<bool> answered;
    bool notice_closed = false;
    ContentMessageBox::ask(&parent, QStringLiteral("first?"), QMessageBox::Question,
                           [&](bool answer) { answered << answer; });
    ContentMessageBox::ask(&parent, QStringLiteral("second?"), QMessageBox::Warning,
                           [&](bool answer) { answered << answer; });
    ContentMessageBox::show_notice(&parent, QStringLiteral("done"), QMessageBox::Critical,
                                   [&] { notice_closed = true; });
    // Nothing is answered inside the calls: the answers come from the event loop.
    QVERIFY(answered.isEmpty());
    QVERIFY(!notice_closed);
    QVERIFY(!QApplication::activeModalWidget()); // answered boxes are never shown
    QTRY_VERIFY(notice_closed);
    QCOMPARE(answered, yes);

    const std::vector<ContentMessageBox::Shown> shown = ContentMessageBox::take_test_shown();
    QCOMPARE(shown.size(), size_t(3));
    QCOMPARE(shown[0].text, QStringLiteral("first?"));
    QCOMPARE(shown[0].icon, QMessageBox::Question);
    QCOMPARE(shown[0].answer, answers[0]);
    QCOMPARE(shown[1].text, QStringLiteral("second?"));
    QCOMPARE(shown[1].icon, QMessageBox::Warning);
    QCOMPARE(shown[2].text, QStringLiteral("done"));
    QCOMPARE(shown[2].icon, QMessageBox::Critical);
    QCOMPARE(shown[2].answer, QMessageBox::Ok);
    QVERIFY(ContentMessageBox::take_test_shown().empty()); // taken once
    // The answered boxes are gone with their answers.
    QTRY_VERIFY(parent.findChildren<ContentMessageBox*>().isEmpty());
}

void TestDialogs::blocking_forms_take_queued_answers_too() {
    ContentMessageBox::queue_test_answer(QMessageBox::No);
    ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    ContentMessageBox::queue_test_answer(QMessageBox::Yes);
    QVERIFY(!ContentMessageBox::ask(nullptr, QStringLiteral("old question?")));
    ContentMessageBox::notice(nullptr, QStringLiteral("old notice"), QMessageBox::Warning);
    QVERIFY(ContentMessageBox::ask(nullptr, QStringLiteral("again?")));
    const std::vector<ContentMessageBox::Shown> shown = ContentMessageBox::take_test_shown();
    QCOMPARE(shown.size(), size_t(3));
    QCOMPARE(shown[1].text, QStringLiteral("old notice"));
    QCOMPARE(shown[1].icon, QMessageBox::Warning);
    QCOMPARE(shown[2].answer, QMessageBox::Yes);
}

// No answer queued: the box is shown window-modal and the call returns at
// once; the answer arrives when the user presses a button.
void TestDialogs::box_opens_without_waiting_for_its_answer() {
    QWidget parent;
    parent.show();
    std::optional<bool> answered;
    ContentMessageBox::ask(&parent, QStringLiteral("go on?"), QMessageBox::Question,
                           [&](bool answer) { answered = answer; });
    auto* box = qobject_cast<ContentMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->text(), QStringLiteral("go on?"));
    QVERIFY(!answered);
    const QPointer<ContentMessageBox> watched(box);
    box->button(QMessageBox::Yes)->click();
    QVERIFY(answered && *answered);
    QTRY_VERIFY(!watched);                                 // deletes itself
    QVERIFY(ContentMessageBox::take_test_shown().empty()); // the hook saw nothing
}

void TestDialogs::answer_never_reaches_a_gone_parent() {
    auto parent = std::make_unique<QWidget>();
    bool answered = false;
    ContentMessageBox::queue_test_answer(QMessageBox::Yes);
    ContentMessageBox::ask(parent.get(), QStringLiteral("still there?"), QMessageBox::Question,
                           [&](bool) { answered = true; });
    parent.reset();
    QTest::qWait(50);
    QVERIFY(!answered);
    QCOMPARE(ContentMessageBox::take_test_shown().size(), size_t(1));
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
    QSignalSpy asked(&dialog, &ProgressDialog::cancel_asked);
    QSignalSpy answered(&dialog, &ProgressDialog::cancel_answered);
    ContentMessageBox::queue_test_answer(confirm ? QMessageBox::Yes : QMessageBox::No);
    if (confirm)
        ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    dialog.cancel_button->click();
    // The question is open, not answered inside the click: the owner holds its next step.
    QCOMPARE(asked.count(), 1);
    QVERIFY(dialog.cancel_question_open());
    QCOMPARE(answered.count(), 0);
    QVERIFY(!dialog._is_canceled);

    QTRY_COMPARE(answered.count(), 1);
    QCOMPARE(answered.at(0).at(0).toBool(), confirm);
    QVERIFY(!dialog.cancel_question_open());
    QCOMPARE(dialog._is_canceled, confirm);
    QTRY_COMPARE(dialog.isVisible(), !confirm);
    const std::vector<ContentMessageBox::Shown> shown = ContentMessageBox::take_test_shown();
    QCOMPARE(shown.size(), size_t(confirm ? 2 : 1));
    QCOMPARE(shown[0].text, QStringLiteral("Do you really want to cancel the completion ?"));
    QCOMPARE(shown[0].icon, QMessageBox::Warning);
    if (confirm)
        QCOMPARE(shown[1].text, QStringLiteral("The completion was stopped. The elements written before are "
                                               "kept, and so is the text written so far."));
}

// A second click while the question is open (or after a cancel) asks nothing more.
void TestDialogs::cancel_asked_twice_asks_once() {
    ProgressDialog dialog(nullptr, QStringLiteral("completion..."), {0, 3});
    dialog.show();
    QSignalSpy asked(&dialog, &ProgressDialog::cancel_asked);
    dialog.cancel_button->click();
    dialog.cancel_button->click();
    QCOMPARE(asked.count(), 1);
    QCOMPARE(dialog.findChildren<ContentMessageBox*>().size(), 1);
    dialog.findChild<ContentMessageBox*>()->button(QMessageBox::Yes)->click();
    QVERIFY(dialog._is_canceled);
    dialog.cancel_button->click();
    QCOMPARE(asked.count(), 1);
}

void TestDialogs::window_close_does_not_cancel() {
    ProgressDialog dialog(nullptr, QStringLiteral("completion..."), {0, 3});
    dialog.show();
    QVERIFY(dialog.close());
    QVERIFY(!dialog._is_canceled);
}

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
