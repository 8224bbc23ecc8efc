// A bulk queue written against the fake OpenAI service, with no widget: rows
// several at a time, failures retried without paying twice, rows resumed
// from what they had written, pause, cancel and the spending cap.
#include "bulk/BulkArticle.h"
#include "config/TestResourceRoot.h"
#include "core/Json.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/SpendingCap.h"
#include "storage/ContentManager.h"
#include "support/TestEnvironment.h"
#include "usage/UsageFixture.h"
#include "workspace/BulkRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFloat16> // complete for QCOMPARE on Json values
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <memory>

namespace QTest {
// Lets QCOMPARE print both Json values as dumped text when they differ; QTest frees the returned
// string with delete[], which is why it is copied with qstrdup.
template <> inline char* toString(const Json& value) {
    return qstrdup(value.dump().c_str());
}
} // namespace QTest

namespace {
using bulk_article::asked_for;
using bulk_article::document_of;
using bulk_article::ELEMENTS;
using bulk_article::rows_of;
using bulk_article::TOPICS;
using bulk_article::written;
// The longest any single wait in these tests may take before it counts as a failure.
const int RUN_TIMEOUT_MS = 30000;

} // namespace

// Drives a BulkRun straight against the fake server: init installs a completion handler that
// answers each prompt with the text `written` gives for its element and topic, and the helpers
// count the requests the fake received. Each test builds its own rows, runs the queue and checks
// row states, stored documents and request counts.
class TestBulkRun : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    // Runs before every test: it writes fresh settings, clears recorded usage and resets the fake,
    // so counts never carry over from one test to the next.
    void init();
    // Deletes every stored article content after each test, so a topic name never finds a content
    // left by an earlier test.
    void cleanup();

    void queue_is_written_so_many_at_a_time_data();
    void queue_is_written_so_many_at_a_time();
    void failed_row_is_retried_alone_without_paying_twice();
    void resumed_row_sends_only_what_is_missing_data();
    void resumed_row_sends_only_what_is_missing();
    void row_that_cannot_be_written_fails_with_its_reason_data();
    void row_that_cannot_be_written_fails_with_its_reason();
    void pause_stops_new_steps_and_resume_finishes();
    void cancel_ends_the_requests_in_flight();
    void monthly_cap_pauses_the_queue_until_resumed();
    void quote_counts_only_what_is_left();

  private:
    // Replaces the whole settings file with these values plus the key, so a setting left out here
    // goes back to its default.
    static void set_settings(const Json& values);
    // The completion requests the fake got for an element of a topic.
    int sent(const QString& element, const QString& topic) const;
    // Counts every completion request the fake received, whatever its element or topic.
    int completions() const;
    // Starts the run and reports whether it finished within RUN_TIMEOUT_MS.
    bool run_to_end(BulkRun& run) const;

    std::unique_ptr<TestResourceRoot> _resources;
    std::unique_ptr<FakeOpenAiServer> _server;
    // Shared with the handler installed in init, so a test can change the reply delay after the
    // handler exists; the handler reads it afresh for each request.
    std::shared_ptr<std::atomic_int> _delay_ms = std::make_shared<std::atomic_int>(0);
};

void TestBulkRun::initTestCase() {
    TestEnvironment::require_scratch_home();
    _resources = std::make_unique<TestResourceRoot>(bulk_article::CONTENT_YAML);
    _resources->ship_template(QStringLiteral("article"), QStringLiteral("default"),
                              bulk_article::default_template());
    _server = std::make_unique<FakeOpenAiServer>();
    // Every test needs the fake service, so the whole case stops here if it failed to start.
    QVERIFY2(_server->is_running(), _server->error().c_str());
}

void TestBulkRun::init() {
    set_settings(Json::object());
    usage_fixture::clear_usages();
    _server->reset();
    *_delay_ms = 0;
    auto delay = _delay_ms;
    // The handler works out the element and topic from the prompt, so each reply can be checked
    // later against `written` for the same pair.
    _server->on("POST", "/v1/chat/completions", [delay](const FakeOpenAiServer::Request& request) {
        const auto [element, topic] = asked_for(request.prompt());
        auto reply = FakeOpenAiServer::chat_reply(written(element, topic).toStdString(), 20, 30);
        reply.delay = std::chrono::milliseconds(delay->load());
        return reply;
    });
}

void TestBulkRun::cleanup() {
    QDir(USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/contents")).removeRecursively();
}

void TestBulkRun::set_settings(const Json& values) {
    // The settings are taken by value, so the key is added to a copy and the caller's Json stays
    // as it was.
    Json settings = values;
    settings["openaikey"] = "sk-test-bulk";
    create_file(QStringLiteral("settings.json"), settings);
}

int TestBulkRun::sent(const QString& element, const QString& topic) const {
    int count = 0;
    for (const auto& request : _server->requests()) {
        // Counts only completion requests whose prompt decodes to exactly this element and topic
        // pair.
        if (request.is_completion() && asked_for(request.prompt()) == std::make_pair(element, topic))
            ++count;
    }
    return count;
}

int TestBulkRun::completions() const {
    int count = 0;
    for (const auto& request : _server->requests())
        count += request.is_completion() ? 1 : 0;
    return count;
}

bool TestBulkRun::run_to_end(BulkRun& run) const {
    // The spy is made before start, so a finished signal sent during start itself, for example
    // when every row fails at once, is already counted; the count check then skips the wait.
    QSignalSpy finished(&run, &BulkRun::finished);
    run.start();
    return finished.count() > 0 || finished.wait(RUN_TIMEOUT_MS);
}

void TestBulkRun::queue_is_written_so_many_at_a_time_data() {
    // A concurrency of 0 leaves Options untouched, and the second row shows that the default then
    // allows two requests at a time.
    QTest::addColumn<int>("concurrency"); // 0: the default
    QTest::addColumn<int>("in_flight");   // the most requests at once
    QTest::newRow("one at a time") << 1 << 1;
    QTest::newRow("default: two at a time") << 0 << 2;
    QTest::newRow("three at a time") << 3 << 3;
}

// Every row is written to its end, never more rows at once than asked; each
// content holds its own elements, each element sent once; progress and cost
// add up.
void TestBulkRun::queue_is_written_so_many_at_a_time() {
    QFETCH(int, concurrency);
    QFETCH(int, in_flight);
    *_delay_ms = 40;
    BulkRun::Options options;
    if (concurrency > 0)
        options.concurrency = concurrency;
    BulkRun run(rows_of(10), options);
    QSignalSpy progress(&run, &BulkRun::progress);
    QSignalSpy cost(&run, &BulkRun::cost);
    QHash<QString, BulkRow> last_told;
    connect(&run, &BulkRun::row_changed, this,
            [&last_told](const BulkRow& row) { last_told[row.topic] = row; });
    QVERIFY(run_to_end(run));

    QCOMPARE(_server->max_in_flight(), in_flight);
    // Ten rows of three elements each: 10 × 3 = 30 completion requests, so no element was sent
    // twice.
    QCOMPARE(completions(), 30);
    for (const BulkRow& row : run.rows()) {
        QCOMPARE(row.state, BulkRow::State::Written);
        // The last row_changed signal for each topic must already report Written, not just the
        // final contents of rows().
        QCOMPARE(last_told[row.topic].state, BulkRow::State::Written);
        QCOMPARE(row.content_name, row.topic);
        QCOMPARE(row.done_elements, ELEMENTS);
        QCOMPARE(row.element_count, 3);
        QVERIFY(row.cost > 0.0);
        const Json document = document_of(row.content_name);
        QCOMPARE(document["topic"], Json(to_std(row.topic)));
        QCOMPARE(document["current_template"], Json("default"));
        for (const QString& element : ELEMENTS) {
            QCOMPARE(sent(element, row.topic), 1);
            QCOMPARE(document[to_std(element)], Json(to_std(written(element, row.topic))));
        }
    }
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toInt(), 10);
    QCOMPARE(progress.last().at(1).toInt(), 10);
    QCOMPARE(progress.last().at(2).toInt(), 0);
    // One cost signal per completion, so 30, and the last one carries the running total that
    // cost_so_far returns.
    QCOMPARE(cost.size(), 30);
    QVERIFY(qFuzzyCompare(cost.last().first().toDouble(), run.cost_so_far()));
    QVERIFY(!run.is_running());
}

// Charlie's body is refused: the row fails with its title kept, the others are
// written. Once the service takes it again, a retry of Charlie (and of a row
// already written, which is left alone) sends Charlie's body and excerpt only.
void TestBulkRun::failed_row_is_retried_alone_without_paying_twice() {
    // The assertions below expect Charlie's title to pass and its body to be refused, so the row
    // stops before its excerpt is ever asked for.
    _server->refuse_prompts_containing("title of Charlie",
                                       FakeOpenAiServer::error_reply(400, "This prompt is refused."));
    BulkRun run(rows_of(4), {});
    QVERIFY(run_to_end(run));
    const BulkRow& charlie = run.rows()[2];
    QCOMPARE(charlie.state, BulkRow::State::Failed);
    QVERIFY(!charlie.error.isEmpty());
    // The title written before the failure is kept as done, so the retry does not pay for it
    // again.
    QCOMPARE(charlie.done_elements, QStringList{QStringLiteral("title")});
    for (int i : {0, 1, 3})
        QCOMPARE(run.rows()[std::size_t(i)].state, BulkRow::State::Written);
    QCOMPARE(sent(QStringLiteral("title"), QStringLiteral("Charlie")), 1);
    QCOMPARE(sent(QStringLiteral("body"), QStringLiteral("Charlie")), 1);
    QCOMPARE(sent(QStringLiteral("excerpt"), QStringLiteral("Charlie")), 0);

    _server->refuse_prompts_containing("", {});
    // From here the service accepts Charlie's prompts again; the spy is made before retry so a
    // finish emitted during the call still counts.
    QSignalSpy finished(&run, &BulkRun::finished);
    run.retry({1, 3});
    QVERIFY(finished.wait(RUN_TIMEOUT_MS));
    QCOMPARE(charlie.state, BulkRow::State::Written);
    QVERIFY(charlie.error.isEmpty());
    QCOMPARE(sent(QStringLiteral("title"), QStringLiteral("Charlie")), 1);
    // Body goes from 1 to 2, once refused and once accepted, while the title stays at 1 and the
    // excerpt is sent for the first time.
    QCOMPARE(sent(QStringLiteral("body"), QStringLiteral("Charlie")), 2);
    QCOMPARE(sent(QStringLiteral("excerpt"), QStringLiteral("Charlie")), 1);
    for (const QString& element : ELEMENTS)
        QCOMPARE(sent(element, QStringLiteral("Alpha")), 1);
    const Json document = document_of(QStringLiteral("Charlie"));
    for (const QString& element : ELEMENTS)
        QCOMPARE(document[to_std(element)], Json(to_std(written(element, QStringLiteral("Charlie")))));
}

void TestBulkRun::resumed_row_sends_only_what_is_missing_data() {
    QTest::addColumn<QStringList>("done");
    QTest::addColumn<int>("state"); // as the row was stored
    // The stored state is passed as an int and cast back in the test; a row stored while Writing
    // must be taken up just like a Waiting one.
    QTest::newRow("content created, nothing written") << QStringList() << int(BulkRow::State::Waiting);
    QTest::newRow("title written") << QStringList{QStringLiteral("title")} << int(BulkRow::State::Waiting);
    QTest::newRow("two written, stored while writing")
        << QStringList{QStringLiteral("title"), QStringLiteral("body")} << int(BulkRow::State::Writing);
    QTest::newRow("all written") << ELEMENTS << int(BulkRow::State::Waiting);
}

// The content a former run left is taken up: the elements it wrote are kept
// and feed the prompts of the others, and are never sent again.
void TestBulkRun::resumed_row_sends_only_what_is_missing() {
    QFETCH(QStringList, done);
    QFETCH(int, state);
    const QString topic = QStringLiteral("Echo");
    ContentManager content(QStringLiteral("article/contents/Echo"));
    QVERIFY(content._write(Json::object(), ELEMENTS));
    Json values = Json::object();
    values["topic"] = to_std(topic);
    for (const QString& element : done)
        values[to_std(element)] = to_std(QStringLiteral("stored %1 of Echo").arg(element));
    QVERIFY(content._write(values));

    BulkRow row = rows_of(5)[4];
    row.content_name = QStringLiteral("Echo");
    row.done_elements = done;
    row.state = static_cast<BulkRow::State>(state);
    BulkRun run({row}, {});
    QVERIFY(run_to_end(run));
    QCOMPARE(run.rows()[0].state, BulkRow::State::Written);
    // For example, with only the title stored, 3 − 1 = 2 completions; with every element stored,
    // none are sent and the row still ends Written.
    QCOMPARE(completions(), int(ELEMENTS.size() - done.size()));
    const Json document = document_of(QStringLiteral("Echo"));
    for (const QString& element : ELEMENTS) {
        const bool was_done = done.contains(element);
        QCOMPARE(sent(element, topic), was_done ? 0 : 1);
        const QString expected =
            was_done ? QStringLiteral("stored %1 of Echo").arg(element) : written(element, topic);
        QCOMPARE(document[to_std(element)], Json(to_std(expected)));
    }
    // This applies only when the title is stored and the excerpt still has to be written: some
    // prompt must quote the stored title, which shows that kept elements feed the prompts of the
    // others.
    if (done.contains(QStringLiteral("title")) && !done.contains(QStringLiteral("excerpt"))) {
        const auto requests = _server->requests();
        QVERIFY(std::any_of(requests.begin(), requests.end(), [](const FakeOpenAiServer::Request& request) {
            return request.prompt().find("stored title of Echo") != std::string::npos;
        }));
    }
}

void TestBulkRun::row_that_cannot_be_written_fails_with_its_reason_data() {
    QTest::addColumn<QString>("template_name");
    // An empty name means the row has no former content and names its content after the topic.
    QTest::addColumn<QString>("content_name"); // a former run's content, never created here
    QTest::addColumn<bool>("taken");           // a content of the topic's name exists already
    QTest::addColumn<QString>("reason");
    QTest::newRow("template gone") << "gone"
                                   << "" << false << "\"gone\" of the content type";
    QTest::newRow("former content deleted") << "default"
                                            << "Gone" << false << "no longer exists";
    QTest::newRow("name taken by another content") << "default"
                                                   << "" << true << "already exists";
}

// The row fails at once, says why and sends nothing; a content of the same
// name is left as it was; the queue goes on with the next row.
void TestBulkRun::row_that_cannot_be_written_fails_with_its_reason() {
    QFETCH(QString, template_name);
    QFETCH(QString, content_name);
    QFETCH(bool, taken);
    QFETCH(QString, reason);
    // The first row of rows_of(2) is the Alpha topic, so this content takes the name that row
    // would create.
    ContentManager other(QStringLiteral("article/contents/Alpha"));
    if (taken) {
        Json values = Json::object();
        values["title"] = "Someone's own title";
        QVERIFY(other._write(values));
    }
    std::vector<BulkRow> rows = rows_of(2);
    rows[0].template_name = template_name;
    rows[0].content_name = content_name;
    if (!content_name.isEmpty())
        rows[0].done_elements = QStringList{QStringLiteral("title")};
    BulkRun run(rows, {});
    QVERIFY(run_to_end(run));
    QCOMPARE(run.rows()[0].state, BulkRow::State::Failed);
    // The actual error is printed if it lacks the expected words.
    QVERIFY2(run.rows()[0].error.contains(reason), qPrintable(run.rows()[0].error));
    QCOMPARE(run.rows()[1].state, BulkRow::State::Written);
    for (const QString& element : ELEMENTS)
        QCOMPARE(sent(element, QStringLiteral("Alpha")), 0);
    // The existing content keeps its own title, so the failed row did not overwrite it.
    if (taken)
        QCOMPARE(document_of(QStringLiteral("Alpha"))["title"], Json("Someone's own title"));
}

// The two steps in flight at the pause finish; nothing more is sent until
// resume, and then the queue goes to its end.
void TestBulkRun::pause_stops_new_steps_and_resume_finishes() {
    *_delay_ms = 150;
    BulkRun run(rows_of(4), {});
    QSignalSpy paused(&run, &BulkRun::paused);
    QSignalSpy finished(&run, &BulkRun::finished);
    run.start();
    // Pausing straight after start leaves the first two steps in flight under the default
    // concurrency of two.
    run.pause();
    QVERIFY(run.is_paused());
    QCOMPARE(paused.size(), 1);
    // A pause asked for by the caller carries an empty reason, unlike a pause caused by the
    // spending cap.
    QVERIFY(paused.first().first().toString().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        run.rows()[0].done_elements.size() == 1 && run.rows()[1].done_elements.size() == 1, RUN_TIMEOUT_MS);
    // The 500 ms wait is more than three reply delays, so a step started after the pause would
    // already show up in the count.
    QTest::qWait(500);
    QCOMPARE(completions(), 2);
    QCOMPARE(run.rows()[2].state, BulkRow::State::Waiting);
    QVERIFY(finished.isEmpty());

    run.resume();
    QVERIFY(finished.wait(RUN_TIMEOUT_MS));
    // Four rows × three elements = 12, the two steps from before the pause included.
    QCOMPARE(completions(), 12);
    for (const BulkRow& row : run.rows())
        QCOMPARE(row.state, BulkRow::State::Written);
}

// A cancel lets go of the hanging requests at once: the rows in flight are
// Cancelled, the others stay Waiting, and nothing more is sent.
void TestBulkRun::cancel_ends_the_requests_in_flight() {
    *_delay_ms = 5000;
    // Held in a unique_ptr so the run can be destroyed inside the timed part, which shows that
    // destruction does not wait for the 5-second replies either.
    auto run = std::make_unique<BulkRun>(rows_of(4), BulkRun::Options{});
    QSignalSpy finished(run.get(), &BulkRun::finished);
    run->start();
    QTRY_COMPARE_WITH_TIMEOUT(completions(), 2, RUN_TIMEOUT_MS);
    QElapsedTimer clock;
    clock.start();
    run->cancel();
    // Cancel emits finished before it returns, so this is checked without waiting.
    QCOMPARE(finished.size(), 1);
    QVERIFY(!run->is_running());
    // The rows are copied out before the run is destroyed, so their states can still be checked
    // afterwards.
    const std::vector<BulkRow> rows = run->rows();
    run.reset();
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("cancel took %1 ms").arg(clock.elapsed())));
    QCOMPARE(rows[0].state, BulkRow::State::Cancelled);
    QCOMPARE(rows[1].state, BulkRow::State::Cancelled);
    QCOMPARE(rows[2].state, BulkRow::State::Waiting);
    QCOMPARE(rows[3].state, BulkRow::State::Waiting);
    // If any request were still going to be sent it would show up within this wait, so the count
    // staying at 2 shows nothing more went out.
    QTest::qWait(200);
    QCOMPARE(completions(), 2);
}

// Spent 0.0015 of a monthly cap of 0.002: the quote says so, and the queue
// pauses itself with the cap's words before sending anything. Once the cap
// is raised, resume writes every element once.
void TestBulkRun::monthly_cap_pauses_the_queue_until_resumed() {
    QVERIFY(usage_fixture::insert_usage(10, 0.0015, to_std(OrloDB::usage_timestamp())));
    Json settings = Json::object();
    settings["monthly budget"] = "0.002";
    set_settings(settings);
    BulkRun run(rows_of(3), {});
    QSignalSpy quoted(&run, &BulkRun::quote_ready);
    run.quote();
    QVERIFY(quoted.wait(RUN_TIMEOUT_MS));
    // The second argument of quote_ready carries the problem text; 0.0015 already spent against a
    // cap of 0.002 leaves too little for three rows.
    const QString problem = quoted.first().at(1).toString();
    QVERIFY2(problem.contains(QStringLiteral("monthly budget of ") + SpendingCap::dollars(0.002)),
             qPrintable(problem));

    QSignalSpy paused(&run, &BulkRun::paused);
    QSignalSpy finished(&run, &BulkRun::finished);
    run.start();
    QVERIFY(paused.wait(RUN_TIMEOUT_MS));
    const QString reason = paused.first().first().toString();
    QVERIFY2(reason.contains(QStringLiteral("monthly budget of ") + SpendingCap::dollars(0.002)),
             qPrintable(reason));
    QTest::qWait(300);
    // The cap stops the queue before its first request, and pausing rather than failing rows keeps
    // all of them able to continue.
    QCOMPARE(completions(), 0);
    QCOMPARE(paused.size(), 1);
    QVERIFY(run.is_paused());
    QVERIFY(finished.isEmpty());
    for (const BulkRow& row : run.rows())
        QVERIFY(row.state != BulkRow::State::Failed);

    settings["monthly budget"] = "20";
    // Only the settings file changes, so the test expects resume to pick up the raised cap from
    // it.
    set_settings(settings);
    run.resume();
    QVERIFY(finished.wait(RUN_TIMEOUT_MS));
    // Three rows × three elements = 9, each element sent exactly once across the pause.
    QCOMPARE(completions(), 9);
    for (const BulkRow& row : run.rows()) {
        QCOMPARE(row.state, BulkRow::State::Written);
        for (const QString& element : ELEMENTS)
            QCOMPARE(sent(element, row.topic), 1);
    }
}

// A row written is not quoted again, nor an element a row has written.
void TestBulkRun::quote_counts_only_what_is_left() {
    std::vector<BulkRow> rows = rows_of(3);
    rows[1].done_elements = QStringList{QStringLiteral("title")};
    // Row 2 is fully written and row 1 has its title, so the quote should hold 3 + 2 + 0 = 5 lines
    // in row order.
    rows[2].state = BulkRow::State::Written;
    rows[2].done_elements = ELEMENTS;
    BulkRun run(rows, {});
    QSignalSpy quoted(&run, &BulkRun::quote_ready);
    run.quote();
    QVERIFY(quoted.wait(RUN_TIMEOUT_MS));
    const auto quote = quoted.first().first().value<CostQuote>();
    QStringList elements;
    for (const CostQuote::Line& line : quote.lines())
        elements << line.element;
    QCOMPARE(elements,
             QStringList({QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("excerpt"),
                          QStringLiteral("body"), QStringLiteral("excerpt")}));
    QVERIFY(quote.worst() > 0.0);
    // The worst case must be at least the expected cost, and an empty second argument means the
    // quote found no problem.
    QVERIFY(quote.worst() >= quote.expected());
    QVERIFY(quoted.first().at(1).toString().isEmpty());
    // Making a quote never sends a completion request.
    QCOMPARE(completions(), 0);
}

// Runs the test without creating a GUI application object.
QTEST_GUILESS_MAIN(TestBulkRun)
#include "test_bulk_run.moc"
