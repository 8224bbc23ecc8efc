// The generator workspace against the fake OpenAI service: full and single
// element runs, cancel, errors, the "##" marker and the prompt warnings,
// building from a document, saving, clearing, export and pictures.
#include "core/Settings.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/SpendingCap.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/common/FileDialogs.h"
#include "gui/common/ProgressDialog.h"
#include "gui/workspace/BudgetQuestion.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/ContentImage.h"
#include "gui/workspace/ContentWidget.h"
#include "gui/workspace/GenerationProgress.h"
#include "gui/workspace/ImageWidget.h"
#include "gui/workspace/PromptWidget.h"
#include "gui/workspace/PromptsStackedWidget.h"
#include "gui/workspace/QuoteDialog.h"
#include "storage/OrloDB.h"
#include "storage/TemplateManager.h"
#include "support/TestEnvironment.h"
#include "workspace/ContentSession.h"
#include "workspace/GenerationRun.h"
#include "workspace/WorkspaceFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QErrorMessage>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>
#include <atomic>

using namespace workspace_fixture;

namespace {
// The expected texts are compared whole against what the message boxes showed, so any change of
// wording in the workspace must be made here as well.
const QString TOPIC_WARNING =
    QStringLiteral("In order to generate content, please ensure that you provide a topic for the field.");
// Asked at the start of a run when the content already stores pictures; the answer is written to
// the content's generate_image flag.
const QString IMAGES_QUESTION =
    QStringLiteral("You already have image for this content. Do you want overide the current images?");
// Shown instead of the file dialogs when the export finds no element with a value.
const QString EXPORT_WARNING =
    QStringLiteral("In order to export content, please ensure that content exist.");
// Upper bound for waiting on run_finished or on a request count. The slow replies scripted below
// last 20000 ms, and the cancel checks separately demand an end within 2000 ms.
const int RUN_TIMEOUT_MS = 30000;

// The text the error message dialog shows.
QString shown_error(const QErrorMessage* dialog) {
    // QErrorMessage displays its message in a QTextEdit child, and the dialog must also be
    // visible. A hidden dialog, or one without that child, yields an empty string, which the tests
    // read as no error shown.
    const auto* text = dialog->findChild<QTextEdit*>();
    return dialog->isVisible() && text ? text->toPlainText() : QString();
}
} // namespace

// Qt Test runs each private slot as a test, calling init before and cleanup after every one. A
// slot whose name ends in _data supplies the rows that its namesake is run once for.
class TestWorkspace : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Runs once, before all tests.
    void initTestCase();
    void cleanupTestCase();
    // Runs before each test, and before each data row.
    void init();
    void cleanup();

    void full_run_generates_every_element_in_order();
    void run_uses_window_options_and_values_before_the_run();
    void template_model_goes_to_its_element_only();
    void empty_completion_keeps_the_value();
    void cancel_during_second_step();
    void wait_of_the_service_is_shown_and_cancel_ends_it();
    void streamed_text_shows_and_stays_after_cancel();
    void result_during_cancel_question_waits_for_answer_data();
    void result_during_cancel_question_waits_for_answer();
    void error_in_third_step_keeps_earlier_elements();
    void closing_during_a_hanging_request_is_quick();
    void topic_is_required();
    void pictures_question_sets_generate_image_data();
    void pictures_question_sets_generate_image();
    void marker_generates_one_element();
    void marker_after_warning_starts_nothing();
    void unbalanced_prompt_runs_unchecked();
    void unparsable_prompt_shows_error();
    void building_fills_from_the_document();
    void missing_template_opens_empty();
    void switched_template_saves_its_topic();
    void save_writes_the_document_keys();
    void failed_save_is_reported();
    void stored_values_the_editors_cannot_show_are_kept_data();
    void stored_values_the_editors_cannot_show_are_kept();
    void tag_options_are_those_of_the_last_full_run();
    void clear_empties_elements_and_keeps_pictures();
    void stored_pictures_are_shown_and_chosen();
    void export_cases_data();
    void export_cases();
    void export_writes_utf8_lines();
    void export_write_failure_is_reported();
    void publish_without_content_or_target_warns();
    void every_control_has_an_accessible_name();
    void quote_and_cap_questions_decide_what_is_sent_data();
    void quote_and_cap_questions_decide_what_is_sent();

  private:
    // A workspace for a new content inside a stand-in main window.
    ContentGeneratorWidget* open(const QString& type = QStringLiteral("article"),
                                 const QString& name = QStringLiteral("untitled"));
    // Scripts the completions: the n-th request (from 1) gets reply(n).
    void script(std::function<FakeOpenAiServer::Reply(int)> reply);
    // Starts a full run and waits for its end.
    bool run_all(ContentGeneratorWidget* workspace);
    // The prompt text of each completion request the fake server has received, in the order they
    // arrived.
    QStringList prompts() const;
    // Text completions asked for; the image element's pictures are not counted.
    std::size_t completion_count() const;

    // Kept for the whole test case and released last in cleanupTestCase.
    std::unique_ptr<TestResourceRoot> _resources;
    // One server serves all tests; init resets it at the start of each one.
    std::unique_ptr<FakeOpenAiServer> _server;
    // Rebuilt for each test. The workspaces are its children, so resetting it deletes any
    // workspace a test left behind.
    std::unique_ptr<FakeWindow> _window;
    // Created by open() unless a test made and filled it first; cleanup deletes its stored
    // document.
    std::shared_ptr<ContentManager> _content;
    // Shared with the handlers installed by script(), which copy the pointer, so the count lives
    // as long as any handler does. init sets it back to 0, so each test's first request is
    // numbered 1.
    std::shared_ptr<std::atomic_int> _requests = std::make_shared<std::atomic_int>(0);
};

// The scratch home is demanded before anything is made, so the resources, settings and contents
// the tests write land there.
void TestWorkspace::initTestCase() {
    TestEnvironment::require_scratch_home();
    _resources = make_resources();
    _server = std::make_unique<FakeOpenAiServer>();
    // If the fake server could not start, the whole case stops here with the server's own error
    // text.
    QVERIFY2(_server->is_running(), _server->error().c_str());
    // The last quote test overwrites settings.json and calls this again at its end.
    store_key();
}

void TestWorkspace::cleanupTestCase() {
    // Released in the reverse order of their creation in initTestCase.
    _server.reset();
    _resources.reset();
}

void TestWorkspace::init() {
    // Drops the requests recorded by the previous test, so prompts() and completion_count() see
    // only this test's requests.
    _server->reset();
    *_requests = 0;
    // Default script: the n-th completion answers "result n". In a full article run the title gets
    // "result 1", the body "result 2", and so on up to the tags' "result 6".
    script([](int n) { return FakeOpenAiServer::completion_reply("result " + std::to_string(n)); });
    _window = std::make_unique<FakeWindow>();
    _window->resize(1200, 700);
}

void TestWorkspace::cleanup() {
    // The test hooks are static, so answers a test queued but did not use are removed here;
    // otherwise they would answer a later test's dialogs.
    FileDialogs::set_test_answer(nullptr);
    ContentMessageBox::clear_test_answers();
    // The window and its workspace children are deleted before the content they point to is
    // removed from storage.
    _window.reset();
    // Tests that delete their content themselves reset the pointer, which skips this step.
    if (_content)
        _content->delete_();
    _content.reset();
}

ContentGeneratorWidget* TestWorkspace::open(const QString& type, const QString& name) {
    // A test that prepared a stored document first keeps it; otherwise a fresh content of the
    // given type and name is made.
    if (!_content)
        _content = new_content(type, name);
    // The workspace shares the content with the test, which reads the stored document back through
    // _content.
    auto* workspace = new ContentGeneratorWidget(_window.get(), _content);
    _window->layout()->addWidget(workspace);
    // Shown so that checks such as isVisible and isVisibleTo reflect the real layout.
    _window->show();
    return workspace;
}

void TestWorkspace::script(std::function<FakeOpenAiServer::Reply(int)> reply) {
    // Copied into the lambda, so the handler keeps the counter alive without capturing this.
    auto requests = _requests;
    _server->on("POST", "/v1/chat/completions", [requests, reply](const FakeOpenAiServer::Request&) {
        // The counter is incremented before reply is called, so the first request gets 1 and the
        // second gets 2. A test that rescripts mid-test sets the counter back to 0 itself to
        // restart the numbering.
        return FakeOpenAiServer::as_chat(reply(++*requests));
    });
}

bool TestWorkspace::run_all(ContentGeneratorWidget* workspace) {
    // The spy is attached before the run starts because a run can end inside _generate_content,
    // for instance on a warning or a refused quote. In that case count is already above 0 and no
    // waiting is needed.
    QSignalSpy finished(workspace, &ContentGeneratorWidget::run_finished);
    workspace->_generate_content();
    // False only if run_finished never came within RUN_TIMEOUT_MS.
    return finished.count() > 0 || finished.wait(RUN_TIMEOUT_MS);
}

std::size_t TestWorkspace::completion_count() const {
    // prompts() already filters out the image element's picture requests, so a full article run
    // counts 6.
    return static_cast<std::size_t>(prompts().size());
}

QStringList TestWorkspace::prompts() const {
    QStringList sent;
    for (const auto& request : _server->requests()) {
        // Any request that is not a chat completion is skipped.
        if (!request.is_completion())
            continue; // the pictures of the image element
        sent << QString::fromStdString(request.prompt());
    }
    return sent;
}

void TestWorkspace::full_run_generates_every_element_in_order() {
    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Lighthouses"));
    QVERIFY(run_all(workspace));

    const QStringList sent = prompts();
    // One request is made per article element: title, body, excerpt, image, keywords, tags.
    QCOMPARE(sent.size(), 6);
    // Layout order, each prompt filled with the results before it.
    QVERIFY(sent[0].startsWith(QStringLiteral("title about Lighthouses")));
    // The body's prompt names the title, so it carries "result 1". The excerpt's names the body
    // ("result 2"), the image's names the title again, the keywords' names the excerpt ("result
    // 3"), and the tags' names the keywords and the image ("result 5", "result 4").
    QVERIFY(sent[1].startsWith(QStringLiteral("body for result 1")));
    QVERIFY(sent[2].startsWith(QStringLiteral("excerpt of result 2")));
    QVERIFY(sent[3].startsWith(QStringLiteral("picture for result 1")));
    QVERIFY(sent[4].startsWith(QStringLiteral("keywords of result 3")));
    QVERIFY(sent[5].startsWith(QStringLiteral("tags from result 5 and result 4")));

    // The document is read back from storage, proving the run saved every element rather than only
    // showing it.
    const Json stored = _content->_read();
    for (int i = 0; i < ARTICLE_ELEMENTS.size(); ++i)
        QCOMPARE(stored[to_std(ARTICLE_ELEMENTS[i])], Json("result " + std::to_string(i + 1)));
    QCOMPARE(stored["topic"], Json("Lighthouses"));
    QCOMPARE(stored["content_name"], Json("untitled"));
    QCOMPARE(json_qstring(workspace->content_widget->_placeholders["tags"]), QStringLiteral("result 6"));
    QCOMPARE(qobject_cast<QLineEdit*>(workspace->content_widget->editor(QStringLiteral("title")))->text(),
             QStringLiteral("result 1"));
    // The image element's text editor shows the fourth reply, which is a description and not a
    // picture.
    QCOMPARE(qobject_cast<ContentImage*>(workspace->content_widget->editor(QStringLiteral("image")))
                 ->image_text->toPlainText(),
             QStringLiteral("result 4"));

    // After the run the dialog is hidden but keeps its title and its last bar value, 6 of 6 steps.
    QVERIFY(!workspace->completion_progress_dialog()->isVisible());
    QCOMPARE(workspace->completion_progress_dialog()->windowTitle(), QStringLiteral("completion..."));
    QCOMPARE(workspace->completion_progress_dialog()->progress_bar->value(), 6);
    // The step counters go back to 0 after a finished run; after an error they keep their values,
    // as error_in_third_step_keeps_earlier_elements checks.
    QCOMPARE(workspace->generation()->step(), 0);
    QCOMPARE(workspace->generation()->total_step(), 0);
    QVERIFY(!workspace->is_running());
}

void TestWorkspace::run_uses_window_options_and_values_before_the_run() {
    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Tides"));
    workspace->content_widget->set_element_text(QStringLiteral("tags"), QStringLiteral("old tags"));
    // A prompt naming an element generated later sees its value from before the run.
    workspace->current_prompt_widget()
        ->prompt_field(QStringLiteral("title"))
        ->setPlainText(QStringLiteral("Title about {topic} beside {tags}"));
    // The window's options were filled from the template (French, Formal, SEO).
    _window->options->html->setChecked(true);
    QVERIFY(run_all(workspace));

    const QStringList sent = prompts();
    QCOMPARE(sent.size(), 6);
    // The title prompt is sent with "old tags", only the language and style sentences, and a
    // lowercased first word. The body's prompt also gets the SEO and HTML sentences.
    QCOMPARE(sent[0], QStringLiteral("title about Tides beside old tags the result of the completion must be "
                                     "translate in French. The result must be in Formal style."));
    QCOMPARE(sent[1],
             QStringLiteral("body for result 1 the result of the completion must be translate in French. "
                            "The result must be in Formal style. The result must be SEO compliants. "
                            "The result must includes HTML tags."));
}

// The model the template names for tags is sent for tags alone; the other
// elements go to the settings' model.
void TestWorkspace::template_model_goes_to_its_element_only() {
    Json data = article_template();
    // Only tags get a model of their own.
    data[TemplateManager::ELEMENT_MODELS_KEY] = Json::object({{"tags", "gpt-4.1-nano"}});
    // Overwrites the default template that the new content opens with.
    TemplateManager mine(QStringLiteral("article/templates/default"));
    QVERIFY(mine._write(data));
    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Lighthouses"));
    const bool ran = run_all(workspace);
    // Deleted before QVERIFY(ran), because a failing QVERIFY returns from the test at once and
    // would leave the changed default template for later tests.
    QVERIFY(mine.delete_());
    QVERIFY(ran);
    QStringList models;
    // Picture requests are skipped; only chat completions carry the model checked here.
    for (const auto& request : _server->requests()) {
        if (request.is_completion())
            models << json_qstring(request.json()["model"]);
    }
    // Layout order: title, body, excerpt, image, keywords, tags.
    QCOMPARE(models, (QStringList{"gpt-4o-mini", "gpt-4o-mini", "gpt-4o-mini", "gpt-4o-mini", "gpt-4o-mini",
                                  "gpt-4.1-nano"}));
}

void TestWorkspace::empty_completion_keeps_the_value() {
    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Owls"));
    workspace->content_widget->set_element_text(QStringLiteral("title"), QStringLiteral("Old title"));
    // Rescripted after open, so only the first reply, the title's, is blank: three spaces.
    script([](int n) {
        return FakeOpenAiServer::completion_reply(n == 1 ? "   " : "result " + std::to_string(n));
    });
    QVERIFY(run_all(workspace));
    // A blank reply does not stop the run: all six requests are still made.
    QCOMPARE(completion_count(), std::size_t(6));
    // The blank reply leaves the title's earlier value both on screen and in the file.
    QCOMPARE(workspace->content_widget->_placeholders["title"], Json("Old title"));
    QCOMPARE(_content->_read()["title"], Json("Old title"));
    // Numbering counts requests, so the body still gets "result 2".
    QCOMPARE(_content->_read()["body"], Json("result 2"));
}

// Cancel abandons the request in flight at once instead of paying for it and
// waiting: the elements done before it stay saved.
void TestWorkspace::cancel_during_second_step() {
    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Comets"));
    script([](int n) {
        auto reply = FakeOpenAiServer::completion_reply("result " + std::to_string(n));
        // Only the body's request hangs, for 20 s, long past the 2 s the cancel is allowed to
        // take.
        if (n == 2)
            reply.delay = std::chrono::milliseconds(20000);
        return reply;
    });
    QSignalSpy finished(workspace, &ContentGeneratorWidget::run_finished);
    workspace->_generate_content();
    // Two requests seen means the title is done and the body's request is in flight.
    QTRY_COMPARE_WITH_TIMEOUT(completion_count(), std::size_t(2), RUN_TIMEOUT_MS);

    // Answers are consumed in order: Yes to the question whether to cancel, then Ok to the notice
    // that the run stopped.
    ContentMessageBox::queue_test_answer(QMessageBox::Yes);
    ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    QElapsedTimer clock;
    clock.start();
    workspace->completion_progress_dialog()->cancel_button->click();
    // run_finished may already have come during the click, hence the count check before waiting.
    QVERIFY(finished.count() > 0 || finished.wait(RUN_TIMEOUT_MS));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("cancel took %1 ms").arg(clock.elapsed())));
    QTRY_VERIFY(!workspace->completion_progress_dialog()->isVisible());
    QStringList seen;
    for (const ContentMessageBox::Shown& box : ContentMessageBox::take_test_shown())
        seen << box.text;
    QCOMPARE(seen, (QStringList{QStringLiteral("Do you really want to cancel the completion ?"),
                                QStringLiteral("The completion was stopped. The elements written before are "
                                               "kept, and so is the text written so far.")}));
    QVERIFY(!workspace->completion_progress_dialog()->isVisible());

    // A short wait gives a run that wrongly went on time to send a third request; the count must
    // stay 2.
    QTest::qWait(200);
    QCOMPARE(completion_count(), std::size_t(2));
    const Json stored = _content->_read();
    QCOMPARE(stored["title"], Json("result 1"));
    // The body was never answered, so the file has no body value.
    QVERIFY(stored["body"].is_null());
    QVERIFY(!workspace->is_running());
    QCOMPARE(workspace->generation()->step(), 0);
}

// The body appears in its editor while the service writes it; Cancel stops it
// at once and what was written stays there (unsaved: the file keeps its value).
void TestWorkspace::streamed_text_shows_and_stays_after_cancel() {
    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Comets"));
    const std::string body =
        "Comets are small icy bodies that warm up and release gases when they pass close "
        "to the Sun, which gives them a visible tail of dust and gas.";
    // Only the body is streamed slowly, 150 ms between events, so the test can look at it half
    // written.
    script([body](int n) {
        auto reply = FakeOpenAiServer::completion_reply(n == 2 ? body : "result " + std::to_string(n));
        reply.event_delay = std::chrono::milliseconds(n == 2 ? 150 : 0);
        return reply;
    });
    auto* editor = qobject_cast<QTextEdit*>(workspace->content_widget->editor(QStringLiteral("body")));
    QVERIFY(editor);
    QSignalSpy finished(workspace, &ContentGeneratorWidget::run_finished);
    workspace->_generate_content();
    // More than 30 characters shown while the run still goes on proves the text arrives piece by
    // piece.
    QTRY_VERIFY_WITH_TIMEOUT(editor->toPlainText().size() > 30, RUN_TIMEOUT_MS);
    QVERIFY(workspace->is_running());
    // Pieces are appended where they are kept, not read back: all three hold the same text.
    const QString shown = editor->toPlainText();
    QCOMPARE(workspace->session()->value_text(QStringLiteral("body")), shown);
    QCOMPARE(json_qstring(workspace->content_widget->_placeholders["body"]), shown);

    ContentMessageBox::queue_test_answer(QMessageBox::Yes);
    ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    QElapsedTimer clock;
    clock.start();
    workspace->completion_progress_dialog()->cancel_button->click();
    QVERIFY(finished.count() > 0 || finished.wait(RUN_TIMEOUT_MS));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("cancel took %1 ms").arg(clock.elapsed())));
    // The shown boxes are drained so they are not left for later checks; their texts are checked
    // in cancel_during_second_step.
    ContentMessageBox::take_test_shown();
    const QString kept = editor->toPlainText();
    QVERIFY(kept.size() > 30);
    // What stays is the beginning of the full body, not other text.
    QVERIFY2(QString::fromStdString(body).startsWith(kept), qPrintable(kept));
    // At the 150 ms pace set above, pieces arriving after cancel would change the editor within
    // 400 ms.
    QTest::qWait(400);
    QCOMPARE(editor->toPlainText(), kept);
    // The partial text is not written to the file; the workspace instead reports unsaved changes.
    QVERIFY(_content->_read()["body"].is_null());
    QVERIFY(workspace->has_unsaved_changes());
}

// The service asks to wait 30 s before the second step: the dialog says so, and
// Cancel does not wait that long.
void TestWorkspace::wait_of_the_service_is_shown_and_cancel_ends_it() {
    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Comets"));
    script([](int n) {
        // The body's request gets a rate-limit reply asking to retry after 30 s.
        if (n == 2)
            return FakeOpenAiServer::rate_limit_reply({{"Retry-After", "30"}});
        return FakeOpenAiServer::completion_reply("result " + std::to_string(n));
    });
    QSignalSpy finished(workspace, &ContentGeneratorWidget::run_finished);
    workspace->_generate_content();
    // WAITING is filled with the seconds from Retry-After; the literal below pins its wording.
    QTRY_COMPARE_WITH_TIMEOUT(workspace->completion_progress_dialog()->step_label->text(),
                              GenerationProgress::WAITING.arg(30), RUN_TIMEOUT_MS);
    QCOMPARE(workspace->completion_progress_dialog()->step_label->text(),
             QStringLiteral("The OpenAI service is busy: trying again in 30 s..."));

    ContentMessageBox::queue_test_answer(QMessageBox::Yes);
    ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    QElapsedTimer clock;
    clock.start();
    workspace->completion_progress_dialog()->cancel_button->click();
    QVERIFY(finished.count() > 0 || finished.wait(RUN_TIMEOUT_MS));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("cancel took %1 ms").arg(clock.elapsed())));
    ContentMessageBox::take_test_shown();
    // The rate-limited request counts as the second; no retry is sent once cancel ends the wait.
    QCOMPARE(completion_count(), std::size_t(2));
    QCOMPARE(_content->_read()["title"], Json("result 1"));
    QVERIFY(_content->_read()["body"].is_null());
}

void TestWorkspace::result_during_cancel_question_waits_for_answer_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("requests");
    // Yes stops after the body, whose reply already came, for 2 requests; No lets the run finish
    // all 6.
    QTest::newRow("yes ends the run after the finished step") << int(QMessageBox::Yes) << 2;
    QTest::newRow("no goes on with the next step") << int(QMessageBox::No) << 6;
}

// The step in progress finishes while the user is still being asked whether to
// cancel: the next step must wait for the answer, not run behind the question.
void TestWorkspace::result_during_cancel_question_waits_for_answer() {
    QFETCH(int, answer);
    QFETCH(int, requests);
    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Comets"));
    script([](int n) {
        auto reply = FakeOpenAiServer::completion_reply("result " + std::to_string(n));
        if (n == 2)
            reply.delay = std::chrono::milliseconds(300);
        return reply;
    });
    QSignalSpy finished(workspace, &ContentGeneratorWidget::run_finished);
    workspace->_generate_content();
    QTRY_COMPARE_WITH_TIMEOUT(completion_count(), std::size_t(2), RUN_TIMEOUT_MS);

    // The question opens without waiting: the test goes on while it is open.
    workspace->completion_progress_dialog()->cancel_button->click();
    // No test answer is queued here, so the real message box stays open as a child of the progress
    // dialog and is found there.
    auto* question = workspace->completion_progress_dialog()->findChild<QMessageBox*>();
    QVERIFY(question && question->isVisible());
    // The second result is delivered while the question is open; no step runs behind it.
    QTRY_VERIFY_WITH_TIMEOUT(!workspace->content_widget->_placeholders["body"].is_null(), RUN_TIMEOUT_MS);
    QTest::qWait(200);
    // Still 2 requests after 200 ms more: the excerpt's request was held back by the open
    // question.
    QCOMPARE(completion_count(), std::size_t(2));
    QCOMPARE(workspace->content_widget->_placeholders["body"], Json("result 2"));
    QVERIFY(question->isVisible());
    // Yes leads to the stopped notice, which needs its own answer; No shows nothing more.
    if (answer == QMessageBox::Yes)
        ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    // The answer is given by clicking the question's own button, as a user would.
    question->button(static_cast<QMessageBox::StandardButton>(answer))->click();
    QVERIFY(finished.count() > 0 || finished.wait(RUN_TIMEOUT_MS));
    QTest::qWait(200);
    QCOMPARE(completion_count(), std::size_t(requests));
    // Either way, the body that arrived during the question is saved.
    QCOMPARE(_content->_read()["body"], Json("result 2"));
    QVERIFY(!workspace->completion_progress_dialog()->isVisible());
    QVERIFY(!workspace->is_running());
}

// Deleting a content or closing the window drops its workspace: a request that
// hangs must not hold the interface thread for its whole time-out.
void TestWorkspace::closing_during_a_hanging_request_is_quick() {
    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Tides"));
    // Every reply hangs 20 s, so the title's request is still open when the workspace is deleted.
    script([](int) {
        auto reply = FakeOpenAiServer::completion_reply("late");
        reply.delay = std::chrono::milliseconds(20000);
        return reply;
    });
    workspace->_generate_content();
    QTRY_COMPARE_WITH_TIMEOUT(completion_count(), std::size_t(1), RUN_TIMEOUT_MS);
    // Lets the request get fully under way before the deletion.
    QTest::qWait(200);
    QElapsedTimer clock;
    clock.start();
    // Deleting a child widget also removes it from the window, so the window's later deletion in
    // cleanup does not touch it again.
    delete workspace;
    const qint64 took = clock.elapsed();
    // Well below the 20 s the request would take.
    QVERIFY2(took < 2000, qPrintable(QStringLiteral("closing took %1 ms").arg(took)));
    // The hanging reply never lands in the document.
    QVERIFY(_content->_read()["title"].is_null());
}

void TestWorkspace::error_in_third_step_keeps_earlier_elements() {
    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Glaciers"));
    script([](int n) {
        if (n == 3)
            return FakeOpenAiServer::error_reply(400, "the prompt is too long");
        return FakeOpenAiServer::completion_reply("result " + std::to_string(n));
    });
    QStringList seen;
    // The fixture's answer_messages gets Ok for the expected box and collects the texts shown into
    // seen.
    answer_messages({QMessageBox::Ok}, &seen);
    QVERIFY(run_all(workspace));
    // The 400 error reaches the user as this message.
    QTRY_COMPARE(seen, QStringList{QStringLiteral("Your request is invalid, check your prompt")});
    QVERIFY(!workspace->completion_progress_dialog()->isVisible());
    QTest::qWait(200);
    // The run stops at the failing step: no image, keywords or tags request is made.
    QCOMPARE(completion_count(), std::size_t(3));
    const Json stored = _content->_read();
    QCOMPARE(stored["title"], Json("result 1"));
    QCOMPARE(stored["body"], Json("result 2"));
    QVERIFY(stored["excerpt"].is_null());
    QVERIFY(workspace->content_widget->_placeholders["excerpt"].is_null());
    // The counters keep their values until the next run.
    QCOMPARE(workspace->generation()->step(), 2);
    // Step 2 of 6: two elements were done when the third one failed.
    QCOMPARE(workspace->generation()->total_step(), 6);

    // The next run starts afresh.
    *_requests = 0;
    script([](int n) { return FakeOpenAiServer::completion_reply("again " + std::to_string(n)); });
    QVERIFY(run_all(workspace));
    // "again 6" on the last element shows that the new run made six requests, starting again from
    // the first element.
    QCOMPARE(_content->_read()["tags"], Json("again 6"));
}

void TestWorkspace::topic_is_required() {
    ContentGeneratorWidget* workspace = open();
    QStringList seen;
    answer_messages({QMessageBox::Ok}, &seen);
    workspace->_generate_content();
    // The warning comes instead of a run.
    QTRY_COMPARE(seen, QStringList{TOPIC_WARNING});
    QVERIFY(!workspace->is_running());
    // No run has started, so no progress dialog exists yet and the accessor returns null.
    QVERIFY(!workspace->completion_progress_dialog());
    QCOMPARE(completion_count(), std::size_t(0));
}

void TestWorkspace::pictures_question_sets_generate_image_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("generate");
    // The answer is written to generate_image in both rows.
    QTest::newRow("yes replaces the pictures") << int(QMessageBox::Yes) << true;
    QTest::newRow("no keeps them") << int(QMessageBox::No) << false;
}

void TestWorkspace::pictures_question_sets_generate_image() {
    QFETCH(int, answer);
    QFETCH(bool, generate);
    // Made before open(), so the workspace starts with a stored picture.
    _content = new_content(QStringLiteral("article"), QStringLiteral("pictured"));
    Json entry = Json::object();
    entry["name"] = "a.png";
    // No file is needed at this path; only the stored entry is checked.
    entry["path"] = "/nonexistent/a.png";
    entry["activate"] = true;
    Json change = Json::object();
    change["images"] = Json::array({entry});
    // Stored as the opposite of the expected value, so the check below can only pass if the answer
    // was written.
    change["generate_image"] = !generate;
    _content->_write(change);
    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Bridges"));
    QStringList seen;
    // The single queued answer goes to the pictures question, the only box expected.
    answer_messages({static_cast<QMessageBox::StandardButton>(answer)}, &seen);
    QVERIFY(run_all(workspace));
    QCOMPARE(seen, QStringList{IMAGES_QUESTION});
    QCOMPARE(_content->_read()["generate_image"], Json(generate));
    // With either answer the six text requests are made; picture requests are not counted.
    QCOMPARE(completion_count(), std::size_t(6));
    // The stored picture list still has its one entry after the run.
    QCOMPARE(_content->_read()["images"].size(), std::size_t(1));
}

void TestWorkspace::marker_generates_one_element() {
    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Kites"));
    QPlainTextEdit* field = workspace->current_prompt_widget()->prompt_field(QStringLiteral("keywords"));
    QSignalSpy finished(workspace, &ContentGeneratorWidget::run_finished);
    // Focused, with the cursor at the end, so keyClicks types the second "#" after the first and
    // forms the "##" marker.
    field->setFocus();
    field->setPlainText(QStringLiteral("Write about {topic} #"));
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, QStringLiteral("#"));
    // The marker starts a run by itself, without _generate_content.
    QVERIFY(finished.count() > 0 || finished.wait(RUN_TIMEOUT_MS));

    // The "##" is removed from the field; the space before it stays.
    QCOMPARE(field->toPlainText(), QStringLiteral("Write about {topic} "));
    const QStringList sent = prompts();
    // Only the keywords element is generated: one request.
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent[0].startsWith(QStringLiteral("write about Kites ")));
    // The options of the moment: the template's SEO switch, on a single-line element;
    // they are not taken for those of a full run.
    QCOMPARE(workspace->session()->run_options()["seo"], Json(true));
    // An empty object: a single-element run is not recorded as the last full run.
    QCOMPARE(workspace->session()->last_run_options(), Json::object());
    QCOMPARE(workspace->content_widget->_placeholders["keywords"], Json("result 1"));
    QCOMPARE(_content->_read()["keywords"], Json("result 1"));
    // The progress bar counts one step for a single element.
    QCOMPARE(workspace->completion_progress_dialog()->progress_bar->maximum(), 1);
    QVERIFY(!workspace->completion_progress_dialog()->isVisible());
    // No warning is shown: topic, the only placeholder in the prompt, has a value.
    QVERIFY(shown_error(workspace->error_message).isEmpty());
}

void TestWorkspace::marker_after_warning_starts_nothing() {
    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Kites"));
    QPlainTextEdit* field = workspace->current_prompt_widget()->prompt_field(QStringLiteral("tags"));
    // The excerpt has no value in a new content, so the prompt cannot be filled.
    field->setPlainText(QStringLiteral("Tags of {excerpt} ##"));
    QCOMPARE(shown_error(workspace->error_message),
             QStringLiteral(
                 "This placeholder : excerpt don't have any value yet. Fill it or generate a completion "
                 "to make it availabe depending on it is prompt or completion result"));
    // With a warning, the marker stays in the field and no run starts.
    QCOMPARE(field->toPlainText(), QStringLiteral("Tags of {excerpt} ##"));
    QVERIFY(!workspace->is_running());
    QTest::qWait(100);
    QCOMPARE(completion_count(), std::size_t(0));

    // The same warning again is not queued behind the one shown.
    field->setPlainText(QStringLiteral("Tags of {excerpt} ###"));
    // Closing the dialog would show a queued copy of the warning. It stays hidden, so the text set
    // above was not queued.
    workspace->error_message->accept();
    QVERIFY(!workspace->error_message->isVisible());
    // An unknown placeholder gives a different warning, which shows once the dialog is free.
    field->setPlainText(QStringLiteral("Tags of {colour}"));
    QVERIFY(shown_error(workspace->error_message)
                .startsWith(QStringLiteral("This placeholder : colour is unknown.")));
}

void TestWorkspace::unbalanced_prompt_runs_unchecked() {
    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Kites"));
    QStringList seen;
    answer_messages({QMessageBox::Ok}, &seen);
    // The spy is set before the text, because setting text that ends in the marker starts the
    // single-element run.
    QSignalSpy finished(workspace, &ContentGeneratorWidget::run_finished);
    workspace->current_prompt_widget()
        ->prompt_field(QStringLiteral("title"))
        ->setPlainText(QStringLiteral("Title about {topic ##"));
    // The run still ends with run_finished although nothing is sent.
    QVERIFY(finished.count() > 0 || finished.wait(RUN_TIMEOUT_MS));
    QTRY_COMPARE(seen.size(), 1);
    // The unclosed brace leads to this message instead of a request.
    QVERIFY2(seen[0].startsWith(QStringLiteral("The prompt cannot be used")), qPrintable(seen[0]));
    QCOMPARE(completion_count(), std::size_t(0));
    QVERIFY(!workspace->completion_progress_dialog()->isVisible());
}

void TestWorkspace::unparsable_prompt_shows_error() {
    ContentGeneratorWidget* workspace = open();
    QPlainTextEdit* field = workspace->current_prompt_widget()->prompt_field(QStringLiteral("body"));
    // No topic is set, yet the reading error comes first and appears in the error dialog rather
    // than in a message box.
    field->setPlainText(QStringLiteral("Body }{ ##"));
    QVERIFY(shown_error(workspace->error_message).startsWith(QStringLiteral("This prompt cannot be read: ")));
    // The marker stays in the field because nothing ran.
    QCOMPARE(field->toPlainText(), QStringLiteral("Body }{ ##"));
    QVERIFY(!workspace->is_running());
}

void TestWorkspace::building_fills_from_the_document() {
    _content = new_content(QStringLiteral("article"), QStringLiteral("stored"));
    Json change = Json::object();
    // title and body have editors in the article layout; topic feeds the prompt editor.
    change["title"] = "Stored title";
    change["body"] = "Stored body";
    change["topic"] = "Stored topic";
    _content->_write(change);
    // A second template, so the test can check that only the current template's editor gets the
    // stored topic.
    TemplateManager weekly(QStringLiteral("article/templates/weekly"));
    weekly._write(article_template(QStringLiteral("weekly")));

    // The log's length before opening, so log_since reads only what building wrote.
    const qint64 log_start = log_size();
    ContentGeneratorWidget* workspace = open();
    QCOMPARE(workspace->session()->document().value("title", Json()), Json("Stored title"));
    QCOMPARE(workspace->current_prompt_widget()->topic->toPlainText(), QStringLiteral("Stored topic"));
    // With no current_template written, the default template is current.
    QCOMPARE(workspace->current_prompt_widget()->template_data["name"], Json("default"));
    // The weekly template's editor is built too, with an empty topic.
    QCOMPARE(workspace->prompt_stacked_widgets->prompt_widget(QStringLiteral("weekly"))->topic->toPlainText(),
             QString());
    QCOMPARE(workspace->content_widget->_placeholders["title"], Json("Stored title"));
    QCOMPARE(workspace->content_widget->_placeholders["body"], Json("Stored body"));
    // Elements missing from the document stay null.
    QVERIFY(workspace->content_widget->_placeholders["excerpt"].is_null());
    // The document's other keys are reported as missing editors.
    QVERIFY(log_since(log_start).contains(QStringLiteral("Attribute content_id does not exist")));
    // Filling the body while building did not rebuild the window's status bar.
    QCOMPARE(_window->status_bar_rebuilds, 0);
    QVERIFY(!workspace->prompt_configurator_widget->isVisible());
    // Removed so that later tests see only the default template.
    weekly.delete_();
}

void TestWorkspace::missing_template_opens_empty() {
    _content = new_content(QStringLiteral("article"), QStringLiteral("orphan"));
    Json change = Json::object();
    // Names a template that is not in storage.
    change["current_template"] = "deleted";
    _content->_write(change);
    const qint64 log_start = log_size();
    ContentGeneratorWidget* workspace = open();
    QVERIFY(log_since(log_start).contains(
        QStringLiteral("template deleted of content type article does not exist")));
    PromptWidget* prompts = workspace->current_prompt_widget();
    QVERIFY(prompts);
    // The current prompt editor holds no prompt text, for example none for the title.
    QVERIFY(prompts->prompt_text(QStringLiteral("title")).isEmpty());
    QCOMPARE(workspace->prompt_stacked_widgets->count(), 2);

    // Once the template exists again its prompts replace the empty ones, topic kept.
    prompts->topic->setPlainText(QStringLiteral("Kept topic"));
    // The template is now written under the missing name.
    TemplateManager restored(QStringLiteral("article/templates/deleted"));
    restored._write(article_template(QStringLiteral("deleted")));
    // Asks the stack to show its current page again, which rebuilds it from the restored template.
    workspace->prompt_stacked_widgets->_set_current_widget();
    // Flushes deleteLater calls, so the replaced page is really gone before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(workspace->current_prompt_widget()->prompt_text(QStringLiteral("title")),
             QStringLiteral("Title about {topic}"));
    // The topic typed into the empty page is carried over to the rebuilt one.
    QCOMPARE(workspace->current_prompt_widget()->topic->toPlainText(), QStringLiteral("Kept topic"));
    QCOMPARE(workspace->prompt_stacked_widgets->count(), 2);
    restored.delete_();
}

void TestWorkspace::switched_template_saves_its_topic() {
    TemplateManager weekly(QStringLiteral("article/templates/weekly"));
    weekly._write(article_template(QStringLiteral("weekly")));
    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Default topic"));
    // Changes the template through the session rather than through the widgets.
    workspace->session()->choose_template("weekly");
    QCOMPARE(workspace->current_prompt_widget(),
             workspace->prompt_stacked_widgets->prompt_widget(QStringLiteral("weekly")));
    // The topic belongs to the content: the new template's editor shows it.
    QCOMPARE(workspace->current_prompt_widget()->topic->toPlainText(), QStringLiteral("Default topic"));
    // The saved document records both the carried topic and the chosen template.
    QVERIFY(workspace->_save_content());
    QCOMPARE(_content->_read()["topic"], Json("Default topic"));
    QCOMPARE(_content->_read()["current_template"], Json("weekly"));
    weekly.delete_();
}

void TestWorkspace::save_writes_the_document_keys() {
    ContentGeneratorWidget* workspace = open();
    // A snapshot of the document as created, to compare against the keys the save must leave
    // alone.
    const Json created = _content->_read();
    // Non-ASCII text checks the round trip through the stored JSON.
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Été indien"));
    workspace->content_widget->set_element_text(QStringLiteral("title"), QStringLiteral("Un titre"));
    QVERIFY(workspace->_save_content());
    const Json stored = _content->_read();
    QCOMPARE(stored["title"], Json("Un titre"));
    // The body was never set, so it is saved as null.
    QVERIFY(stored["body"].is_null());
    QCOMPARE(stored["topic"], Json("Été indien"));
    QCOMPARE(stored["content_name"], Json("untitled"));
    // These keys belong to no editor; the save copies them unchanged.
    for (const char* key : {"current_template", "remote_id", "target_name", "target_conf", "content_type",
                            "content_id", "generate_image", "generate_title"})
        QCOMPARE(stored[key], created[key]);
    // Creation keys first, in their order; the saved ones after them.
    QCOMPARE(stored.begin().key(), std::string("generate_title"));
    // No pictures were ever stored, and the save adds no images key.
    QVERIFY(!stored.contains("images"));
}

void TestWorkspace::stored_values_the_editors_cannot_show_are_kept_data() {
    QTest::addColumn<QString>("element");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<QByteArray>("saved");
    // mood is a drop-down of the memo type. The number 7 cannot be one of its entries, yet the
    // save writes 7 back.
    QTest::newRow("number in a drop-down") << "mood" << QByteArray("7") << false << QByteArray("7");
    QTest::newRow("list in a drop-down")
        << "mood" << QByteArray("[\"calm\", \"busy\"]") << false << QByteArray("[\"calm\", \"busy\"]");
    // An empty string stays an empty string rather than becoming null.
    QTest::newRow("empty single line") << "title" << QByteArray("\"\"") << false << QByteArray("\"\"");
    // Only emptying the element on purpose turns the stored 7 into null.
    QTest::newRow("cleared by the user") << "mood" << QByteArray("7") << true << QByteArray("null");
}

// A save writes what the editors hold; a stored value that an editor could not
// show is not replaced by null, unless the user emptied the element.
void TestWorkspace::stored_values_the_editors_cannot_show_are_kept() {
    QFETCH(QString, element);
    QFETCH(QByteArray, stored);
    QFETCH(bool, cleared);
    QFETCH(QByteArray, saved);
    // A memo content is made and its document written before the workspace opens.
    _content = new_content(QStringLiteral("memo"), QStringLiteral("odd values"));
    Json change = Json::object();
    // The row's stored text is parsed as JSON, so "7" becomes a number and "\"\"" an empty string.
    change[to_std(element)] = Json::parse(stored.toStdString());
    // A second element with an ordinary value, to check that it survives the same save.
    change["summary"] = "A summary";
    _content->_write(change);
    ContentGeneratorWidget* workspace = open();
    if (cleared)
        workspace->content_widget->clear_element(element);
    QVERIFY(workspace->_save_content());
    const Json document = _content->_read();
    QCOMPARE(document[to_std(element)], Json::parse(saved.toStdString()));
    QCOMPARE(document["summary"], Json("A summary"));
}

void TestWorkspace::tag_options_are_those_of_the_last_full_run() {
    ContentGeneratorWidget* workspace = open();
    PromptConfiguratorWidget* options = _window->window_prompt_configurator();
    // Before any run there are none: only the prompt options reach the tags.
    Json params = workspace->publication().params;
    QVERIFY(!params.contains("seo"));
    // The language comes from the prompt options.
    QCOMPARE(params["language"], Json("French"));

    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Lighthouses"));
    // The template switches SEO on before the run.
    QVERIFY(options->seo->isChecked());
    QVERIFY(run_all(workspace));
    // The switches change after the run: the tags keep the run's.
    options->seo->setChecked(false);
    options->html->setChecked(true);
    params = workspace->publication().params;
    // The run's values, SEO on and HTML off, are kept although the switches now say the opposite.
    QCOMPARE(params["seo"], Json(true));
    QCOMPARE(params["html"], Json(false));
    // The style was not changed, so the run's value and the current one agree.
    QCOMPARE(params["style"], Json(to_std(options->style->currentText())));
}

void TestWorkspace::failed_save_is_reported() {
    // A folder where the document's file should be: nothing can be written there.
    _content = std::make_shared<ContentManager>(QStringLiteral("article/contents/blocked"));
    // A directory at the document's own path makes writing the file fail.
    QVERIFY(QDir().mkpath(_content->user_path));
    ContentGeneratorWidget* workspace = open();
    workspace->content_widget->set_element_text(QStringLiteral("title"), QStringLiteral("Unsaved"));
    QStringList seen;
    answer_messages({QMessageBox::Ok}, &seen);
    // _save_content returns false and reports the failure in a message box.
    QVERIFY(!workspace->_save_content());
    QTRY_COMPARE(seen.size(), 1);
    QVERIFY2(seen[0].startsWith(QStringLiteral("The content could not be saved: ")), qPrintable(seen[0]));
    // The folder is removed and the pointer reset here, so cleanup does not call delete_ on it.
    QDir(_content->user_path).removeRecursively();
    _content.reset();
}

void TestWorkspace::clear_empties_elements_and_keeps_pictures() {
    _content = new_content(QStringLiteral("article"), QStringLiteral("pictured"));
    Json entry = Json::object();
    entry["name"] = "a.png";
    entry["path"] = "/nonexistent/a.png";
    entry["activate"] = true;
    Json change = Json::object();
    change["images"] = Json::array({entry});
    change["title"] = "T";
    // image holds the image element's text; images is the list of pictures.
    change["image"] = "A description";
    _content->_write(change);
    ContentGeneratorWidget* workspace = open();
    // Clears every element of the workspace.
    workspace->_clear_content();
    for (const QString& element : ARTICLE_ELEMENTS)
        QVERIFY(workspace->content_widget->_placeholders[to_std(element)].is_null());
    // The image element's text editor is emptied too.
    QVERIFY(qobject_cast<ContentImage*>(workspace->content_widget->editor(QStringLiteral("image")))
                ->image_text->toPlainText()
                .isEmpty());
    // Nothing is written until the next save, which stores the nulls.
    QCOMPARE(_content->_read()["title"], Json("T"));
    QVERIFY(workspace->_save_content());
    QVERIFY(_content->_read()["title"].is_null());
    // The picture list survives both the clear and the save.
    QCOMPARE(_content->_read()["images"].size(), std::size_t(1));
}

void TestWorkspace::stored_pictures_are_shown_and_chosen() {
    // Lives until the end of the test, so the picture files exist while the workspace shows them.
    QTemporaryDir dir;
    _content = new_content(QStringLiteral("article"), QStringLiteral("pictured"));
    Json images = Json::array();
    for (int i = 0; i < 2; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.png").arg(i));
        // Real files, small and of one colour, so the image widget has something to load.
        QImage picture(30, 20, QImage::Format_RGB32);
        picture.fill(Qt::cyan);
        picture.save(path);
        Json entry = Json::object();
        entry["name"] = to_std(QStringLiteral("p%1.png").arg(i));
        entry["path"] = to_std(path);
        // Only the first picture is chosen at the start.
        entry["activate"] = i == 0;
        images.push_back(entry);
    }
    Json change = Json::object();
    change["images"] = images;
    _content->_write(change);
    ContentGeneratorWidget* workspace = open();
    auto* image = qobject_cast<ContentImage*>(workspace->content_widget->editor(QStringLiteral("image")));
    QVERIFY(image->image_widget);
    // The radio buttons are named after the picture file names.
    image->image_widget->findChild<QRadioButton*>(QStringLiteral("p1.png"))->click();
    // The choice is written at once, without a call to _save_content.
    const Json stored = _content->_read()["images"];
    QCOMPARE(stored[0]["activate"], Json(false));
    QCOMPARE(stored[1]["activate"], Json(true));

    // New pictures replace the grid; the first is chosen.
    GeneratedImage generated{QStringLiteral("new.png"), QStringLiteral("image/png"),
                             QByteArray("not really a picture").toBase64(), false};
    // The bytes are not a real picture, yet the call succeeds and the stored list drops the two
    // earlier entries.
    QVERIFY(workspace->session()->save_images({generated}));
    QCOMPARE(_content->_read()["images"].size(), std::size_t(1));
    QVERIFY(image->image_widget->findChild<QRadioButton*>(QStringLiteral("new.png")));
    image->image_widget->findChild<QRadioButton*>(QStringLiteral("new.png"))->click();
    // Clicking the new picture leaves it stored as the chosen one.
    QCOMPARE(_content->_read()["images"][0]["activate"], Json(true));
}

void TestWorkspace::export_cases_data() {
    QTest::addColumn<bool>("with_content");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("dialogs");
    // With no content, the warning comes before any file dialog.
    QTest::newRow("nothing to export") << false << ""
                                       << "" << QStringList{EXPORT_WARNING} << 0;
    // An empty answer to the directory dialog ends the export quietly after one dialog.
    QTest::newRow("directory cancelled") << true << ""
                                         << "" << QStringList{} << 1;
    // export_cases replaces "DIR" with the temporary directory. The empty file name then ends the
    // export after the second dialog.
    QTest::newRow("file name cancelled") << true << "DIR"
                                         << "" << QStringList{} << 2;
}

void TestWorkspace::export_cases() {
    QFETCH(bool, with_content);
    QFETCH(QString, directory);
    QFETCH(QString, file_name);
    QFETCH(QStringList, messages);
    QFETCH(int, dialogs);
    QTemporaryDir dir;
    ContentGeneratorWidget* workspace = open();
    if (with_content)
        workspace->content_widget->set_element_text(QStringLiteral("body"), QStringLiteral("text"));
    // Counts the file dialogs opened.
    int asked = 0;
    FileDialogs::set_test_answer([&](const QString&, const QString&) {
        ++asked;
        // The first dialog asks for the directory, the second for the file name. replace changes
        // the row's directory in place, which only matters on the first call.
        return asked == 1 ? directory.replace(QStringLiteral("DIR"), dir.path()) : file_name;
    });
    QStringList seen;
    // Only the warning row expects a message box; the other rows queue no answer.
    if (!messages.isEmpty())
        answer_messages({QMessageBox::Ok}, &seen);
    workspace->_export_content();
    QTRY_COMPARE(seen, messages);
    QCOMPARE(asked, dialogs);
    // No row may leave a file in the directory.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void TestWorkspace::export_writes_utf8_lines() {
    QTemporaryDir dir;
    ContentGeneratorWidget* workspace = open();
    workspace->content_widget->set_element_text(QStringLiteral("title"), QStringLiteral("Café"));
    workspace->content_widget->set_element_text(QStringLiteral("body"), QStringLiteral("Line one"));
    QStringList captions;
    FileDialogs::set_test_answer([&](const QString& caption, const QString& suggested) {
        captions << caption;
        // The second dialog is offered the chosen directory as its suggestion, and the answer adds
        // the name notes.txt to it.
        return captions.size() == 1 ? dir.path() : suggested + QStringLiteral("/notes.txt");
    });
    QStringList seen;
    answer_messages({QMessageBox::Ok}, &seen);
    workspace->_export_content();
    QCOMPARE(captions, (QStringList{QStringLiteral("Select a directory to save the file"),
                                    QStringLiteral("Save file as")}));
    // The path answered in the second dialog.
    const QString chosen = dir.path() + QStringLiteral("/notes.txt");
    // The export appends ".txt" to the answered name, so the answer notes.txt becomes the file
    // notes.txt.txt.
    QTRY_COMPARE(seen, QStringList{QStringLiteral("file %1.txt saved in %2").arg(chosen, dir.path())});
    QFile file(chosen + QStringLiteral(".txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // One "name: value" line per element, in layout order; elements without a value still get
    // their line, ending after ": ".
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QStringLiteral("title: Café\nbody: Line one\nexcerpt: \nimage: \nkeywords: \ntags: \n"));
}

void TestWorkspace::export_write_failure_is_reported() {
    QTemporaryDir dir;
    ContentGeneratorWidget* workspace = open();
    workspace->content_widget->set_element_text(QStringLiteral("title"), QStringLiteral("T"));
    // The gone subdirectory does not exist, so the file cannot be created there.
    const QString missing = dir.path() + QStringLiteral("/gone/notes");
    FileDialogs::set_test_answer([&](const QString& caption, const QString&) {
        // The directory dialog's caption begins with "Select"; every other dialog gets the missing
        // path.
        return caption.startsWith("Select") ? dir.path() : missing;
    });
    QStringList seen;
    answer_messages({QMessageBox::Ok}, &seen);
    const qint64 log_start = log_size();
    workspace->_export_content();
    QTRY_COMPARE(seen,
                 QStringList{QStringLiteral("unuable to save file %1.txt in %2").arg(missing, dir.path())});
    // The failure is also written to the log at ERROR level.
    QVERIFY(log_since(log_start).contains(QStringLiteral(" - ERROR - Cant save file with this error : ")));
}

void TestWorkspace::publish_without_content_or_target_warns() {
    ContentGeneratorWidget* workspace = open();
    QStringList seen;
    answer_messages({QMessageBox::Ok}, &seen);
    // A new content with no target set.
    workspace->_publish_content();
    QTRY_COMPARE(
        seen, QStringList{QStringLiteral("To successfully publish content, please ensure that you have "
                                         "created the content and selected a specific target or audience.")});
}

void TestWorkspace::every_control_has_an_accessible_name() {
    for (const QString& type : {QStringLiteral("article"), QStringLiteral("memo")}) {
        // Reset first, so open() does not reuse the previous type's content.
        _content.reset();
        _content = new_content(type, QStringLiteral("named"));
        ContentGeneratorWidget* workspace = open(type);
        // Lets pending layout and show events run, so isVisibleTo below reflects the built
        // workspace.
        QApplication::processEvents();
        const auto controls = workspace->findChildren<QWidget*>();
        for (QWidget* control : controls) {
            // Only controls a user types into or clicks must carry a name.
            const bool typed_or_clicked =
                qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
                qobject_cast<QComboBox*>(control) || qobject_cast<QTextEdit*>(control) ||
                qobject_cast<QPlainTextEdit*>(control);
            // The line inside an editable drop-down is named through the drop-down.
            const bool inside_combo = qobject_cast<QComboBox*>(control->parentWidget());
            // Hidden controls are skipped.
            if (!typed_or_clicked || inside_combo || !control->isVisibleTo(workspace))
                continue;
            // A failure names the type, object name and class of the unnamed control.
            QVERIFY2(!control->accessibleName().isEmpty(),
                     qPrintable(type + QLatin1Char(' ') + control->objectName() + QLatin1Char(' ') +
                                QString::fromLatin1(control->metaObject()->className())));
        }
        // The workspace and content are removed for each type, and _content is reset after the
        // loop, so cleanup deletes nothing twice.
        delete workspace;
        _content->delete_();
    }
    _content.reset();
}

void TestWorkspace::quote_and_cap_questions_decide_what_is_sent_data() {
    QTest::addColumn<bool>("quoted");
    QTest::addColumn<bool>("quote_answer");
    QTest::addColumn<bool>("capped");
    QTest::addColumn<int>("cap_answer"); // a QMessageBox::StandardButton
    QTest::addColumn<int>("completions");
    // The columns are: whether a quote shows, the quote answer, whether a budget is set, the
    // answer to the budget question, and the completions expected.
    QTest::newRow("quote cancelled") << true << false << false << 0 << 0;
    QTest::newRow("quote accepted") << true << true << false << 0 << 6;
    // Abort sends nothing. YesToAll goes on without changing the budget. Yes raises the budget to
    // the amount given in the budget question.
    QTest::newRow("over the cap: stop") << false << false << true << int(QMessageBox::Abort) << 0;
    QTest::newRow("over the cap: go on once") << false << false << true << int(QMessageBox::YesToAll) << 6;
    QTest::newRow("over the cap: raise it") << false << false << true << int(QMessageBox::Yes) << 6;
}

// Generate shows the quote first and sends nothing until it is accepted; a
// request that could pass the monthly budget is not sent until the user says.
void TestWorkspace::quote_and_cap_questions_decide_what_is_sent() {
    QFETCH(bool, quoted);
    QFETCH(bool, quote_answer);
    QFETCH(bool, capped);
    QFETCH(int, cap_answer);
    QFETCH(int, completions);
    {
        // In its own block, so the ledger is closed before the run reads the usage.
        OrloDB ledger;
        // Emptied so this month's spending is exactly the one row below: $0.0015.
        ledger._truncate_table(QStringLiteral("usage_table"));
        Json row = Json::object();
        row["tokens"] = 10;
        row["type"] = "text";
        row["price"] = 0.0015;
        row["timestamp"] = to_std(OrloDB::usage_timestamp());
        QVERIFY(ledger.insert_in_table(QStringLiteral("usage_table"), row));
    }
    Json settings = Json::object();
    settings["openaikey"] = "sk-test-workspace";
    // "0" in the rows where the quote must show and "1000" where it must not; the test expects the
    // quote dialog in exactly the quoted rows.
    settings["quote below"] = quoted ? "0" : "1000";
    if (capped)
        settings["monthly budget"] = "0.002";
    create_file(QStringLiteral("settings.json"), settings);
    if (quoted)
        QuoteDialog::queue_test_answer(quote_answer);
    if (capped)
        ContentMessageBox::queue_test_answer(QMessageBox::StandardButton(cap_answer));
    // Only the raise-it row answers Yes; its budget question is given 50.
    if (cap_answer == QMessageBox::Yes)
        BudgetQuestion::queue_test_amount(50.0);

    ContentGeneratorWidget* workspace = open();
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Glaciers"));
    // The run ends even when nothing is sent, so run_all returns true in every row.
    QVERIFY(run_all(workspace));
    QCOMPARE(int(completion_count()), completions);

    const std::vector<CostQuote> quotes = QuoteDialog::take_test_shown();
    QCOMPARE(quotes.size(), std::size_t(quoted ? 1 : 0));
    if (quoted) {
        QStringList elements;
        for (const CostQuote::Line& line : quotes.front().lines())
            elements << line.element;
        // The first lines are the article elements in layout order; mid allows more lines after
        // them.
        QCOMPARE(elements.mid(0, ARTICLE_ELEMENTS.size()), ARTICLE_ELEMENTS);
        QCOMPARE(QuoteDialog::source_text(quotes.front().lines().front()), QStringLiteral("estimated"));
        // What the user would have seen: a row per line, the totals, named buttons.
        QuoteDialog shown(workspace, quotes.front());
        QCOMPARE(shown.table->rowCount(), int(quotes.front().lines().size()));
        QCOMPARE(shown.table->item(0, 0)->text(), ARTICLE_ELEMENTS.front());
        // Column 3 holds each line's worst-case cost, formatted with SpendingCap::dollars.
        QCOMPARE(shown.table->item(0, 3)->text(), SpendingCap::dollars(quotes.front().lines().front().worst));
        QVERIFY(shown.findChild<QLabel*>(QStringLiteral("quote_totals"))
                    ->text()
                    .contains(SpendingCap::dollars(quotes.front().worst())));
        for (QAbstractButton* button : shown.findChildren<QAbstractButton*>())
            QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->text()));
    }
    const auto boxes = ContentMessageBox::take_test_shown();
    if (capped) {
        QVERIFY(!boxes.empty());
        const QString text = boxes.front().text;
        // The budget and the spending appear with four decimals.
        QVERIFY2(text.contains(QStringLiteral("monthly budget of $0.0020")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("$0.0015 spent this month")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("may cost up to $")), qPrintable(text));
        // The three buttons match the three capped rows: raise the budget, go on once, stop.
        QCOMPARE(boxes.front().buttons, QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::Abort);
        // Asked once a run: going on covers its later requests.
        QCOMPARE(
            std::count_if(boxes.begin(), boxes.end(),
                          [](const auto& box) { return box.text.contains(QStringLiteral("budget of")); }),
            1);
        // Only Yes changes the stored budget; Abort and YesToAll leave it at 0.002.
        QCOMPARE(Settings::load().budget(Settings::MONTHLY_BUDGET),
                 std::optional<double>(cap_answer == QMessageBox::Yes ? 50.0 : 0.002));
    }
    // settings.json was replaced above; store_key is called again, as in initTestCase, so later
    // tests find the key.
    store_key();
}

// Creates the application the widgets need and runs the slots. The .moc include after it is
// required because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestWorkspace)
#include "test_workspace.moc"
