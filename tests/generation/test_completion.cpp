#include "core/Exceptions.h"
#include "core/Logger.h"
#include "core/Provider.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/Completion.h"
#include "generation/CompletionClient.h"
#include "generation/CompletionModels.h"
#include "generation/CompletionParams.h"
#include "generation/CompletionValueError.h"
#include "generation/ImageCompletion.h"
#include "generation/KeyNotSentError.h"
#include "generation/ModelList.h"
#include "generation/OpenAiRefusal.h"
#include "generation/PriceTable.h"
#include "generation/RefusedParameters.h"
#include "generation/TextCompletionModelError.h"
#include "generation/TextCompletionRefusedError.h"
#include "generation/TextStream.h"
#include "net/HttpClient.h"
#include "support/TestEnvironment.h"
#include "workers/ContentWorker.h"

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
    void models_and_endpoints_data();
    void models_and_endpoints();
    void model_setter();
    void cost_of_a_call_data();
    void cost_of_a_call();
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
    void client_without_model_sends_nothing();
    void requests_per_provider_data();
    void requests_per_provider();
    void key_is_not_sent_over_plain_http_data();
    void key_is_not_sent_over_plain_http();
    void compatible_server_model_list();
    void token_limit_per_server_data();
    void token_limit_per_server();
    void refused_parameter_is_dropped_and_remembered_data();
    void refused_parameter_is_dropped_and_remembered();
    void refused_parameter_is_retried_once();
    void unknown_model_names_the_model_data();
    void unknown_model_names_the_model();
    void chat_refusal_is_raised();
    void model_list_is_kept_with_its_time();
    void model_list_staleness_data();
    void model_list_staleness();
    void server_without_a_model_list_data();
    void server_without_a_model_list();
    void model_list_refusal_is_raised();
    void streamed_text_is_told_piece_by_piece_data();
    void streamed_text_is_told_piece_by_piece();
    void error_event_in_a_stream_is_raised();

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
    RefusedParameters::instance().clear();
    store_key(KEY);
}

void TestCompletion::defaults_are_sent_exactly() {
    _server->set_reply(FakeOpenAiServer::completion_reply("  \"Nine Lives\"  ", 11, 4));
    Completion completion(query(), QString::fromLatin1(KEY));
    const auto result = completion.complete();
    QVERIFY(result);
    QCOMPARE(result->first.text, QStringLiteral("  \"Nine Lives\"  "));
    QCOMPARE(result->second.total_tokens, 15LL);
    // The fake stands for the hosted service: gpt-4o-mini at 0.15 $ in and 0.60 $ out per million tokens.
    QVERIFY(qFuzzyCompare(result->second.total_cost, (11 * 0.15 + 4 * 0.60) / 1e6));
    QVERIFY(result->second.priced);
    QCOMPARE(result->second.model, QStringLiteral("gpt-4o-mini"));

    QCOMPARE(_server->request_count(), std::size_t(1));
    const FakeOpenAiServer::Request request = _server->last_request();
    QCOMPARE(request.method, std::string("POST"));
    QCOMPARE(request.path, std::string("/v1/chat/completions"));
    QCOMPARE(request.header("Authorization"), std::string("Bearer ") + KEY);
    QCOMPARE(request.header("Content-Type"), std::string("application/json"));
    // Every parameter, and nothing else; the composed prompt is the one user message.
    const Json expected =
        json_of(QStringLiteral("{\"model\": \"gpt-4o-mini\", \"messages\": [{\"role\": \"user\", "
                               "\"content\": \"write a title about Cats\"}], \"temperature\": 0.8, "
                               "\"max_completion_tokens\": 2500, "
                               "\"top_p\": 1.0, \"frequency_penalty\": 0.0, "
                               "\"presence_penalty\": 0.0}"));
    QCOMPARE(request.json(), expected);
    QVERIFY(request.json()["max_completion_tokens"].is_number_integer());
}

void TestCompletion::models_and_endpoints_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sent_model");
    QTest::addColumn<QString>("path");
    const QString chat = QStringLiteral("/v1/chat/completions");
    const QString legacy = QStringLiteral("/v1/completions");
    // Names an old settings file holds: the service shut those models down.
    QTest::newRow("davinci") << "davinci"
                             << "gpt-4o-mini" << chat;
    QTest::newRow("curie") << "curie"
                           << "gpt-4o-mini" << chat;
    QTest::newRow("babbage") << "babbage"
                             << "gpt-4o-mini" << chat;
    QTest::newRow("ada") << "ada"
                         << "gpt-4o-mini" << chat;
    QTest::newRow("text-davinci-003") << "text-davinci-003"
                                      << "gpt-4o-mini" << chat;
    QTest::newRow("Text-Ada-001") << "Text-Ada-001"
                                  << "gpt-4o-mini" << chat;
    QTest::newRow("gpt-4o") << "gpt-4o"
                            << "gpt-4o" << chat;
    QTest::newRow("reasoning model") << "o3-mini"
                                     << "o3-mini" << chat;
    QTest::newRow("local server model") << "llama3.1:8b"
                                        << "llama3.1:8b" << chat;
    QTest::newRow("instruct") << "gpt-3.5-turbo-instruct"
                              << "gpt-3.5-turbo-instruct" << legacy;
    QTest::newRow("davinci-002") << "davinci-002"
                                 << "davinci-002" << legacy;
    QTest::newRow("babbage-002") << "babbage-002"
                                 << "babbage-002" << legacy;
}

void TestCompletion::models_and_endpoints() {
    QFETCH(QString, name);
    QFETCH(QString, sent_model);
    QFETCH(QString, path);
    _server->set_reply(FakeOpenAiServer::completion_reply("text", 1500, 500));
    Completion completion(query(), QString::fromLatin1(KEY));
    completion.set_model(name);
    const auto result = completion.complete();
    QVERIFY(result);
    QCOMPARE(result->first.text, QStringLiteral("text"));
    const FakeOpenAiServer::Request request = _server->last_request();
    QCOMPARE(request.path, path.toStdString());
    const Json sent = request.json();
    QCOMPARE(sent["model"].get<std::string>(), sent_model.toStdString());
    // The chat endpoint takes the prompt as a message, the legacy one as a prompt.
    if (path.endsWith(QLatin1String("/chat/completions"))) {
        QVERIFY(!sent.contains("prompt"));
        QCOMPARE(sent["messages"][0]["content"], Json("write a title about Cats"));
    } else {
        QVERIFY(!sent.contains("messages"));
        QCOMPARE(sent["prompt"], Json::array({"write a title about Cats"}));
    }
    QCOMPARE(result->second.prompt_tokens, 1500LL);
    QCOMPARE(result->second.completion_tokens, 500LL);
    QCOMPARE(result->second.total_tokens, 2000LL);
}

void TestCompletion::cost_of_a_call_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("priced");
    QTest::addColumn<double>("cost"); // of 1,000 prompt and 2,000 completion tokens
    QTest::newRow("gpt-4o-mini") << "gpt-4o-mini" << true << (1000 * 0.15 + 2000 * 0.60) / 1e6;
    QTest::newRow("dated snapshot") << "gpt-4o-mini-2024-07-18" << true << (1000 * 0.15 + 2000 * 0.60) / 1e6;
    // gpt-4o is a prefix of gpt-4o-mini: each has its own price.
    QTest::newRow("gpt-4o") << "gpt-4o" << true << (1000 * 2.50 + 2000 * 10.00) / 1e6;
    QTest::newRow("legacy endpoint") << "gpt-3.5-turbo-instruct" << true << (1000 * 1.50 + 2000 * 2.00) / 1e6;
    // No price known: none is made up.
    QTest::newRow("local server model") << "llama3.1:8b" << false << 0.0;
    QTest::newRow("unknown variant") << "gpt-4o-mini-search" << false << 0.0;
    QTest::newRow("retired model, its old price") << "text-davinci-003" << true << 3000 / 1000.0 * 0.02;
}

void TestCompletion::cost_of_a_call() {
    QFETCH(QString, model);
    QFETCH(bool, priced);
    QFETCH(double, cost);
    TokenUsage usage;
    usage.prompt_tokens = 1000;
    usage.completion_tokens = 2000;
    usage.total_tokens = 3000;
    const std::optional<double> dollars = PriceTable::load().cost_of(model, usage);
    QCOMPARE(dollars.has_value(), priced);
    if (priced)
        QVERIFY2(qFuzzyCompare(*dollars, cost), qPrintable(QString::number(*dollars)));
}

void TestCompletion::model_setter() {
    Completion completion(query(), QString::fromLatin1(KEY));
    QCOMPARE(completion.model(), QStringLiteral("gpt-4o-mini"));
    completion.set_model(QStringLiteral("gpt-4o"));
    QCOMPARE(completion.model(), QStringLiteral("gpt-4o"));
    completion.set_model(QString());
    QCOMPARE(completion.model(), QStringLiteral("gpt-4o"));
    completion.set_model(QStringLiteral("  "));
    QCOMPARE(completion.model(), QStringLiteral("gpt-4o"));
    completion.set_model(QStringLiteral("curie"));
    QCOMPARE(completion.model(), QStringLiteral("gpt-4o-mini"));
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
    completion.set_model(QStringLiteral("gpt-4o"));
    completion.set_max_tokens(Json("300"));
    completion.set_temperature(Json("0.3"));
    completion.set_top_p(Json(0.9));
    completion.set_frequency_penalty(Json(0.25));
    completion.set_presence_penalty(Json("-1.5"));
    QVERIFY(completion.complete());
    const Json sent = _server->last_request().json();
    const Json expected = json_of(QStringLiteral(
        "{\"model\": \"gpt-4o\", \"messages\": [{\"role\": \"user\", \"content\": "
        "\"write a title about Cats\"}], \"temperature\": 0.3, \"max_completion_tokens\": 300, \"top_p\": "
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
        CompletionClient(QLatin1String(CompletionParams::DEFAULT_MODEL),
                         CompletionParams::DEFAULT_TEMPERATURE, QString::fromLatin1(KEY))
            .complete(prompt);
    }
    const Json sent = _server->last_request().json();
    QCOMPARE(sent["model"], Json("gpt-4o-mini"));
    QCOMPARE(sent["max_completion_tokens"], Json(2500));
    QCOMPARE(sent["temperature"], Json(0.8));
    QCOMPARE(sent["top_p"], Json(1.0));
    QCOMPARE(sent["frequency_penalty"], Json(0.0));
    QCOMPARE(sent["presence_penalty"], Json(0.0));
}

void TestCompletion::api_key_setter_replaces_the_client() {
    Completion completion(query(), QString::fromLatin1(KEY));
    completion.set_model(QStringLiteral("gpt-4.1-nano"));
    completion.set_temperature(Json(0.1));
    completion.set_api_key(QStringLiteral("sk-typed-in-wizard"));
    QVERIFY(completion.llm());
    QCOMPARE(completion.llm()->model_name, QStringLiteral("gpt-4.1-nano"));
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

void TestCompletion::client_without_model_sends_nothing() {
    CompletionParams params;
    params.model = QString();
    params.api_key = QString::fromLatin1(KEY);
    CompletionClient client(params);
    QVERIFY_THROWS_EXCEPTION(CompletionValueError, client.complete(QStringLiteral("write")));
    QCOMPARE(_server->request_count(), std::size_t(0));
}

void TestCompletion::token_limit_per_server_data() {
    QTest::addColumn<bool>("hosted");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("not_sent");
    QTest::newRow("hosted chat") << true << "gpt-4o-mini"
                                 << "max_completion_tokens"
                                 << "max_tokens";
    QTest::newRow("compatible chat") << false << "llama3.1:8b"
                                     << "max_tokens"
                                     << "max_completion_tokens";
    // The legacy endpoint knows the old name only, wherever it is.
    QTest::newRow("hosted legacy") << true << "gpt-3.5-turbo-instruct"
                                   << "max_tokens"
                                   << "max_completion_tokens";
}

void TestCompletion::token_limit_per_server() {
    QFETCH(bool, hosted);
    QFETCH(QString, model);
    QFETCH(QString, sent);
    QFETCH(QString, not_sent);
    Completion completion(query(), QString::fromLatin1(KEY));
    if (!hosted)
        completion.set_provider(Provider::compatible(QString::fromStdString(_server->base_url())));
    QVERIFY(completion.llm()->is_hosted() == hosted);
    completion.set_model(model);
    completion.set_max_tokens(Json(321));
    QVERIFY(completion.complete());
    const Json body = _server->last_request().json();
    QCOMPARE(body[sent.toStdString()], Json(321));
    QVERIFY(!body.contains(not_sent.toStdString()));
}

namespace {
// A model that refuses parameter: 400 while the body holds it, a chat answer once it is gone.
FakeOpenAiServer::Handler refusing(const std::string& parameter, const std::string& code) {
    return [parameter, code](const FakeOpenAiServer::Request& request) {
        if (request.json().contains(parameter))
            return FakeOpenAiServer::unsupported_parameter_reply(parameter, code);
        return FakeOpenAiServer::chat_reply("an answer without " + parameter);
    };
}
} // namespace

void TestCompletion::refused_parameter_is_dropped_and_remembered_data() {
    QTest::addColumn<bool>("hosted");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QString>("code");
    QTest::newRow("temperature value") << false << "temperature"
                                       << "unsupported_value";
    QTest::newRow("top_p") << false << "top_p"
                           << "unsupported_parameter";
    QTest::newRow("frequency_penalty") << false << "frequency_penalty"
                                       << "unsupported_parameter";
    QTest::newRow("presence_penalty") << false << "presence_penalty"
                                      << "unsupported_parameter";
    QTest::newRow("max_tokens") << false << "max_tokens"
                                << "unsupported_parameter";
    QTest::newRow("hosted temperature") << true << "temperature"
                                        << "unsupported_value";
}

void TestCompletion::refused_parameter_is_dropped_and_remembered() {
    QFETCH(bool, hosted);
    QFETCH(QString, parameter);
    QFETCH(QString, code);
    const Provider provider =
        hosted ? Provider() : Provider::compatible(QString::fromStdString(_server->base_url()));
    const std::string name = parameter.toStdString();
    _server->on("POST", "/v1/chat/completions", refusing(name, code.toStdString()));
    Completion first(query(), QString::fromLatin1(KEY));
    first.set_provider(provider);
    first.set_model(QStringLiteral("o3-mini"));
    const auto result = first.complete();
    QVERIFY(result);
    QCOMPARE(result->first.text, QString::fromStdString("an answer without " + name));
    const auto requests = _server->requests();
    QCOMPARE(requests.size(), std::size_t(2));
    QVERIFY(requests[0].json().contains(name));
    QVERIFY(!requests[1].json().contains(name));
    // Only what was refused is left out.
    QCOMPARE(requests[1].json()["model"], Json("o3-mini"));
    QVERIFY(requests[1].json().contains("messages"));
    QCOMPARE(requests[1].json().size(), requests[0].json().size() - 1);

    // The next call to that model does not send it at all; another model still gets it.
    Completion next(query(), QString::fromLatin1(KEY));
    next.set_provider(provider);
    next.set_model(QStringLiteral("o3-mini"));
    QVERIFY(next.complete());
    QCOMPARE(_server->request_count(), std::size_t(3));
    QVERIFY(!_server->last_request().json().contains(name));
    _server->reset();
    Completion other(query(), QString::fromLatin1(KEY));
    other.set_provider(provider);
    other.set_model(QStringLiteral("gpt-4o"));
    QVERIFY(other.complete());
    const Json other_body = _server->last_request().json();
    QVERIFY(other_body.contains(name));
}

void TestCompletion::refused_parameter_is_retried_once() {
    // A model that refuses one parameter after the other: the call is retried once, then fails.
    _server->on("POST", "/v1/chat/completions", [](const FakeOpenAiServer::Request& request) {
        if (request.json().contains("temperature"))
            return FakeOpenAiServer::unsupported_parameter_reply("temperature", "unsupported_value");
        if (request.json().contains("top_p"))
            return FakeOpenAiServer::unsupported_parameter_reply("top_p");
        return FakeOpenAiServer::chat_reply("never reached in the first call");
    });
    Completion completion(query(), QString::fromLatin1(KEY));
    completion.set_model(QStringLiteral("o1"));
    QString text;
    QCOMPARE(failure_of(completion, &text), QStringLiteral("invalid"));
    QVERIFY2(text.contains(QStringLiteral("top_p")), qPrintable(text));
    QCOMPARE(_server->request_count(), std::size_t(2));
    // Both are remembered: the next call goes through at once.
    QVERIFY(completion.complete());
    QCOMPARE(_server->request_count(), std::size_t(3));
}

void TestCompletion::unknown_model_names_the_model_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("service_message"); // empty: the service's model_not_found body
    QTest::newRow("404 model_not_found") << "gpt-5-imaginary" << 404 << "";
    QTest::newRow("400 does not exist")
        << "gpt-4-32k" << 400 << "The model `gpt-4-32k` does not exist or you do not have access to it.";
    QTest::newRow("400 deprecated") << "gpt-4-0314" << 400
                                    << "The model `gpt-4-0314` has been deprecated, learn more here: "
                                       "https://platform.openai.com/docs/deprecations";
    QTest::newRow("404 on the legacy endpoint") << "davinci-002" << 404 << "";
}

void TestCompletion::unknown_model_names_the_model() {
    QFETCH(QString, model);
    QFETCH(int, status);
    QFETCH(QString, service_message);
    _server->set_reply(service_message.isEmpty()
                           ? FakeOpenAiServer::model_not_found_reply(model.toStdString())
                           : FakeOpenAiServer::error_reply(status, service_message.toStdString()));
    Completion completion(query(), QString::fromLatin1(KEY));
    completion.set_model(model);
    std::exception_ptr failure;
    try {
        completion.complete();
    } catch (const TextCompletionModelError& error) {
        QCOMPARE(error.model, model);
        failure = std::current_exception();
    }
    QVERIFY2(failure, "no model error was raised");
    // What the user reads names the model and where to choose another, never "check your prompt".
    const QString shown = ContentWorker::failure_text(failure);
    QVERIFY2(shown.contains(model), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("Settings \u203a Completion")), qPrintable(shown));
    QVERIFY(!shown.contains(QStringLiteral("check your prompt")));
    QCOMPARE(_server->request_count(), std::size_t(1));
}

void TestCompletion::chat_refusal_is_raised() {
    FakeOpenAiServer::Reply reply = FakeOpenAiServer::chat_reply("unused");
    Json answer = Json::parse(reply.body);
    answer["choices"][0]["message"]["content"] = nullptr;
    answer["choices"][0]["message"]["refusal"] = "I can't help with that.";
    reply.body = answer.dump();
    _server->set_reply(reply);
    Completion completion(query(), QString::fromLatin1(KEY));
    try {
        completion.complete();
        QFAIL("the refusal was taken for a text");
    } catch (const TextCompletionRefusedError& error) {
        QVERIFY(error.text().contains(QStringLiteral("I can't help with that.")));
        QVERIFY(ContentWorker::failure_text(std::current_exception()).contains(QStringLiteral("refused")));
    }
}

void TestCompletion::model_list_is_kept_with_its_time() {
    QFile::remove(ModelList::file_path());
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    ModelList list = ModelList::current(QString::fromLatin1(KEY), false);
    QCOMPARE(list.models, (QStringList{"gpt-3.5-turbo-instruct", "gpt-4o", "gpt-4o-mini", "o3-mini"}));
    QCOMPARE(_server->request_count(), std::size_t(1));
    const FakeOpenAiServer::Request request = _server->last_request();
    QCOMPARE(request.method, std::string("GET"));
    QCOMPARE(request.path, std::string("/v1/models"));
    QCOMPARE(request.header("Authorization"), std::string("Bearer ") + KEY);

    // Kept in the data folder with the time it was read and the server it came from.
    const ModelList kept = ModelList::load();
    QCOMPARE(kept.models, list.models);
    QCOMPARE(kept.base_url.toStdString(), _server->base_url());
    QVERIFY(before <= kept.read_at && kept.read_at <= QDateTime::currentDateTimeUtc());
    QFile file(ModelList::file_path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(KEY));

    // Fresh: the kept list, the server is not asked.
    _server->on("GET", "/v1/models",
                [](const FakeOpenAiServer::Request&) { return FakeOpenAiServer::models_reply({"gpt-4.1"}); });
    QCOMPARE(ModelList::current(QString::fromLatin1(KEY), false).models, list.models);
    QCOMPARE(_server->request_count(), std::size_t(1));
    // Refresh asks the server whatever the age.
    QCOMPARE(ModelList::current(QString::fromLatin1(KEY), true).models, QStringList{"gpt-4.1"});
    QCOMPARE(_server->request_count(), std::size_t(2));

    // A day old: read again.
    list = ModelList::load();
    list.read_at = QDateTime::currentDateTimeUtc().addSecs(-25 * 3600);
    QVERIFY(list.save());
    _server->on("GET", "/v1/models",
                [](const FakeOpenAiServer::Request&) { return FakeOpenAiServer::models_reply({"o4-mini"}); });
    QCOMPARE(ModelList::current(QString::fromLatin1(KEY), false).models, QStringList{"o4-mini"});
    QCOMPARE(_server->request_count(), std::size_t(3));
    QVERIFY(ModelList::load().read_at.secsTo(QDateTime::currentDateTimeUtc()) < 60);
}

void TestCompletion::model_list_staleness_data() {
    QTest::addColumn<int>("age_seconds");
    QTest::addColumn<bool>("same_server");
    QTest::addColumn<bool>("stale");
    QTest::newRow("just read") << 0 << true << false;
    QTest::newRow("23 hours") << 23 * 3600 << true << false;
    QTest::newRow("a day") << 24 * 3600 << true << true;
    QTest::newRow("from the future") << -3600 << true << true;
    QTest::newRow("another server") << 0 << false << true;
}

void TestCompletion::model_list_staleness() {
    QFETCH(int, age_seconds);
    QFETCH(bool, same_server);
    QFETCH(bool, stale);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ModelList list;
    list.base_url = QStringLiteral("https://api.example.test/v1");
    list.read_at = now.addSecs(-age_seconds);
    QCOMPARE(list.is_stale(now, same_server ? "https://api.example.test/v1" : "http://localhost:11434/v1"),
             stale);
    QVERIFY(ModelList().is_stale(now, "https://api.example.test/v1"));
}

void TestCompletion::server_without_a_model_list_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("key");
    QTest::newRow("404") << 404 << "{\"error\": {\"message\": \"Not found\"}}" << KEY;
    QTest::newRow("empty list") << 200 << "{\"object\": \"list\", \"data\": []}" << KEY;
    QTest::newRow("no key: no Authorization header") << 200 << "{\"object\": \"list\", \"data\": []}"
                                                     << "";
}

void TestCompletion::server_without_a_model_list() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, key);
    _server->on("GET", "/v1/models", [status, body](const FakeOpenAiServer::Request&) {
        FakeOpenAiServer::Reply reply;
        reply.status = status;
        reply.body = body.toStdString();
        return reply;
    });
    const ModelList list = ModelList::current(key, true);
    QVERIFY(list.models.isEmpty());
    QVERIFY(list.read_at.isValid());
    QCOMPARE(_server->last_request().header("Authorization").empty(), key.isEmpty());
}

void TestCompletion::model_list_refusal_is_raised() {
    _server->on("GET", "/v1/models", [](const FakeOpenAiServer::Request&) {
        return FakeOpenAiServer::error_reply(401, "Incorrect API key provided: sk-test-0123456789.");
    });
    QFile::remove(ModelList::file_path());
    try {
        ModelList::current(QString::fromLatin1(KEY), true);
        QFAIL("a refused key gave a model list");
    } catch (const TextCompletionApiError& error) {
        QVERIFY2(!error.text().contains(QLatin1String(KEY)), qPrintable(error.text()));
    }
    // Nothing is kept from a refusal.
    QVERIFY(!QFile::exists(ModelList::file_path()));
}

namespace {
// A handler answering text unless the request carries parameter (then refused as the service does).
FakeOpenAiServer::Handler answering(const std::string& text, const std::string& refused) {
    return [text, refused](const FakeOpenAiServer::Request& request) {
        if (!refused.empty() && request.json().contains(refused))
            return FakeOpenAiServer::unsupported_parameter_reply(refused);
        return FakeOpenAiServer::completion_reply(text, 11, 4);
    };
}
} // namespace

void TestCompletion::streamed_text_is_told_piece_by_piece_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("server_streams");
    QTest::addColumn<QString>("refused");  // a parameter the server refuses
    QTest::addColumn<int>("pieces");       // told while the text came
    QTest::addColumn<long long>("tokens"); // counted for the call
    QTest::newRow("chat") << "gpt-4o-mini" << true << "" << 4 << 15LL;
    QTest::newRow("legacy endpoint") << "gpt-3.5-turbo-instruct" << true << "" << 4 << 15LL;
    // The call is sent again without the usage option: text, but no count.
    QTest::newRow("server without usage in streams") << "llama3.1:8b" << true << "stream_options" << 4 << 0LL;
    QTest::newRow("server that refuses streams") << "llama3.1:8b" << true << "stream" << 0 << 15LL;
    QTest::newRow("server that answers in one piece") << "llama3.1:8b" << false << "" << 0 << 15LL;
}

void TestCompletion::streamed_text_is_told_piece_by_piece() {
    QFETCH(QString, model);
    QFETCH(bool, server_streams);
    QFETCH(QString, refused);
    QFETCH(int, pieces);
    QFETCH(long long, tokens);
    const std::string text = "Nine lives, one cat";
    const FakeOpenAiServer::Handler legacy = answering(text, refused.toStdString());
    _server->on("POST", "/v1/completions", legacy);
    _server->on("POST", "/v1/chat/completions", [legacy](const FakeOpenAiServer::Request& request) {
        return FakeOpenAiServer::as_chat(legacy(request));
    });
    _server->set_streaming(server_streams);

    QStringList told;
    const TextStream stream([&told](const QString& piece) { told << piece; });
    Completion completion(query(), QString::fromLatin1(KEY));
    completion.set_model(model);
    const auto result = completion.complete();
    QVERIFY(result);
    QCOMPARE(result->first.text, QString::fromStdString(text));
    QCOMPARE(result->first.finish_reason, QStringLiteral("stop"));
    QCOMPARE(told.size(), pieces);
    if (pieces > 0)
        QCOMPARE(told.join(QString()), QString::fromStdString(text));
    QCOMPARE(result->second.total_tokens, tokens);
    QVERIFY(_server->last_request().json().value("stream", false) == (refused != QLatin1String("stream")));
}

// The service may end a stream with an error event in place of the text.
void TestCompletion::error_event_in_a_stream_is_raised() {
    _server->on("POST", "/v1/chat/completions", [](const FakeOpenAiServer::Request&) {
        FakeOpenAiServer::Reply reply;
        reply.content_type = "text/event-stream";
        reply.body = std::string("data: {\"error\": {\"message\": \"The server had an error while processing "
                                 "your request. Key ") +
                     KEY + "\", \"type\": \"server_error\"}}\n\n";
        return reply;
    });
    const TextStream stream([](const QString&) {});
    Completion completion(query(), QString::fromLatin1(KEY));
    try {
        (void)completion.complete();
        QFAIL("an error event gave a completion");
    } catch (const TextCompletionOpenAiError& error) {
        QVERIFY2(error.text().contains(QStringLiteral("had an error while processing")),
                 qPrintable(error.text()));
        QVERIFY(!error.text().contains(QLatin1String(KEY)));
    }
}

void TestCompletion::requests_per_provider_data() {
    QTest::addColumn<bool>("hosted");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("authorization");
    QTest::addColumn<QString>("limit");
    QTest::newRow("hosted with a key")
        << true << QString::fromLatin1(KEY) << QStringLiteral("Bearer ") + QLatin1String(KEY)
        << "max_completion_tokens";
    QTest::newRow("compatible without a key") << false << QString() << QString() << "max_tokens";
    QTest::newRow("compatible with a key over loopback http")
        << false << QStringLiteral("sk-local") << QStringLiteral("Bearer sk-local") << "max_tokens";
}

// Each provider's requests go to its own address; a server gets no
// Authorization header without a key, and the older name of the limit.
void TestCompletion::requests_per_provider() {
    QFETCH(bool, hosted);
    QFETCH(QString, key);
    QFETCH(QString, authorization);
    QFETCH(QString, limit);
    FakeOpenAiServer local(FakeOpenAiServer::Mode::Compatible);
    QVERIFY2(local.is_running(), local.error().c_str());
    local.set_reply(FakeOpenAiServer::completion_reply("a local text"));
    Completion completion(query(), key);
    completion.set_model(QStringLiteral("llama3.1:8b"));
    if (!hosted)
        completion.set_provider(Provider::compatible(QString::fromStdString(local.base_url())));
    QVERIFY(completion.llm());
    QCOMPARE(completion.llm()->is_hosted(), hosted);
    QVERIFY(completion.complete());
    FakeOpenAiServer& asked = hosted ? *_server : local;
    FakeOpenAiServer& not_asked = hosted ? local : *_server;
    QCOMPARE(asked.request_count(), std::size_t(1));
    QCOMPARE(not_asked.request_count(), std::size_t(0));
    const FakeOpenAiServer::Request request = asked.last_request();
    QCOMPARE(request.path, std::string("/v1/chat/completions"));
    QCOMPARE(QString::fromStdString(request.header("Authorization")), authorization);
    QVERIFY(request.json().contains(limit.toStdString()));
    QCOMPARE(request.json().size(), std::size_t(7)); // model, messages and five parameters
}

void TestCompletion::key_is_not_sent_over_plain_http_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("a name") << "http://example.invalid/v1";
    QTest::newRow("the local network") << "http://192.168.1.20:11434/v1";
}

// No request leaves: the text, the model list and the pictures all refuse
// before sending, with a sentence that says to use https.
void TestCompletion::key_is_not_sent_over_plain_http() {
    QFETCH(QString, url);
    const Provider remote = Provider::compatible(url);
    Completion completion(query(), QString::fromLatin1(KEY));
    completion.set_provider(remote);
    QString said;
    try {
        completion.complete();
        QFAIL("the key was sent");
    } catch (const KeyNotSentError& error) {
        said = error.text();
        QCOMPARE(ContentWorker::failure_text(std::current_exception()),
                 QStringLiteral("The generation failed: ") + said);
    }
    QVERIFY2(said.contains(url) && said.contains(QStringLiteral("https")), qPrintable(said));
    QVERIFY(!said.contains(QLatin1String(KEY)));
    QVERIFY_THROWS_EXCEPTION(KeyNotSentError, ModelList::current(remote, QString::fromLatin1(KEY), true));
    ImageCompletion pictures(QStringLiteral("a cat"), QString::fromLatin1(KEY));
    pictures.set_provider(remote);
    QVERIFY_THROWS_EXCEPTION(KeyNotSentError, pictures.generate());
    QCOMPARE(_server->request_count(), std::size_t(0));
}

// A compatible server without a list: its 404 is an empty list (the user
// types the model), kept for that server, asked without a key.
void TestCompletion::compatible_server_model_list() {
    FakeOpenAiServer local(FakeOpenAiServer::Mode::Compatible);
    QVERIFY2(local.is_running(), local.error().c_str());
    QFile::remove(ModelList::file_path());
    const Provider provider = Provider::compatible(QString::fromStdString(local.base_url()));
    const ModelList list = ModelList::current(provider, QString(), false);
    QVERIFY(list.models.isEmpty());
    QCOMPARE(local.request_count(), std::size_t(1));
    QCOMPARE(local.last_request().path, std::string("/v1/models"));
    QVERIFY(local.last_request().header("Authorization").empty());
    QCOMPARE(ModelList::load().base_url.toStdString(), local.base_url());
    QCOMPARE(_server->request_count(), std::size_t(0));
    // The OpenAI service's list is another server's: read again.
    QVERIFY(!ModelList::current(QString::fromLatin1(KEY), false).models.isEmpty());
    QCOMPARE(_server->request_count(), std::size_t(1));
}

QTEST_GUILESS_MAIN(TestCompletion)
#include "test_completion.moc"
