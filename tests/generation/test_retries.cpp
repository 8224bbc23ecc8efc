#include "../images/FakeImageService.h"
#include "core/Exceptions.h"
#include "core/Logger.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/Completion.h"
#include "generation/ImageCompletion.h"
#include "generation/OpenAiRefusal.h"
#include "generation/ServiceLimitError.h"
#include "generation/TextCompletionUnreachableError.h"
#include "net/HttpError.h"
#include "net/RetryWaitNotice.h"
#include "net/RetryingSender.h"
#include "net/TransferStop.h"
#include "support/TestEnvironment.h"
#include "workers/ContentWorker.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

namespace {
using Milliseconds = std::chrono::milliseconds;
using Replies = std::vector<FakeOpenAiServer::Reply>;

const char* const KEY = "sk-test-retries-0123456789";

TextQuery query() {
    Json values = Json::object();
    values["topic"] = "Cats";
    return TextQuery({QStringLiteral("qlineedit"), QStringLiteral("Write a title about {topic}")}, values);
}

FakeOpenAiServer::Reply server_failure(int status) {
    return FakeOpenAiServer::error_reply(status, "The server had an error while processing your request.",
                                         "server_error");
}

FakeOpenAiServer::Reply dropped() {
    FakeOpenAiServer::Reply reply;
    reply.reset = true;
    return reply;
}

// What a failed call raised: its class, in short, and its text.
struct Failure {
    QString kind = QStringLiteral("none");
    QString text;
};

Failure failure_of(const std::function<void()>& call) {
    Failure failure;
    try {
        call();
    } catch (const ServiceLimitError& error) {
        failure = {QStringLiteral("limit"), QString::fromStdString(error.user_text)};
    } catch (const TextCompletionUnreachableError& error) {
        failure = {QStringLiteral("unreachable"), QString::fromUtf8(error.what())};
    } catch (const TextCompletionInvalidRequestError& error) {
        failure = {QStringLiteral("invalid"), QString::fromUtf8(error.what())};
    } catch (const TextCompletionOpenAiError& error) {
        failure = {QStringLiteral("openai"), QString::fromUtf8(error.what())};
    } catch (const std::exception& error) {
        failure = {QStringLiteral("other"), QString::fromUtf8(error.what())};
    }
    return failure;
}

// The waits told to RetryWaitNotice on this thread, as "1,0".
class NoticeLog {
  public:
    RetryWaitNotice::Listener listener() {
        return [this](int seconds) {
            std::lock_guard<std::mutex> lock(_mutex);
            _told.append(QString::number(seconds));
        };
    }
    QString told() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _told.join(QLatin1Char(','));
    }
    bool told_any() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return !_told.isEmpty();
    }

  private:
    mutable std::mutex _mutex;
    QStringList _told;
};

QByteArray log_text() {
    QFile log(Logger::instance().file_path());
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}
} // namespace

Q_DECLARE_METATYPE(Replies)
Q_DECLARE_METATYPE(HttpHeaders)
Q_DECLARE_METATYPE(FakeOpenAiServer::Reply)

class TestRetries : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void init();
    void durations_data();
    void durations();
    void rate_limit_waits_data();
    void rate_limit_waits();
    void quota_is_told_apart();
    void backoff_doubles_with_jitter_data();
    void backoff_doubles_with_jitter();
    void which_answers_wait_data();
    void which_answers_wait();
    void completion_retries_data();
    void completion_retries();
    void retries_are_logged_without_the_key();
    void picture_request_retries_data();
    void picture_request_retries();
    void stop_ends_a_long_wait();
    void worker_forwards_the_wait();
    void failure_text_of_the_limits_data();
    void failure_text_of_the_limits();

  private:
    std::unique_ptr<FakeOpenAiServer> _server;
};

void TestRetries::initTestCase() {
    TestEnvironment::require_scratch_home();
    _server = std::make_unique<FakeOpenAiServer>();
    QVERIFY2(_server->is_running(), _server->error().c_str());
}

void TestRetries::init() {
    _server->reset();
}

void TestRetries::durations_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ms"); // -1: not a duration
    QTest::newRow("seconds") << "1s" << 1000;
    QTest::newRow("minutes and seconds") << "6m0s" << 360000;
    QTest::newRow("milliseconds") << "20ms" << 20;
    QTest::newRow("fraction of a second") << "1.5s" << 1500;
    QTest::newRow("fraction with minutes") << "1m30.5s" << 90500;
    QTest::newRow("hours and minutes") << "1h2m" << 3720000;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("no unit") << "5" << -1;
    QTest::newRow("unknown unit") << "5d" << -1;
    QTest::newRow("words") << "soon" << -1;
    QTest::newRow("negative") << "-1s" << -1;
}

void TestRetries::durations() {
    QFETCH(QString, text);
    QFETCH(int, ms);
    const std::optional<Milliseconds> duration = RetryingSender::duration_of(text.toStdString());
    if (ms < 0) {
        QVERIFY(!duration);
        return;
    }
    QVERIFY(duration);
    QCOMPARE(duration->count(), ms);
}

void TestRetries::rate_limit_waits_data() {
    QTest::addColumn<HttpHeaders>("headers");
    QTest::addColumn<int>("ms"); // -1: no wait named
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1781000000000, Qt::UTC);
    const auto date = [&](int seconds) {
        return now.addSecs(seconds).toString(Qt::RFC2822Date).toStdString();
    };
    QTest::newRow("Retry-After in seconds") << HttpHeaders{{"Retry-After", "1"}} << 1000;
    QTest::newRow("Retry-After as a fraction") << HttpHeaders{{"retry-after", "0.25"}} << 250;
    QTest::newRow("Retry-After as a date") << HttpHeaders{{"Retry-After", date(30)}} << 30000;
    QTest::newRow("Retry-After as a date in GMT")
        << HttpHeaders{{"Retry-After", now.addSecs(7)
                                           .toString(QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                                           .toStdString()}}
        << 7000;
    QTest::newRow("Retry-After as a past date") << HttpHeaders{{"Retry-After", date(-30)}} << 0;
    QTest::newRow("reset of requests") << HttpHeaders{{"x-ratelimit-reset-requests", "6m0s"}} << 360000;
    QTest::newRow("reset of tokens") << HttpHeaders{{"x-ratelimit-reset-tokens", "20ms"}} << 20;
    QTest::newRow("both resets: the later")
        << HttpHeaders{{"x-ratelimit-reset-requests", "1s"}, {"x-ratelimit-reset-tokens", "2m"}} << 120000;
    QTest::newRow("Retry-After before the resets")
        << HttpHeaders{{"x-ratelimit-reset-requests", "6m0s"}, {"Retry-After", "2"}} << 2000;
    QTest::newRow("unreadable Retry-After, reset given")
        << HttpHeaders{{"Retry-After", "later"}, {"x-ratelimit-reset-tokens", "3s"}} << 3000;
    QTest::newRow("unreadable headers") << HttpHeaders{{"Retry-After", "later"}} << -1;
    QTest::newRow("no header") << HttpHeaders{} << -1;
}

void TestRetries::rate_limit_waits() {
    QFETCH(HttpHeaders, headers);
    QFETCH(int, ms);
    HttpResponse response;
    response.status = 429;
    response.headers = headers;
    const auto now = std::chrono::system_clock::time_point(Milliseconds(1781000000000));
    const std::optional<Milliseconds> wait = RetryingSender::rate_limit_wait(response, now);
    if (ms < 0) {
        QVERIFY(!wait);
        return;
    }
    QVERIFY(wait);
    QCOMPARE(wait->count(), ms);
}

void TestRetries::quota_is_told_apart() {
    const auto response_of = [](const FakeOpenAiServer::Reply& reply) {
        HttpResponse response;
        response.status = reply.status;
        response.body = reply.body;
        return response;
    };
    QVERIFY(RetryingSender::is_quota_refusal(response_of(FakeOpenAiServer::quota_reply())));
    QVERIFY(!RetryingSender::is_quota_refusal(response_of(FakeOpenAiServer::rate_limit_reply())));
    QVERIFY(!RetryingSender::is_quota_refusal(response_of(server_failure(503))));
    HttpResponse not_json;
    not_json.status = 429;
    not_json.body = "insufficient_quota";
    QVERIFY(!RetryingSender::is_quota_refusal(not_json));
}

void TestRetries::backoff_doubles_with_jitter_data() {
    QTest::addColumn<int>("retry");
    QTest::addColumn<double>("jitter");
    QTest::addColumn<int>("ms");
    QTest::newRow("first, no jitter") << 1 << 0.0 << 1000;
    QTest::newRow("second, no jitter") << 2 << 0.0 << 2000;
    QTest::newRow("first, least") << 1 << -1.0 << 750;
    QTest::newRow("second, most") << 2 << 1.0 << 2500;
    QTest::newRow("jitter out of range is bounded") << 1 << 9.0 << 1250;
}

void TestRetries::backoff_doubles_with_jitter() {
    QFETCH(int, retry);
    QFETCH(double, jitter);
    QFETCH(int, ms);
    QCOMPARE(RetryingSender::backoff(retry, Milliseconds(1000), jitter).count(), ms);
}

void TestRetries::which_answers_wait_data() {
    QTest::addColumn<FakeOpenAiServer::Reply>("reply");
    QTest::addColumn<int>("retry");
    QTest::addColumn<int>("ms"); // -1: final, no retry
    const auto status = [](int code) {
        FakeOpenAiServer::Reply reply;
        reply.status = code;
        return reply;
    };
    // The test server's back-off base is 20 ms; no jitter here.
    QTest::newRow("rate limit: the wait asked")
        << FakeOpenAiServer::rate_limit_reply({{"Retry-After", "7"}}) << 1 << 7000;
    QTest::newRow("rate limit: at most a minute")
        << FakeOpenAiServer::rate_limit_reply({{"Retry-After", "120"}}) << 1 << 60000;
    QTest::newRow("rate limit: a reset of hours is cut to a minute")
        << FakeOpenAiServer::rate_limit_reply({{"x-ratelimit-reset-tokens", "2h"}}) << 1 << 60000;
    QTest::newRow("rate limit without a wait: the back-off")
        << FakeOpenAiServer::rate_limit_reply() << 2 << 40;
    QTest::newRow("no credit: final") << FakeOpenAiServer::quota_reply() << 1 << -1;
    QTest::newRow("500: the back-off") << status(500) << 1 << 20;
    QTest::newRow("503, second retry: doubled") << status(503) << 2 << 40;
    QTest::newRow("599") << status(599) << 1 << 20;
    QTest::newRow("200: final") << status(200) << 1 << -1;
    QTest::newRow("400: final") << status(400) << 1 << -1;
    QTest::newRow("404: final") << status(404) << 1 << -1;
    QTest::newRow("600: final") << status(600) << 1 << -1;
}

void TestRetries::which_answers_wait() {
    QFETCH(FakeOpenAiServer::Reply, reply);
    QFETCH(int, retry);
    QFETCH(int, ms);
    HttpResponse response;
    response.status = reply.status;
    response.body = reply.body;
    response.headers = reply.headers;
    const std::optional<Milliseconds> wait =
        RetryingSender::wait_after(response, retry, 0.0, std::chrono::system_clock::now());
    if (ms < 0) {
        QVERIFY(!wait);
        return;
    }
    QVERIFY(wait);
    QCOMPARE(wait->count(), ms);
}

void TestRetries::completion_retries_data() {
    QTest::addColumn<Replies>("replies"); // then the default completion
    QTest::addColumn<QString>("kind");    // "none": the completion came
    QTest::addColumn<QString>("text");    // part of the failure's text
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("least_ms"); // the call took at least this long
    QTest::addColumn<QString>("told"); // waits told to RetryWaitNotice

    QTest::newRow("no credit: no retry")
        << Replies{FakeOpenAiServer::quota_reply()} << "limit" << OpenAiRefusal::NO_CREDIT << 1 << 0 << "";
    QTest::newRow("rate limit, Retry-After 1: the second try succeeds")
        << Replies{FakeOpenAiServer::rate_limit_reply({{"Retry-After", "1"}})} << "none"
        << "" << 2 << 950 << "1,0";
    QTest::newRow("rate limit, reset in 300ms: the second try succeeds")
        << Replies{FakeOpenAiServer::rate_limit_reply(
               {{"x-ratelimit-reset-requests", "300ms"}, {"x-ratelimit-reset-tokens", "40ms"}})}
        << "none"
        << "" << 2 << 280 << "1,0";
    QTest::newRow("rate limit three times: busy")
        << Replies(3, FakeOpenAiServer::rate_limit_reply({{"Retry-After", "0"}})) << "limit"
        << OpenAiRefusal::BUSY << 3 << 0 << "1,0,1,0";
    QTest::newRow("rate limit without a wait header backs off")
        << Replies{FakeOpenAiServer::rate_limit_reply(), FakeOpenAiServer::rate_limit_reply()} << "none"
        << "" << 3 << 0 << "1,0,1,0";
    QTest::newRow("503, then the completion") << Replies{server_failure(503)} << "none"
                                              << "" << 2 << 0 << "1,0";
    QTest::newRow("500 three times: the failure") << Replies(3, server_failure(500)) << "openai"
                                                  << "The server had an error" << 3 << 0 << "1,0,1,0";
    QTest::newRow("dropped connection, then the completion") << Replies{dropped()} << "none"
                                                             << "" << 2 << 0 << "1,0";
    QTest::newRow("dropped connection three times: unreachable") << Replies(3, dropped()) << "unreachable"
                                                                 << "" << 3 << 0 << "1,0,1,0";
    QTest::newRow("a refused request is not tried again")
        << Replies{FakeOpenAiServer::error_reply(400, "max_tokens is too large")} << "invalid"
        << "max_tokens is too large" << 1 << 0 << "";
    QTest::newRow("the key refused is not tried again")
        << Replies{FakeOpenAiServer::error_reply(401, "Incorrect API key provided")} << "other"
        << "Incorrect API key provided" << 1 << 0 << "";
}

void TestRetries::completion_retries() {
    QFETCH(Replies, replies);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, requests);
    QFETCH(int, least_ms);
    QFETCH(QString, told);
    _server->queue_replies(replies);
    NoticeLog notices;
    const RetryWaitNotice scope(notices.listener());
    Completion completion(query(), QString::fromLatin1(KEY));
    std::optional<CompletionResult> result;
    QElapsedTimer clock;
    clock.start();
    const Failure failure = failure_of([&] { result = completion.complete(); });
    const qint64 took = clock.elapsed();

    QCOMPARE(failure.kind, kind);
    QVERIFY2(failure.text.contains(text), qPrintable(failure.text));
    if (kind == QLatin1String("none")) {
        QVERIFY(result);
        QCOMPARE(result->first.text, QStringLiteral("a generated text"));
    }
    QCOMPARE(int(_server->request_count()), requests);
    QVERIFY2(took >= least_ms, qPrintable(QStringLiteral("took %1 ms").arg(took)));
    QCOMPARE(notices.told(), told);
    // Each try is the same request.
    for (const auto& request : _server->requests())
        QCOMPARE(request.body, _server->requests().front().body);
}

void TestRetries::retries_are_logged_without_the_key() {
    _server->queue_replies({server_failure(502), server_failure(503)});
    Completion completion(query(), QString::fromLatin1(KEY));
    QVERIFY(completion.complete());
    const QByteArray log = log_text();
    QVERIFY2(log.contains("completion request failed (status 502): try 2 of 3 in "), log.constData());
    QVERIFY2(log.contains("completion request failed (status 503): try 3 of 3 in "), log.constData());
    QVERIFY(!log.contains(KEY));
    QVERIFY(!log.contains("Bearer"));
}

void TestRetries::picture_request_retries_data() {
    QTest::addColumn<Replies>("replies");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("generations");
    QTest::newRow("no credit") << Replies{FakeOpenAiServer::quota_reply()} << "limit"
                               << OpenAiRefusal::NO_CREDIT << 1;
    QTest::newRow("rate limit, then the pictures")
        << Replies{FakeOpenAiServer::rate_limit_reply({{"Retry-After", "0"}})} << "none"
        << "" << 2;
    QTest::newRow("rate limit three times")
        << Replies(3, FakeOpenAiServer::rate_limit_reply({{"Retry-After", "0"}})) << "limit"
        << OpenAiRefusal::BUSY << 3;
    QTest::newRow("503, then the pictures") << Replies{server_failure(503)} << "none"
                                            << "" << 2;
    QTest::newRow("dropped, then the pictures") << Replies{dropped()} << "none"
                                                << "" << 2;
}

void TestRetries::picture_request_retries() {
    QFETCH(Replies, replies);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, generations);
    FakeImageService images(*_server);
    images.install();
    _server->queue_replies(replies);
    ImageCompletion completion(QStringLiteral("a cat"), QString::fromLatin1(KEY));
    std::vector<GeneratedImage> made;
    const Failure failure = failure_of([&] { made = completion.generate(); });
    QCOMPARE(failure.kind, kind);
    QVERIFY2(failure.text.contains(text), qPrintable(failure.text));
    QCOMPARE(made.size(), std::size_t(kind == QLatin1String("none") ? 1 : 0));
    QCOMPARE(int(images.generations().size()), generations);
}

// The user cancels while the service asked for 30 s: the wait ends within the second.
void TestRetries::stop_ends_a_long_wait() {
    _server->queue_replies({FakeOpenAiServer::rate_limit_reply({{"Retry-After", "30"}})});
    std::atomic_bool running{true};
    std::atomic_bool ended{false};
    NoticeLog notices;
    Failure failure;
    std::thread worker([&] {
        const TransferStop stop(running);
        const RetryWaitNotice scope(notices.listener());
        Completion completion(query(), QString::fromLatin1(KEY));
        failure = failure_of([&] { completion.complete(); });
        ended = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!notices.told_any() && clock.elapsed() < 5000)
        QTest::qWait(10);
    QCOMPARE(notices.told(), QStringLiteral("30"));
    QTest::qWait(200);
    QVERIFY2(!ended, "the wait ended before the stop");
    clock.restart();
    running = false;
    while (!ended && clock.elapsed() < 5000)
        QTest::qWait(10);
    const qint64 took = clock.elapsed();
    worker.join();
    QVERIFY2(took < 1000, qPrintable(QStringLiteral("the stop took %1 ms").arg(took)));
    QVERIFY2(failure.text.contains(QStringLiteral("cancelled")), qPrintable(failure.text));
    QCOMPARE(_server->request_count(), std::size_t(1));
}

void TestRetries::worker_forwards_the_wait() {
    ContentWorker worker(ContentWorker::Task([] {
                             RetryWaitNotice::tell(12);
                             RetryWaitNotice::tell(0);
                             return QVariant(QStringLiteral("done"));
                         }),
                         1, 1);
    QSignalSpy waits(&worker.signals, &WorkerSignals::waiting);
    worker.run();
    QCOMPARE(waits.size(), 2);
    QCOMPARE(waits.at(0).at(0).toInt(), 12);
    QCOMPARE(waits.at(1).at(0).toInt(), 0);
    // Outside a worker nobody is told, and nothing fails.
    RetryWaitNotice::tell(3);
}

void TestRetries::failure_text_of_the_limits_data() {
    QTest::addColumn<FakeOpenAiServer::Reply>("reply");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no credit") << FakeOpenAiServer::quota_reply() << OpenAiRefusal::NO_CREDIT;
    QTest::newRow("busy") << FakeOpenAiServer::rate_limit_reply({{"Retry-After", "0"}})
                          << OpenAiRefusal::BUSY;
}

// The user reads what to do, not the generic "something went wrong".
void TestRetries::failure_text_of_the_limits() {
    QFETCH(FakeOpenAiServer::Reply, reply);
    QFETCH(QString, shown);
    _server->set_reply(reply);
    Completion completion(query(), QString::fromLatin1(KEY));
    std::exception_ptr raised;
    try {
        completion.complete();
    } catch (...) {
        raised = std::current_exception();
    }
    QVERIFY(raised);
    QCOMPARE(ContentWorker::failure_text(raised), shown);
}

QTEST_GUILESS_MAIN(TestRetries)
#include "test_retries.moc"
