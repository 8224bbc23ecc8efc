#include "core/Logger.h"
#include "fakes/FakeOpenAiServer.h"
#include "net/HttpClient.h"
#include "net/HttpError.h"
#include "net/TransferStop.h"
#include "support/TestCertificate.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A port on 127.0.0.1 that is bound but not listening, so connecting is refused.
class RefusingPort {
  public:
    RefusingPort() {
        _socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(_socket, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(_socket); }
    int port() const { return _port; }

  private:
    int _socket = -1;
    int _port = 0;
};

// Answers with what it received: method, one request header and the body.
FakeOpenAiServer::Reply echo(const FakeOpenAiServer::Request& request) {
    FakeOpenAiServer::Reply reply;
    reply.status = 201;
    reply.content_type = "text/plain";
    reply.body = request.method + "|" + request.header("X-Test") + "|" + request.body;
    reply.headers = {{"X-Reply", "yes"}};
    return reply;
}

HttpError::Kind failure_of(const std::function<void()>& request, std::string* text = nullptr) {
    try {
        request();
    } catch (const HttpError& error) {
        if (text)
            *text = error.message;
        return error.kind;
    }
    throw std::runtime_error("the request did not fail");
}
} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void methods_send_headers_and_body_data();
    void methods_send_headers_and_body();
    void error_statuses_are_answers();
    void json_body();
    void multipart_upload();
    void slow_peer_times_out();
    void silent_peer_hits_the_first_byte_bound();
    void stop_ends_a_hanging_transfer();
    void stop_before_sending_sends_nothing();
    void refused_connection();
    void untrusted_certificate_is_refused();
    void oversized_answer_is_cut_off();
    void header_with_line_break_is_not_sent();
    void only_http_urls();
    void authorization_never_logged();
    void openai_address_points_at_fake();

  private:
    std::unique_ptr<FakeOpenAiServer> _server;
};

void TestHttpClient::initTestCase() {
    TestEnvironment::require_scratch_home();
    _server = std::make_unique<FakeOpenAiServer>();
    QVERIFY2(_server->is_running(), _server->error().c_str());
}

void TestHttpClient::init() {
    _server->reset();
    for (const char* method : {"GET", "POST", "DELETE"})
        _server->on(method, "/echo", echo);
}

void TestHttpClient::methods_send_headers_and_body_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("body");
    QTest::newRow("GET") << "GET"
                         << "";
    QTest::newRow("POST") << "POST"
                          << "a=1&b=two";
    QTest::newRow("POST empty body") << "POST"
                                     << "";
    QTest::newRow("DELETE") << "DELETE"
                            << "";
}

void TestHttpClient::methods_send_headers_and_body() {
    QFETCH(QString, method);
    QFETCH(QString, body);
    HttpClient client;
    const HttpHeaders headers = {{"X-Test", "value 1"}};
    const std::string url = _server->url("/echo");
    HttpResponse response;
    if (method == QLatin1String("GET"))
        response = client.get(url, headers);
    else if (method == QLatin1String("POST"))
        response = client.post(url, body.toStdString(), headers);
    else
        response = client.del(url, headers);
    QCOMPARE(response.status, 201L);
    QCOMPARE(QString::fromStdString(response.body), method + QStringLiteral("|value 1|") + body);
    QCOMPARE(response.header("x-reply"), std::string("yes"));
    QCOMPARE(response.header("Content-Type"), std::string("text/plain"));
    QCOMPARE(_server->last_request().method, method.toStdString());
}

void TestHttpClient::error_statuses_are_answers() {
    HttpClient client;
    _server->on("GET", "/fail", [](const FakeOpenAiServer::Request&) {
        return FakeOpenAiServer::error_reply(503, "down for maintenance");
    });
    const HttpResponse failed = client.get(_server->url("/fail"));
    QCOMPARE(failed.status, 503L);
    QVERIFY(failed.body.find("down for maintenance") != std::string::npos);
    // The same client goes on working after an error status.
    QCOMPARE(client.get(_server->url("/nowhere")).status, 404L);
    QCOMPARE(client.get(_server->url("/echo")).status, 201L);
}

void TestHttpClient::json_body() {
    HttpClient client;
    Json data = Json::object();
    data["text"] = "caf\xc3\xa9 \"quoted\"\nline";
    data["numbers"] = Json::array({1, 2.5, -3});
    data["flag"] = true;
    client.post_json(_server->url("/echo"), data, {{"Authorization", "Bearer k"}});
    const FakeOpenAiServer::Request request = _server->last_request();
    QCOMPARE(request.header("Content-Type"), std::string("application/json"));
    QCOMPARE(request.header("Authorization"), std::string("Bearer k"));
    QCOMPARE(request.json(), data);
}

void TestHttpClient::multipart_upload() {
    HttpClient client;
    MultipartFile file;
    file.file_name = "image_0.jpg";
    file.mime_type = "image/jpeg";
    file.data = std::string("\xff\xd8\x00\x01 binary\r\n--not-a-boundary", 30);
    const HttpResponse response =
        client.post_multipart(_server->url("/echo"), {{"title", "A picture"}, {"alt_text", "a cat"}}, file);
    QCOMPARE(response.status, 201L);
    const FakeOpenAiServer::Request request = _server->last_request();
    QVERIFY(request.header("Content-Type").rfind("multipart/form-data; boundary=", 0) == 0);
    std::map<std::string, FakeOpenAiServer::FormPart> parts;
    for (const auto& part : request.files)
        parts[part.name] = part;
    QCOMPARE(parts.size(), std::size_t(3));
    QCOMPARE(parts["title"].content, std::string("A picture"));
    QCOMPARE(parts["alt_text"].content, std::string("a cat"));
    QCOMPARE(parts["file"].filename, std::string("image_0.jpg"));
    QCOMPARE(parts["file"].content_type, std::string("image/jpeg"));
    QCOMPARE(parts["file"].content, file.data);
}

void TestHttpClient::slow_peer_times_out() {
    _server->on("GET", "/slow", [](const FakeOpenAiServer::Request&) {
        FakeOpenAiServer::Reply reply;
        reply.body = "late";
        reply.delay = std::chrono::milliseconds(5000);
        return reply;
    });
    HttpClient client;
    client.set_timeout(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    std::string text;
    QCOMPARE(failure_of([&] { client.get(_server->url("/slow")); }, &text), HttpError::Kind::Timeout);
    QVERIFY2(clock.elapsed() < 4000, "the bound did not end the request");
    QVERIFY2(text.find("imeout") != std::string::npos || text.find("timed out") != std::string::npos,
             text.c_str());
}

// No overall bound: the wait for the answer to begin ends the request on its own.
void TestHttpClient::silent_peer_hits_the_first_byte_bound() {
    _server->on("GET", "/silent", [](const FakeOpenAiServer::Request&) {
        FakeOpenAiServer::Reply reply;
        reply.body = "late";
        reply.delay = std::chrono::milliseconds(5000);
        return reply;
    });
    HttpClient client;
    QCOMPARE(client.first_byte_timeout(), HttpClient::FIRST_BYTE_TIMEOUT);
    QVERIFY(std::chrono::duration_cast<std::chrono::milliseconds>(HttpClient::LOW_SPEED_TIME) >=
            HttpClient::FIRST_BYTE_TIMEOUT);
    client.set_first_byte_timeout(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    std::string text;
    QCOMPARE(failure_of([&] { client.get(_server->url("/silent")); }, &text), HttpError::Kind::Timeout);
    QVERIFY2(clock.elapsed() < 3000, "the first-byte bound did not end the request");
    QCOMPARE(text, std::string("no answer began within 300 ms"));
    // The next request on the same client is bounded afresh and answered.
    _server->on("GET", "/quick", [](const FakeOpenAiServer::Request&) {
        FakeOpenAiServer::Reply reply;
        reply.body = "here";
        return reply;
    });
    QCOMPARE(client.get(_server->url("/quick")).body, std::string("here"));
}

// A peer that takes its time answers only after the worker was told to stop:
// the transfer must end within the second, whatever the peer does.
void TestHttpClient::stop_ends_a_hanging_transfer() {
    _server->on("POST", "/hang", [](const FakeOpenAiServer::Request&) {
        FakeOpenAiServer::Reply reply;
        reply.body = "late";
        reply.delay = std::chrono::milliseconds(5000);
        return reply;
    });
    std::atomic_bool running{true};
    std::atomic_bool ended{false};
    HttpError::Kind kind = HttpError::Kind::Connection;
    std::thread worker([&] {
        const TransferStop scope(running);
        HttpClient client;
        try {
            kind = failure_of([&] { client.post(_server->url("/hang"), "{}"); });
        } catch (const std::runtime_error&) {
            kind = HttpError::Kind::InvalidRequest; // answered: the stop was not seen
        }
        ended = true;
    });
    QTest::qWait(300);
    QVERIFY2(!ended, "the transfer ended before it was stopped");
    QElapsedTimer clock;
    clock.start();
    running = false;
    while (!ended && clock.elapsed() < 5000)
        QTest::qWait(20);
    const qint64 took = clock.elapsed();
    worker.join();
    QCOMPARE(kind, HttpError::Kind::Cancelled);
    QVERIFY2(took < 2000, qPrintable(QStringLiteral("the stop took %1 ms").arg(took)));
}

void TestHttpClient::stop_before_sending_sends_nothing() {
    std::atomic_bool running{false};
    const TransferStop scope(running);
    HttpClient client;
    QCOMPARE(failure_of([&] { client.get(_server->url("/echo")); }), HttpError::Kind::Cancelled);
    QCOMPARE(_server->requests().size(), std::size_t{0});
}

void TestHttpClient::refused_connection() {
    const RefusingPort closed;
    HttpClient client;
    std::string text;
    const auto kind = failure_of(
        [&] { client.get("https://127.0.0.1:" + std::to_string(closed.port()) + "/v1/completions"); }, &text);
    QCOMPARE(kind, HttpError::Kind::Connection);
    QVERIFY2(text.find(std::to_string(closed.port())) != std::string::npos, text.c_str());
}

void TestHttpClient::untrusted_certificate_is_refused() {
    const TestCertificate other;
    QVERIFY2(other.is_valid(), qPrintable(other.error()));
    HttpClient::set_ca_file(other.cert_path().toStdString());
    HttpClient client;
    std::string text;
    const auto kind = failure_of([&] { client.get(_server->url("/echo")); }, &text);
    HttpClient::set_ca_file(_server->cert_path());
    QCOMPARE(kind, HttpError::Kind::Connection);
    QVERIFY2(text.find("certificate") != std::string::npos, text.c_str());
    QCOMPARE(_server->request_count(), std::size_t(0));
}

void TestHttpClient::oversized_answer_is_cut_off() {
    QCOMPARE(HttpClient().max_response_bytes(), std::size_t(32 * 1024 * 1024));
    _server->on("GET", "/big", [](const FakeOpenAiServer::Request&) {
        FakeOpenAiServer::Reply reply;
        reply.body = std::string(4096, 'x');
        return reply;
    });
    HttpClient client;
    client.set_max_response_bytes(1024);
    QCOMPARE(failure_of([&] { client.get(_server->url("/big")); }), HttpError::Kind::TooLarge);
    client.set_max_response_bytes(4096);
    QCOMPARE(client.get(_server->url("/big")).body.size(), std::size_t(4096));
}

void TestHttpClient::header_with_line_break_is_not_sent() {
    HttpClient client;
    QCOMPARE(failure_of([&] {
                 client.get(_server->url("/echo"), {{"Authorization", "Bearer key\r\nX-Injected: 1"}});
             }),
             HttpError::Kind::InvalidRequest);
    QCOMPARE(_server->request_count(), std::size_t(0));
}

void TestHttpClient::only_http_urls() {
    HttpClient client;
    QCOMPARE(failure_of([&] { client.get("file:///etc/hostname"); }), HttpError::Kind::InvalidRequest);
    QCOMPARE(failure_of([&] { client.get("not a url"); }), HttpError::Kind::InvalidRequest);
}

void TestHttpClient::authorization_never_logged() {
    HttpClient client;
    client.get(_server->url("/echo"), {{"Authorization", "Bearer sk-never-in-the-log"}});
    const RefusingPort closed;
    try {
        client.get("https://127.0.0.1:" + std::to_string(closed.port()) + "/x",
                   {{"Authorization", "Bearer sk-never-in-the-log"}});
    } catch (const HttpError&) {
    }
    QFile log(Logger::instance().file_path());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY(text.contains("/echo"));
    QVERIFY(!text.contains("sk-never-in-the-log"));
}

void TestHttpClient::openai_address_points_at_fake() {
    QCOMPARE(HttpClient::openai_base_url(), _server->base_url());
    HttpClient client;
    const HttpResponse response =
        client.post_json(HttpClient::openai_base_url() + "/completions", Json::object(), {});
    QCOMPARE(response.status, 200L);
    QCOMPARE(_server->last_request().path, std::string("/v1/completions"));
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
