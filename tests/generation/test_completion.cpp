#include "core/Exceptions.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/Completion.h"
#include "generation/CompletionClient.h"
#include "generation/CompletionParams.h"
#include "generation/CompletionValueError.h"
#include "generation/OpenAiRefusal.h"
#include "net/HttpClient.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const char* const KEY = "sk-test-0123456789";

TextQuery query(const QString& prompt = QStringLiteral("Write a title about {topic}")) {
    Json values = Json::object();
    values["topic"] = "Cats";
    return TextQuery({QStringLiteral("qlineedit"), prompt}, values);
}

void store_key(const Json& key) {
    Json settings = Json::object();
    if (!key.is_null())
        settings["openaikey"] = key;
    create_file(QStringLiteral("settings.json"), settings);
}

// The name of the completion error that complete() raised, or "none".
QString failure_of(Completion& completion, QString* text = nullptr) {
    const auto keep = [&](const std::exception& error) {
        if (text)
            *text = QString::fromUtf8(error.what());
    };
    try {
        completion.complete();
    } catch (const TextCompletionApiError& error) {
        keep(error);
        return QStringLiteral("api");
    } catch (const TextCompletionTimeoutError& error) {
        keep(error);
        return QStringLiteral("timeout");
    } catch (const TextCompletionInvalidRequestError& error) {
        keep(error);
        return QStringLiteral("invalid");
    } catch (const TextCompletionOpenAiError& error) {
        keep(error);
        return QStringLiteral("openai");
    }
    return QStringLiteral("none");
}

using Setter = void (Completion::*)(const Json&);
using Getter = double (*)(const Completion&);

struct Accessor {
    Setter set;
    Getter get;
};

Accessor accessor(const QString& name) {
    if (name == QLatin1String("max_tokens"))
        return {&Completion::set_max_tokens, [](const Completion& c) { return double(c.max_tokens()); }};
    if (name == QLatin1String("temperature"))
        return {&Completion::set_temperature, [](const Completion& c) { return c.temperature(); }};
    if (name == QLatin1String("top_p"))
        return {&Completion::set_top_p, [](const Completion& c) { return c.top_p(); }};
    if (name == QLatin1String("frequency_penalty"))
        return {&Completion::set_frequency_penalty,
                [](const Completion& c) { return c.frequency_penalty(); }};
    return {&Completion::set_presence_penalty, [](const Completion& c) { return c.presence_penalty(); }};
}

Json json_of(const QString& text) {
    return Json::parse(text.toStdString());
}
} // namespace

class TestCompletion : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void defaults_are_sent_exactly();
    void models_and_prices_data();
    void models_and_prices();
    void model_setter();
    void setters_data();
    void setters();
    void setters_refuse_non_numbers_data();
    void setters_refuse_non_numbers();
    void set_values_travel_with_the_request();
    void last_generation_is_taken();
    void key_is_handed_in_never_read_from_the_settings();
    void every_client_sends_the_same_defaults_data();
    void every_client_sends_the_same_defaults();
    void api_key_setter_replaces_the_client();
    void no_key_fails_without_request();
    void service_errors_data();
    void service_errors();
    void slow_server_times_out();
    void failed_connection();
    void unbuildable_request_returns_nothing_data();
    void unbuildable_request_returns_nothing();

  private:
    std::unique_ptr<FakeOpenAiServer> _server;
};

void TestCompletion::initTestCase() {
    TestEnvironment::require_scratch_home();
    _server = std::make_unique<FakeOpenAiServer>();
    QVERIFY2(_server->is_running(), _server->error().c_str());
}

void TestCompletion::init() {
    _server->reset();
    store_key(KEY);
}

void TestCompletion::defaults_are_sent_exactly() {
    _server->set_reply(FakeOpenAiServer::completion_reply("  \"Nine Lives\"  ", 11, 4));
    Completion completion(query(), QString::fromLatin1(KEY));
    const auto result = completion.complete();
    QVERIFY(result);
    QCOMPARE(result->first.text, QStringLiteral("  \"Nine Lives\"  "));
    QCOMPARE(result->second.total_tokens, 15LL);
    QCOMPARE(result->second.total_cost, 15 / 1000.0 * 0.02);

    QCOMPARE(_server->request_count(), std::size_t(1));
    const FakeOpenAiServer::Request request = _server->last_request();
    QCOMPARE(request.method, std::string("POST"));
    QCOMPARE(request.path, std::string("/v1/completions"));
    QCOMPARE(request.header("Authorization"), std::string("Bearer ") + KEY);
    QCOMPARE(request.header("Content-Type"), std::string("application/json"));
    // Every parameter, and nothing else.
    const Json expected =
        json_of(QStringLiteral("{\"model\": \"text-davinci-003\", \"prompt\": [\"write a title "
                               "about Cats\"], \"temperature\": 0.8, \"max_tokens\": 2500, "
                               "\"top_p\": 1.0, \"frequency_penalty\": 0.0, "
                               "\"presence_penalty\": 0.0}"));
    QCOMPARE(request.json(), expected);
    QVERIFY(request.json()["max_tokens"].is_number_integer());
}

void TestCompletion::models_and_prices_data() {
    QTest::addColumn<QString>("short_name");
    QTest::addColumn<QString>("model_id");
    QTest::addColumn<double>("price_per_1k");
    QTest::newRow("curie") << "curie"
                           << "text-curie-001" << 0.002;
    QTest::newRow("davinci") << "davinci"
                             << "text-davinci-003" << 0.02;
    QTest::newRow("babbage") << "babbage"
                             << "text-babbage-001" << 0.0005;
    QTest::newRow("ada") << "ada"
                         << "text-ada-001" << 0.0004;
}

void TestCompletion::models_and_prices() {
    QFETCH(QString, short_name);
    QFETCH(QString, model_id);
    QFETCH(double, price_per_1k);
    _server->set_reply(FakeOpenAiServer::completion_reply("text", 1500, 500));
    Completion completion(query(), QString::fromLatin1(KEY));
    completion.set_model(short_name);
    const auto result = completion.complete();
    QVERIFY(result);
    QCOMPARE(_server->last_request().json()["model"].get<std::string>(), model_id.toStdString());
    QCOMPARE(result->second.prompt_tokens, 1500LL);
    QCOMPARE(result->second.completion_tokens, 500LL);
    QCOMPARE(result->second.total_tokens, 2000LL);
    QVERIFY(qFuzzyCompare(result->second.total_cost, 2 * price_per_1k));
}

void TestCompletion::model_setter() {
    QCOMPARE(Completion::_OPENAI_MODELS.size(), std::size_t(4));
    QCOMPARE(Completion::_OPENAI_MODELS.front().first, QStringLiteral("curie"));
    Completion completion(query(), QString::fromLatin1(KEY));
    QCOMPARE(completion.model(), QStringLiteral("text-davinci-003"));
    completion.set_model(QStringLiteral("curie"));
    QCOMPARE(completion.model(), QStringLiteral("text-curie-001"));
    completion.set_model(QString());
    QCOMPARE(completion.model(), QStringLiteral("text-curie-001"));
    completion.set_model(QStringLiteral("gpt-unknown"));
    QVERIFY(completion.model().isNull());
}

void TestCompletion::setters_data() {
    QTest::addColumn<QString>("setter");
    QTest::addColumn<QString>("first"); // set before, "" for none
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("temperature above 1") << "temperature"
                                         << ""
                                         << "1.5" << 1.0;
    QTest::newRow("temperature below 0") << "temperature"
                                         << ""
                                         << "-0.2" << 0.0;
    QTest::newRow("temperature text") << "temperature"
                                      << ""
                                      << "\"0.3\"" << 0.3;
    QTest::newRow("temperature zero accepted") << "temperature"
                                               << "0.5"
                                               << "0" << 0.0;
    QTest::newRow("max_tokens text") << "max_tokens"
                                     << ""
                                     << "\"300\"" << 300.0;
    QTest::newRow("max_tokens zero keeps") << "max_tokens"
                                           << ""
                                           << "0" << 2500.0;
    QTest::newRow("max_tokens empty keeps") << "max_tokens"
                                            << ""
                                            << "\"\"" << 2500.0;
    QTest::newRow("max_tokens zero text keeps") << "max_tokens"
                                                << "\"700\""
                                                << "\"0\"" << 700.0;
    QTest::newRow("top_p zero keeps") << "top_p"
                                      << ""
                                      << "0" << 1.0;
    QTest::newRow("top_p text") << "top_p"
                                << ""
                                << "\"0.5\"" << 0.5;
    QTest::newRow("frequency_penalty zero keeps") << "frequency_penalty"
                                                  << "0.7"
                                                  << "0" << 0.7;
    QTest::newRow("frequency_penalty text") << "frequency_penalty"
                                            << ""
                                            << "\"1.2\"" << 1.2;
    QTest::newRow("frequency_penalty negative") << "frequency_penalty"
                                                << ""
                                                << "-0.5" << -0.5;
    QTest::newRow("presence_penalty zero keeps") << "presence_penalty"
                                                 << "0.4"
                                                 << "0.0" << 0.4;
    QTest::newRow("presence_penalty empty keeps") << "presence_penalty"
                                                  << "0.4"
                                                  << "\"\"" << 0.4;
    QTest::newRow("presence_penalty null keeps") << "presence_penalty"
                                                 << ""
                                                 << "null" << 0.0;
}

void TestCompletion::setters() {
    QFETCH(QString, setter);
    QFETCH(QString, first);
    QFETCH(QString, value);
    QFETCH(double, expected);
    Completion completion(query(), QString::fromLatin1(KEY));
    const Accessor member = accessor(setter);
    if (!first.isEmpty())
        (completion.*member.set)(json_of(first));
    (completion.*member.set)(json_of(value));
    QCOMPARE(member.get(completion), expected);
}

void TestCompletion::setters_refuse_non_numbers_data() {
    QTest::addColumn<QString>("setter");
    QTest::addColumn<QString>("value");
    QTest::newRow("max_tokens words") << "max_tokens"
                                      << "\"many\"";
    QTest::newRow("max_tokens real text") << "max_tokens"
                                          << "\"300.5\"";
    QTest::newRow("max_tokens beyond int") << "max_tokens"
                                           << "99999999999";
    QTest::newRow("temperature words") << "temperature"
                                       << "\"warm\"";
    QTest::newRow("temperature empty") << "temperature"
                                       << "\"\"";
    QTest::newRow("temperature not finite") << "temperature"
                                            << "\"nan\"";
    QTest::newRow("top_p flag") << "top_p"
                                << "true";
    QTest::newRow("presence_penalty list") << "presence_penalty"
                                           << "[1]";
}

void TestCompletion::setters_refuse_non_numbers() {
    QFETCH(QString, setter);
    QFETCH(QString, value);
    Completion completion(query(), QString::fromLatin1(KEY));
    const Accessor member = accessor(setter);
    const double before = member.get(completion);
    QVERIFY_THROWS_EXCEPTION(CompletionValueError, (completion.*member.set)(json_of(value)));
    QCOMPARE(member.get(completion), before);
}

void TestCompletion::set_values_travel_with_the_request() {
    Completion completion(query(), QString::fromLatin1(KEY));
    completion.set_model(QStringLiteral("ada"));
    completion.set_max_tokens(Json("300"));
    completion.set_temperature(Json("0.3"));
    completion.set_top_p(Json(0.9));
    completion.set_frequency_penalty(Json(0.25));
    completion.set_presence_penalty(Json("-1.5"));
    QVERIFY(completion.complete());
    const Json sent = _server->last_request().json();
    const Json expected =
        json_of(QStringLiteral("{\"model\": \"text-ada-001\", \"prompt\": [\"write a title about "
                               "Cats\"], \"temperature\": 0.3, \"max_tokens\": 300, \"top_p\": "
                               "0.9, \"frequency_penalty\": 0.25, \"presence_penalty\": -1.5}"));
    QCOMPARE(sent, expected);
}

void TestCompletion::last_generation_is_taken() {
    FakeOpenAiServer::Reply reply = FakeOpenAiServer::completion_reply("unused");
    Json answer = Json::parse(reply.body);
    Json second = answer["choices"][0];
    second["text"] = "the last one";
    second["index"] = 1;
    answer["choices"].push_back(second);
    reply.body = answer.dump();
    _server->set_reply(reply);
    Completion completion(query(), QString::fromLatin1(KEY));
    const auto result = completion.complete();
    QVERIFY(result);
    QCOMPARE(result->first.text, QStringLiteral("the last one"));
    QCOMPARE(result->first.finish_reason, QStringLiteral("stop"));
}

void TestCompletion::key_is_handed_in_never_read_from_the_settings() {
    // The settings hold KEY (init); the completion sends only what it was handed.
    Completion handed(query(), QStringLiteral("sk-handed-in"));
    QCOMPARE(handed.api_key(), QStringLiteral("sk-handed-in"));
    QVERIFY(handed.complete());
    QCOMPARE(_server->last_request().header("Authorization"), std::string("Bearer sk-handed-in"));
    Completion without(query());
    QVERIFY(!without.llm());
    QCOMPARE(failure_of(without), QStringLiteral("api"));
    QCOMPARE(_server->request_count(), std::size_t(1));
}

void TestCompletion::every_client_sends_the_same_defaults_data() {
    QTest::addColumn<QString>("maker");
    QTest::newRow("completion") << "completion";
    QTest::newRow("client from default params") << "params";
    QTest::newRow("client from model, temperature and key") << "short";
}

// One set of defaults: a client made any way sends what a completion sends.
void TestCompletion::every_client_sends_the_same_defaults() {
    QFETCH(QString, maker);
    const QString prompt = QStringLiteral("write a title about Cats");
    if (maker == QLatin1String("completion")) {
        QVERIFY(Completion(query(), QString::fromLatin1(KEY)).complete());
    } else if (maker == QLatin1String("params")) {
        CompletionParams params;
        params.api_key = QString::fromLatin1(KEY);
        CompletionClient(params).complete(prompt);
    } else {
        CompletionClient(QStringLiteral("text-davinci-003"), CompletionParams::DEFAULT_TEMPERATURE,
                         QString::fromLatin1(KEY))
            .complete(prompt);
    }
    const Json sent = _server->last_request().json();
    QCOMPARE(sent["model"], Json("text-davinci-003"));
    QCOMPARE(sent["max_tokens"], Json(2500));
    QCOMPARE(sent["temperature"], Json(0.8));
    QCOMPARE(sent["top_p"], Json(1.0));
    QCOMPARE(sent["frequency_penalty"], Json(0.0));
    QCOMPARE(sent["presence_penalty"], Json(0.0));
}

void TestCompletion::api_key_setter_replaces_the_client() {
    Completion completion(query(), QString::fromLatin1(KEY));
    completion.set_model(QStringLiteral("babbage"));
    completion.set_temperature(Json(0.1));
    completion.set_api_key(QStringLiteral("sk-typed-in-wizard"));
    QVERIFY(completion.llm());
    QCOMPARE(completion.llm()->model_name, QStringLiteral("text-babbage-001"));
    QCOMPARE(completion.llm()->temperature, 0.1);
    QVERIFY(completion.complete());
    QCOMPARE(_server->last_request().header("Authorization"), std::string("Bearer sk-typed-in-wizard"));
}

void TestCompletion::no_key_fails_without_request() {
    for (const Json& key : {Json(), Json("")}) {
        store_key(key);
        Completion completion(query());
        QVERIFY(!completion.llm());
        QCOMPARE(failure_of(completion), QStringLiteral("api"));
    }
    QCOMPARE(_server->request_count(), std::size_t(0));
}

void TestCompletion::service_errors_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body"); // "error:<message>" for an OpenAI error body
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    const QString prefix = QStringLiteral("this error occured during completion: ");
    QTest::newRow("401") << 401 << "error:Incorrect API key provided"
                         << "api" << prefix + "Incorrect API key provided";
    QTest::newRow("403") << 403 << "error:Country not supported"
                         << "api" << prefix + "Country not supported";
    QTest::newRow("400") << 400 << "error:max_tokens is too large"
                         << "invalid" << prefix + "max_tokens is too large";
    QTest::newRow("404") << 404 << "error:The model does not exist"
                         << "invalid" << prefix + "The model does not exist";
    QTest::newRow("422") << 422 << "error:Unprocessable"
                         << "invalid" << prefix + "Unprocessable";
    QTest::newRow("429") << 429 << "error:Rate limit reached"
                         << "openai"
                         << prefix + QString::fromLatin1(OpenAiRefusal::BUSY) + " (Rate limit reached)";
    QTest::newRow("500") << 500 << "error:The server had an error"
                         << "openai" << prefix + "The server had an error";
    QTest::newRow("503 without body") << 503 << ""
                                      << "openai" << prefix + "the OpenAI service answered with status 503";
    QTest::newRow("401 with an html page") << 401 << "<html>denied</html>"
                                           << "api" << prefix + "the OpenAI service answered with status 401";
    QTest::newRow("302 redirect") << 302 << ""
                                  << "openai" << prefix + "the OpenAI service answered with status 302";
    QTest::newRow("200 garbage") << 200 << "garbage"
                                 << "openai"
                                 << prefix + "the answer of the OpenAI service is not a completion";
    QTest::newRow("200 without choices")
        << 200 << "{\"usage\": {\"total_tokens\": 3}}"
        << "openai" << prefix + "the answer of the OpenAI service is not a completion";
    QTest::newRow("200 with empty choices")
        << 200 << "{\"choices\": [], \"usage\": {\"total_tokens\": 3}}"
        << "openai" << prefix + "the answer of the OpenAI service is not a completion";
    QTest::newRow("200 without usage")
        << 200 << "{\"choices\": [{\"text\": \"x\"}]}"
        << "openai" << prefix + "the answer of the OpenAI service is not a completion";
    QTest::newRow("200 text not a string")
        << 200 << "{\"choices\": [{\"text\": 5}], \"usage\": {\"total_tokens\": 3}}"
        << "openai" << prefix + "the answer of the OpenAI service is not a completion";
    QTest::newRow("200 with an error body") << 200 << "error:overloaded"
                                            << "openai" << prefix + "overloaded";
}

void TestCompletion::service_errors() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    FakeOpenAiServer::Reply reply;
    if (body.startsWith(QLatin1String("error:"))) {
        reply = FakeOpenAiServer::error_reply(status, body.mid(6).toStdString());
    } else if (body == QLatin1String("garbage")) {
        reply = FakeOpenAiServer::garbage_reply();
    } else {
        reply.body = body.toStdString();
    }
    reply.status = status;
    _server->set_reply(reply);
    Completion completion(query(), QString::fromLatin1(KEY));
    QString text;
    QCOMPARE(failure_of(completion, &text), kind);
    QCOMPARE(text, message);
}

void TestCompletion::slow_server_times_out() {
    FakeOpenAiServer::Reply reply = FakeOpenAiServer::completion_reply("too late");
    reply.delay = std::chrono::milliseconds(5000);
    _server->set_reply(reply);
    Completion completion(query(), QString::fromLatin1(KEY));
    QCOMPARE(completion.request_timeout(), Completion::DEFAULT_REQUEST_TIMEOUT);
    completion.set_request_timeout(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(failure_of(completion), QStringLiteral("timeout"));
    QVERIFY2(clock.elapsed() < 4000, "the request time-out did not end the call");
}

void TestCompletion::failed_connection() {
    // A bound port with no listener refuses the connection.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    QCOMPARE(::bind(socket, reinterpret_cast<sockaddr*>(&address), length), 0);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    HttpClient::set_openai_base_url("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/v1");
    Completion completion(query(), QString::fromLatin1(KEY));
    QString text;
    const QString kind = failure_of(completion, &text);
    HttpClient::set_openai_base_url(_server->base_url());
    ::close(socket);
    QCOMPARE(kind, QStringLiteral("openai"));
    QVERIFY2(text.contains(QStringLiteral("127.0.0.1")), qPrintable(text));
}

void TestCompletion::unbuildable_request_returns_nothing_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("logged");
    QTest::newRow("unknown model") << "gpt-unknown"
                                   << "Write about {topic}"
                                   << "no model is chosen";
    QTest::newRow("empty prompt") << ""
                                  << ""
                                  << "the prompt to complete is empty";
}

void TestCompletion::unbuildable_request_returns_nothing() {
    QFETCH(QString, model);
    QFETCH(QString, prompt);
    QFETCH(QString, logged);
    Completion completion(query(prompt), QString::fromLatin1(KEY));
    completion.set_model(model);
    QVERIFY(!completion.complete());
    QCOMPARE(_server->request_count(), std::size_t(0));
    QFile log(Logger::instance().file_path());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains(("ERROR - the completion request was not sent: " + logged).toUtf8()));
}

QTEST_GUILESS_MAIN(TestCompletion)
#include "test_completion.moc"
