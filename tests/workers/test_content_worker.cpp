/*
 * Tests ContentWorker by running a task on a thread pool and checking which signals arrive, in
 * what order, and on which thread. The task helper builds closures that either return "done" or
 * throw a chosen exception, and run_and_record connects every signal to a recorder before starting
 * the worker. It then waits for the pool and pumps the event loop so that queued deliveries reach
 * the test thread. Data rows pair an outcome and a step/total with the expected event list. Other
 * tests cover stopping before the task runs, logging before the error signal, a Json result
 * crossing threads, and real completions against a fake server.
 */
#include "core/Exceptions.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/Completion.h"
#include "generation/CompletionValueError.h"
#include "generation/TextCompletionUnreachableError.h"
#include "support/TestEnvironment.h"
#include "workers/ContentWorker.h"

#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

namespace {
// The user-facing messages expected for each failure kind are compared character for character, so
// any change to the worker's wording must be mirrored here.
const QString API_TEXT = QStringLiteral("something wrong with your api credentials. Cannot reach OpenAI");
const QString TIMEOUT_TEXT = QStringLiteral("the request take to much time to complete. Check your prompt");
const QString INVALID_TEXT = QStringLiteral("Your request is invalid, check your prompt");
const QString OPENAI_TEXT =
    QStringLiteral("Something went wrong when trying to make the completion, aborting. "
                   "Contact the developers or double check your OpenAPI key");

// A task that gives "done" (with a warning for "warned") or fails in the way named.
ContentWorker::WarningTask task(const QString& outcome) {
    // The closure captures outcome by value because it runs later on a pool thread, after task has
    // returned.
    return [outcome](QStringList& warnings) -> QVariant {
        // A warning does not stop the task, so both a warning and a result are expected for
        // "warned".
        if (outcome == QLatin1String("warned"))
            warnings << QStringLiteral("cost kept for later");
        if (outcome == QLatin1String("api"))
            throw TextCompletionApiError("bad key");
        if (outcome == QLatin1String("timeout"))
            throw TextCompletionTimeoutError("timeout");
        if (outcome == QLatin1String("invalid"))
            throw TextCompletionInvalidRequestError("bad request");
        if (outcome == QLatin1String("openai"))
            throw TextCompletionOpenAiError("service down 503");
        if (outcome == QLatin1String("cut"))
            throw TextCompletionUnreachableError("the answer of the service stopped before its end");
        if (outcome == QLatin1String("prompt"))
            throw PromptTemplateError("no value for the placeholder 'subject'");
        if (outcome == QLatin1String("setting"))
            throw CompletionValueError("temperature must be a number, not \"warm\"");
        if (outcome == QLatin1String("other"))
            throw std::runtime_error("disk full");
        // An int is not derived from std::exception, so this exercises the worker's catch-all
        // path.
        if (outcome == QLatin1String("unknown"))
            throw 42;
        // "ok", and any other outcome not matched above, falls through to success.
        return QStringLiteral("done");
    };
}
} // namespace

class TestContentWorker : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Runs once before every test; later tests write settings.json and read the log file.
    void initTestCase();
    void signal_order_data();
    void signal_order();
    void stopped_before_running_emits_nothing();
    void openai_error_is_logged_first();
    void json_result_crosses_threads();
    void completion_failure_through_worker_data();
    void completion_failure_through_worker();

  private:
    // Runs the worker on a pool and gives its signals in arrival order, each
    // checked to arrive on this (the constructing) thread.
    QStringList run_and_record(const std::shared_ptr<ContentWorker>& worker);
};

void TestContentWorker::initTestCase() {
    TestEnvironment::require_scratch_home();
}

QStringList TestContentWorker::run_and_record(const std::shared_ptr<ContentWorker>& worker) {
    // The handlers capture these locals by reference; they stay valid because the pool is drained
    // before returning.
    QStringList events;
    bool off_thread = false;
    QThread* const here = QThread::currentThread();
    const auto note = [&](const QString& event) {
        // Once any handler runs on another thread, the flag stays true.
        off_thread = off_thread || QThread::currentThread() != here;
        events << event;
    };
    // Passing this as the context object makes delivery queued when the worker emits from a pool
    // thread.
    WorkerSignals& signals = worker->signals;
    connect(&signals, &WorkerSignals::progress, this,
            [&](int step) { note(QStringLiteral("progress %1").arg(step)); });
    connect(&signals, &WorkerSignals::result, this,
            [&](const QVariant& value) { note(QStringLiteral("result ") + value.toString()); });
    connect(&signals, &WorkerSignals::error, this,
            [&](const QString& text) { note(QStringLiteral("error ") + text); });
    connect(&signals, &WorkerSignals::warning, this,
            [&](const QString& text) { note(QStringLiteral("warning ") + text); });
    connect(&signals, &WorkerSignals::finished, this, [&] { note(QStringLiteral("finished")); });
    QThreadPool pool;
    ContentWorker::start(pool, worker);
    // Blocks until the task ends, but signals queued to this thread are not yet delivered.
    pool.waitForDone();
    QCoreApplication::processEvents(); // deliver the queued signals
    // Disconnecting before returning matters because the lambdas reference locals that are about
    // to die, and the shared worker may outlive this call.
    disconnect(&signals, nullptr, this, nullptr);
    // Recorded as an extra event so the list comparison fails with a readable entry.
    if (off_thread)
        events << QStringLiteral("delivered off the constructing thread");
    return events;
}

void TestContentWorker::signal_order_data() {
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("total_step");
    QTest::addColumn<QStringList>("expected");
    // "finished" appears only when step equals total_step: 3 of 3 adds it, while 1 of 3 in the
    // next row ends after the result.
    QTest::newRow("success, last step")
        << "ok" << 3 << 3 << QStringList{"progress 3", "result done", "finished"};
    QTest::newRow("success, not last") << "ok" << 1 << 3 << QStringList{"progress 1", "result done"};
    QTest::newRow("success with a warning: the result still comes")
        << "warned" << 2 << 2
        << QStringList{"progress 2", "warning cost kept for later", "result done", "finished"};
    // On failure rows the error replaces both progress and result; only "finished" may follow.
    QTest::newRow("api error, last") << "api" << 2 << 2 << QStringList{"error " + API_TEXT, "finished"};
    QTest::newRow("timeout, last") << "timeout" << 3 << 3 << QStringList{"error " + TIMEOUT_TEXT, "finished"};
    QTest::newRow("timeout, not last") << "timeout" << 1 << 3 << QStringList{"error " + TIMEOUT_TEXT};
    QTest::newRow("invalid request") << "invalid" << 1 << 1
                                     << QStringList{"error " + INVALID_TEXT, "finished"};
    QTest::newRow("openai error") << "openai" << 1 << 2 << QStringList{"error " + OPENAI_TEXT};
    // The exception's own text is embedded in parentheses inside the fixed message.
    QTest::newRow("connection lost: not taken for a key problem")
        << "cut" << 1 << 1
        << QStringList{
               "error The AI service could not be reached or stopped answering (the answer of the "
               "service stopped before its end). Check the connection, or that the server is running, "
               "then generate again.",
               "finished"};
    QTest::newRow("unusable prompt")
        << "prompt" << 4 << 4
        << QStringList{"error The prompt cannot be used: no value for the placeholder 'subject'", "finished"};
    QTest::newRow("unusable setting")
        << "setting" << 1 << 2
        << QStringList{
               "error The completion settings cannot be used: temperature must be a number, not \"warm\""};
    // The runtime_error text "disk full" is appended after the fixed prefix.
    QTest::newRow("other failure") << "other" << 2 << 2
                                   << QStringList{"error The generation failed: disk full", "finished"};
    QTest::newRow("unknown failure") << "unknown" << 2 << 2
                                     << QStringList{"error The generation failed for an unknown reason",
                                                    "finished"};
}

void TestContentWorker::signal_order() {
    QFETCH(QString, outcome);
    QFETCH(int, step);
    QFETCH(int, total_step);
    QFETCH(QStringList, expected);
    const auto worker = std::make_shared<ContentWorker>(task(outcome), step, total_step);
    QCOMPARE(run_and_record(worker), expected);
}

void TestContentWorker::stopped_before_running_emits_nothing() {
    // The pool's only thread is held busy until the worker has been stopped.
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    QSemaphore release;
    pool.start([&release] { release.acquire(); });
    bool ran = false;
    const auto worker = std::make_shared<ContentWorker>(
        [&ran]() -> QVariant {
            ran = true;
            return {};
        },
        3, 3);
    int emitted = 0;
    connect(&worker->signals, &WorkerSignals::progress, this, [&] { ++emitted; });
    connect(&worker->signals, &WorkerSignals::result, this, [&] { ++emitted; });
    connect(&worker->signals, &WorkerSignals::error, this, [&] { ++emitted; });
    connect(&worker->signals, &WorkerSignals::finished, this, [&] { ++emitted; });
    ContentWorker::start(pool, worker);
    // Stop is called while the worker is still queued, before any code of its run has executed.
    worker->stop();
    // Unblocks the first task so the pool can reach the stopped worker.
    release.release();
    pool.waitForDone();
    QCoreApplication::processEvents();
    QVERIFY(!ran);
    QCOMPARE(emitted, 0);
}

void TestContentWorker::openai_error_is_logged_first() {
    const auto worker = std::make_shared<ContentWorker>(task(QStringLiteral("openai")), 1, 1);
    QByteArray logged_at_signal;
    // The direct connection runs the lambda on the emitting thread at the moment of emission, so
    // the file contents show what was logged before the error was signalled.
    connect(
        &worker->signals, &WorkerSignals::error, &worker->signals,
        [&] {
            QFile log(Logger::instance().file_path());
            if (log.open(QIODevice::ReadOnly))
                logged_at_signal = log.readAll();
        },
        Qt::DirectConnection);
    run_and_record(worker);
    QVERIFY(logged_at_signal.contains("ERROR - this error occured during completion: service down 503"));
}

void TestContentWorker::json_result_crosses_threads() {
    // The non-ASCII UTF-8 title checks that the value survives the QVariant round trip through a
    // queued connection unchanged.
    Json data = Json::object();
    data["id"] = 42;
    data["title"] = "caf\xc3\xa9";
    const auto worker = std::make_shared<ContentWorker>([data] { return QVariant::fromValue(data); }, 1, 1);
    Json received;
    connect(&worker->signals, &WorkerSignals::result, this,
            [&](const QVariant& value) { received = value.value<Json>(); });
    run_and_record(worker);
    QCOMPARE(received, data);
}

void TestContentWorker::completion_failure_through_worker_data() {
    // Each status maps to one message: 401 to the API text, 400 to invalid, and 500 to the OpenAI
    // text.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    QTest::newRow("success") << 200 << "result the text";
    QTest::newRow("401") << 401 << "error " + API_TEXT;
    QTest::newRow("400") << 400 << "error " + INVALID_TEXT;
    QTest::newRow("500") << 500 << "error " + OPENAI_TEXT;
}

void TestContentWorker::completion_failure_through_worker() {
    QFETCH(int, status);
    QFETCH(QString, expected);
    FakeOpenAiServer server;
    QVERIFY2(server.is_running(), server.error().c_str());
    // Only status 200 gets a normal completion reply; the other statuses get an error body
    // carrying that status.
    server.set_reply(status == 200 ? FakeOpenAiServer::completion_reply("the text")
                                   : FakeOpenAiServer::error_reply(status, "refused"));
    Json settings = Json::object();
    settings["openaikey"] = "sk-worker";
    // Written before the worker starts, so it is in place when the task runs.
    create_file(QStringLiteral("settings.json"), settings);
    const TextQuery query({QStringLiteral("qplaintextedit"), QStringLiteral("Write a body")});
    const auto worker = std::make_shared<ContentWorker>(
        [query]() -> QVariant {
            Completion completion(query, QStringLiteral("sk-worker"));
            const auto answer = completion.complete();
            // An empty answer yields an empty QVariant rather than an error.
            return answer ? QVariant(answer->first.text) : QVariant();
        },
        2, 2);
    const QStringList events = run_and_record(worker);
    // With step 2 of 2, success gives progress, result and finished (3 events), while failure
    // gives error and finished (2 events).
    QCOMPARE(events.size(), status == 200 ? 3 : 2);
    QVERIFY(events.contains(expected));
    QCOMPARE(events.last(), QStringLiteral("finished"));
}

// Creates a QCoreApplication without a GUI; processEvents in the tests needs it.
QTEST_GUILESS_MAIN(TestContentWorker)
#include "test_content_worker.moc"
