// The bulk window's run against the fake OpenAI service: topics written to
// the end and kept in the database as they go, and a queue cut off in the
// middle taken up again at the next start without paying twice for what was
// written.
#include "bulk/BulkArticle.h"
#include "config/TestResourceRoot.h"
#include "core/Json.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "fakes/FakeWordpressServer.h"
#include "gui/bulk/BulkRunControls.h"
#include "gui/bulk/BulkWindow.h"
#include "gui/common/ContentMessageBox.h"
#include "storage/TargetManager.h"
#include "support/TestEnvironment.h"
#include "usage/UsageFixture.h"
#include "workspace/BulkCsvImport.h"
#include "workspace/BulkQueueModel.h"
#include "workspace/BulkQueueStore.h"
#include "workspace/BulkRun.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>
#include <atomic>
#include <memory>

namespace {
// Bound for the waits that cover a whole run or the storing of its queue; QTRY's default timeout
// is five seconds.
const int RUN_TIMEOUT_MS = 30000;

// Topics pasted one a line, as the paste dialog adds them, for the target given.
void paste(BulkWindow& window, const QString& topics, const QString& target = {}) {
    // The choices offer one content type, "article", with its one template, "default", which
    // initTestCase ships. A target is offered and made the default only when one is given, so an
    // empty target leaves the rows without one.
    BulkImportChoices choices;
    choices.content_types = {QStringLiteral("article")};
    choices.templates.insert(QStringLiteral("article"), {QStringLiteral("default")});
    choices.default_content_type = QStringLiteral("article");
    choices.default_template = QStringLiteral("default");
    if (!target.isEmpty()) {
        choices.targets = {target};
        choices.default_target = target;
    }
    // Rows go straight into the model, as the paste dialog would add them, without opening that
    // dialog.
    window.model()->append_rows(BulkCsvImport::from_lines(topics, choices));
}

// False for an empty model, so a wait on it cannot pass before any row exists.
bool all_written(const BulkWindow& window) {
    const auto& rows = window.model()->rows();
    return !rows.empty() && std::all_of(rows.begin(), rows.end(), [](const BulkRow& row) {
        return row.state == BulkRow::State::Written;
    });
}
} // namespace

// Each test drives a real BulkWindow against two fake servers that are started once for the whole
// case; the OpenAI one is reset and given its reply handler before every test.
class TestBulkRunControls : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void pasted_topics_are_written_and_kept();
    void a_queue_cut_off_resumes_without_paying_twice();
    void spread_is_counted_in_the_site_time_zone_data();
    void spread_is_counted_in_the_site_time_zone();

  private:
    // Counts every completion request the fake server has seen since its last reset, so a request
    // sent again counts twice.
    int completions() const;
    int sent_for(const QString& element, const QString& topic) const;

    std::unique_ptr<TestResourceRoot> _resources;
    std::unique_ptr<FakeOpenAiServer> _server;
    std::unique_ptr<FakeWordpressServer> _site;
    // Shared with the reply handler registered in init, which reads it at each request, so a test
    // can slow the replies or speed them up while a run is going.
    std::shared_ptr<std::atomic_int> _delay_ms = std::make_shared<std::atomic_int>(0);
};

void TestBulkRunControls::initTestCase() {
    TestEnvironment::require_scratch_home();
    _resources = std::make_unique<TestResourceRoot>(bulk_article::CONTENT_YAML);
    _resources->ship_template(QStringLiteral("article"), QStringLiteral("default"),
                              bulk_article::default_template());
    _server = std::make_unique<FakeOpenAiServer>();
    // Each fake server must be listening before anything else; QVERIFY2 stops the whole case with
    // that server's error otherwise.
    QVERIFY2(_server->is_running(), _server->error().c_str());
    _site = std::make_unique<FakeWordpressServer>();
    QVERIFY2(_site->is_running(), _site->error().c_str());
    Json target = _site->target();
    target["name"] = "My Site";
    // Stored under the name "My Site", the target that the spread test's first data row pastes its
    // topics for.
    QVERIFY(TargetManager(QStringLiteral("article/targets/wordpress/My Site"))._write(target));
}

void TestBulkRunControls::init() {
    // Before each test the settings are rewritten with an OpenAI key, and usages, queued message
    // box answers and the server's recorded requests are cleared, so counts and answers start from
    // nothing.
    Json settings = Json::object();
    settings["openaikey"] = "sk-test-bulk";
    create_file(QStringLiteral("settings.json"), settings);
    usage_fixture::clear_usages();
    ContentMessageBox::clear_test_answers();
    _server->reset();
    *_delay_ms = 0;
    // The handler captures its own copy of the shared pointer rather than the test object, and
    // reads the delay at each request, so a change made mid-run applies to the next reply.
    auto delay = _delay_ms;
    _server->on("POST", "/v1/chat/completions", [delay](const FakeOpenAiServer::Request& request) {
        // Each reply echoes the prompt after "written for ", so written text shows which prompt
        // produced it.
        auto reply = FakeOpenAiServer::chat_reply("written for " + request.prompt(), 20, 30);
        reply.delay = std::chrono::milliseconds(delay->load());
        return reply;
    });
}

// Written contents are removed and every queue still unfinished is set to Cancelled, so the next
// test's resume offer and its check for unfinished queues see only the queues that test makes.
void TestBulkRunControls::cleanup() {
    QDir(USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/contents")).removeRecursively();
    BulkQueueStore store;
    for (const BulkQueue& queue : store.unfinished_queues())
        store.set_queue_state(queue.id, BulkQueue::State::Cancelled);
    ContentMessageBox::clear_test_answers();
}

int TestBulkRunControls::completions() const {
    int count = 0;
    for (const auto& request : _server->requests())
        count += request.is_completion() ? 1 : 0;
    return count;
}

// Requests for an element of a topic; each prompt names its element by its first words.
int TestBulkRunControls::sent_for(const QString& element, const QString& topic) const {
    // A prompt containing "excerpt for" counts as an excerpt, one containing "body for" as a body,
    // and any other as a title. The topic is matched as a lowercased substring, so a completion
    // whose prompt starts "Excerpt for Alpha" counts for ("excerpt", "Alpha") and also for a topic
    // "alph".
    int count = 0;
    for (const auto& request : _server->requests()) {
        const QString prompt = QString::fromStdString(request.prompt()).toLower();
        const QString asked = prompt.contains(QLatin1String("excerpt for")) ? QStringLiteral("excerpt")
                              : prompt.contains(QLatin1String("body for"))  ? QStringLiteral("body")
                                                                            : QStringLiteral("title");
        count += request.is_completion() && asked == element && prompt.contains(topic.toLower()) ? 1 : 0;
    }
    return count;
}

void TestBulkRunControls::pasted_topics_are_written_and_kept() {
    BulkWindow window;
    // The blank line is dropped and the spaces around Bravo are trimmed, which leaves three rows
    // with Bravo second.
    paste(window, QStringLiteral("Alpha\n\n  Bravo  \nCharlie\n"));
    QCOMPARE(window.model()->rowCount(), 3);
    QCOMPARE(window.model()->row_at(1).topic, QStringLiteral("Bravo"));
    QCOMPARE(window.model()->row_at(0).content_type, QStringLiteral("article"));
    QCOMPARE(window.model()->row_at(0).template_name, QStringLiteral("default"));

    // The one answer queued is taken by the cost question that start shows before anything is
    // sent.
    ContentMessageBox::queue_test_answer(QMessageBox::Yes); // the quote
    window.run_controls()->start();
    // The rows can all be marked written before the run itself stops, so the test waits for both
    // before it reads what was shown and sent.
    QTRY_VERIFY_WITH_TIMEOUT(all_written(window), RUN_TIMEOUT_MS);
    QTRY_VERIFY(!window.run_controls()->run()->is_running());
    const std::vector<ContentMessageBox::Shown> shown = ContentMessageBox::take_test_shown();
    QCOMPARE(shown.size(), size_t(1));
    QVERIFY2(shown.front().text.contains(QLatin1String("Writing these 3 topics will likely cost $")),
             qPrintable(shown.front().text));
    // Nine completions for three topics, with nothing sent twice.
    QCOMPARE(completions(), 9);

    // Kept as it went: the stored rows are written, and nothing is offered for
    // resuming.
    BulkQueueStore store;
    for (const BulkRow& row : store.rows(window.run_controls()->queue_id()))
        QCOMPARE(row.state, BulkRow::State::Written);
    QVERIFY(store.unfinished_queues().empty());
    // The status label is found by its object name; its text must say that the run ended.
    QVERIFY(
        window.findChild<QLabel*>(QStringLiteral("bulk status"))->text().contains(QLatin1String("ended")));
}

// Replies are slowed to 150 ms for the first run, so the cut can fall while a request is still
// unanswered.
void TestBulkRunControls::a_queue_cut_off_resumes_without_paying_twice() {
    *_delay_ms = 150;
    qint64 queue = 0;
    {
        BulkWindow window;
        paste(window, QStringLiteral("Alpha\nBravo\nCharlie"));
        // Set to 1 before start; the check below that allows only 9 or 10 completions relies on at
        // most one request being unanswered at the cut.
        window.findChild<QSpinBox*>(QStringLiteral("written at once"))->setValue(1);
        ContentMessageBox::queue_test_answer(QMessageBox::Yes);
        window.run_controls()->start();
        // Cut off once the first topic has its title and body: the window and its
        // run go, as in a kill.
        QTRY_VERIFY_WITH_TIMEOUT(window.model()->row_at(0).done_elements.size() >= 2, RUN_TIMEOUT_MS);
        // The id is read before the scope ends, because the window and its run are destroyed
        // there.
        queue = window.run_controls()->queue_id();
    }
    const int paid_before = completions();
    // At least Alpha's title and body were paid for before the cut.
    QVERIFY(paid_before >= 2);
    *_delay_ms = 0;
    // With replies instant again for the resumed run, the record of boxes the first run showed is
    // discarded.
    ContentMessageBox::take_test_shown();

    BulkWindow resumed;
    // A Yes is queued for the message box the resume goes through.
    ContentMessageBox::queue_test_answer(QMessageBox::Yes);
    qint64 offered = 0;
    // The callback records the id it is offered and resumes that queue in the new window;
    // QTRY_COMPARE waits until it has been called with the queue cut off above.
    BulkRunControls::offer_resume(&resumed, [&offered, &resumed](qint64 id) {
        offered = id;
        resumed.run_controls()->resume_queue(id);
    });
    QTRY_COMPARE(offered, queue);
    QTRY_VERIFY_WITH_TIMEOUT(all_written(resumed), RUN_TIMEOUT_MS);
    QTRY_VERIFY(!resumed.run_controls()->run()->is_running());
    // What was written before the cut is never asked for again; only a request
    // still in flight at the cut (its answer never came) is sent once more.
    QCOMPARE(sent_for(QStringLiteral("title"), QStringLiteral("Alpha")), 1);
    QCOMPARE(sent_for(QStringLiteral("body"), QStringLiteral("Alpha")), 1);
    // Nine when nothing was in flight at the cut; ten when one request had been sent but its
    // answer never came, so it went once more on resume.
    QVERIFY2(completions() == 9 || completions() == 10, qPrintable(QString::number(completions())));
    // The resumed queue has ended too.
    QVERIFY(BulkQueueStore().unfinished_queues().empty());
}

// Pasting for "My Site" takes the zone the fake site reports; pasting with no target leaves no
// site to ask, so the plan falls back to this machine's zone.
void TestBulkRunControls::spread_is_counted_in_the_site_time_zone_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("said"); // in the question before the quote
    QTest::addColumn<QString>("zone"); // of the stored plan
    QTest::newRow("the site's zone")
        << "My Site"
        << "The posts will be scheduled from 2030-01-10 09:00 to 2030-01-11 09:00, site time."
        << "America/New_York";
    QTest::newRow("no site to ask")
        << ""
        << "The site's time zone could not be read because the first topic has no "
           "target, so the dates are in this computer's time zone"
        << QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

// Three topics spread two a day from 10 January 2030 at 09:00: the dates are
// the site's, and the stored queue keeps the zone they were counted in.
void TestBulkRunControls::spread_is_counted_in_the_site_time_zone() {
    // Each data row gives the target pasted for, the start of the expected question, and the zone
    // id the stored plan must keep.
    QFETCH(QString, target);
    QFETCH(QString, said);
    QFETCH(QString, zone);
    // The fake site reports New York, five hours behind UTC; only the "My Site" row reaches it.
    _site->set_time_zone("America/New_York", -5);
    BulkWindow window;
    paste(window, QStringLiteral("Alpha\nBravo\nCharlie"), target);
    auto* mode = window.findChild<QComboBox*>(QStringLiteral("publish mode"));
    // The mode box is set to the item whose data is the Spread mode's integer value, not chosen by
    // its text or position.
    mode->setCurrentIndex(mode->findData(int(PublishingPlan::Mode::Spread)));
    window.findChild<QDateEdit*>(QStringLiteral("spread start date"))->setDate(QDate(2030, 1, 10));
    window.findChild<QSpinBox*>(QStringLiteral("spread per day"))->setValue(2);

    ContentMessageBox::queue_test_answer(QMessageBox::Yes);
    window.run_controls()->start();
    // The wait ends once the run has a queue id; only then are the shown box and the stored plan
    // read.
    QTRY_VERIFY_WITH_TIMEOUT(window.run_controls()->queue_id() != 0, RUN_TIMEOUT_MS);
    const std::vector<ContentMessageBox::Shown> shown = ContentMessageBox::take_test_shown();
    QCOMPARE(shown.size(), size_t(1));
    // Three topics at two a day from 10 January at 09:00 give 09:00 and 10:00 on the 10th and
    // 09:00 on the 11th, so the span said runs from 2030-01-10 09:00 to 2030-01-11 09:00.
    QVERIFY2(shown.front().text.startsWith(said), qPrintable(shown.front().text));
    const std::optional<BulkQueue> stored = BulkQueueStore().queue(window.run_controls()->queue_id());
    QVERIFY(stored);
    QCOMPARE(stored->options.plan.mode(), PublishingPlan::Mode::Spread);
    // The stored plan keeps the zone's id, which is compared with the data row's zone.
    QCOMPARE(QString::fromUtf8(stored->options.plan.site_zone().id()), zone);
    // The run is left to stop before the window is destroyed at the end of the test.
    QTRY_VERIFY_WITH_TIMEOUT(!window.run_controls()->run()->is_running(), RUN_TIMEOUT_MS);
}

QTEST_MAIN(TestBulkRunControls)
#include "test_bulk_run_controls.moc"
