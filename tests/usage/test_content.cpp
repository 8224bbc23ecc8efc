#include "core/Exceptions.h"
#include "core/Logger.h"
#include "core/Provider.h"
#include "core/Settings.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/CompletionClient.h"
#include "generation/CompletionValueError.h"
#include "generation/Content.h"
#include "storage/PendingUsage.h"
#include "support/TestEnvironment.h"
#include "usage/UsageFixture.h"
#include "workers/ContentWorker.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

using namespace usage_fixture;

namespace {
const QString BODY = QStringLiteral("qplaintextedit");
const QString LINE = QStringLiteral("qlineedit");

// The kind of failure generate raised, or "none".
QString failure_of(const Content& content, const std::pair<QString, QString>& element_prompt) {
    try {
        content.generate(element_prompt);
    } catch (const TextCompletionInvalidRequestError&) {
        return QStringLiteral("invalid request");
    } catch (const TextCompletionError&) {
        return QStringLiteral("completion");
    } catch (const PromptTemplateError&) {
        return QStringLiteral("prompt");
    } catch (const CompletionValueError&) {
        return QStringLiteral("setting");
    } catch (const DatabaseHandlerException&) {
        return QStringLiteral("database");
    }
    return QStringLiteral("none");
}

QString log_text() {
    QFile file(logger().file_path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A chat answer with the usage object given as it is.
FakeOpenAiServer::Reply chat_answer(const Json& usage) {
    Json message = Json::object();
    message["role"] = "assistant";
    message["content"] = "An answer";
    Json choice = Json::object();
    choice["index"] = 0;
    choice["message"] = message;
    choice["finish_reason"] = "stop";
    Json answer = Json::object();
    answer["object"] = "chat.completion";
    answer["choices"] = Json::array({choice});
    answer["usage"] = usage;
    FakeOpenAiServer::Reply reply;
    reply.body = answer.dump();
    return reply;
}

// The usage object of a chat answer, with the details the hosted service adds.
Json chat_usage(int prompt, int cached, int completion, int reasoning) {
    Json usage = Json::object();
    usage["prompt_tokens"] = prompt;
    usage["completion_tokens"] = completion;
    usage["total_tokens"] = prompt + completion;
    usage["prompt_tokens_details"] = Json::object({{"cached_tokens", cached}, {"audio_tokens", 0}});
    usage["completion_tokens_details"] = Json::object({{"reasoning_tokens", reasoning},
                                                       {"audio_tokens", 0},
                                                       {"accepted_prediction_tokens", 0},
                                                       {"rejected_prediction_tokens", 0}});
    return usage;
}

void remove_database() {
    const QString path = USER_HOME_APP_DIRECTORY() + QStringLiteral("/orlo_db.db");
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}
} // namespace

class TestContent : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void prompt_sent_data();
    void prompt_sent();
    void cleaned_text_data();
    void cleaned_text();
    void each_success_adds_one_row();
    void failure_writes_no_row_data();
    void failure_writes_no_row();
    void unrecorded_usage_keeps_the_text_data();
    void unrecorded_usage_keeps_the_text();
    void runs_as_a_worker_task();
    void ledger_row_of_a_call_data();
    void ledger_row_of_a_call();

  private:
    std::unique_ptr<FakeOpenAiServer> _server;
};

void TestContent::initTestCase() {
    TestEnvironment::require_scratch_home();
    _server = std::make_unique<FakeOpenAiServer>();
    QVERIFY2(_server->is_running(), _server->error().c_str());
}

void TestContent::init() {
    _server->reset();
    QFile::remove(PendingUsage::file_path());
    store_key();
    clear_usages();
}

void TestContent::cleanup() {
    // A case that broke the database leaves a fresh one for the next.
    if (!OrloDB().is_open())
        remove_database();
}

void TestContent::prompt_sent_data() {
    QTest::addColumn<QString>("element");
    QTest::addColumn<QVariantMap>("placeholders");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("max_tokens");
    QTest::addColumn<double>("temperature");
    QTest::addColumn<double>("frequency_penalty");
    QTest::addColumn<double>("presence_penalty");

    const QVariantMap topic{{QStringLiteral("topic"), QStringLiteral("Cats")}};
    QVariantMap styled = topic;
    styled[QStringLiteral("language")] = QStringLiteral("French");
    styled[QStringLiteral("style")] = QStringLiteral("Formal");
    const QVariantMap both_flags{{QStringLiteral("seo"), true}, {QStringLiteral("html"), true}};
    const QString base = QStringLiteral("write about Cats");
    // Nothing named: the default model.
    const QString default_model = QStringLiteral("gpt-4o-mini");

    QTest::newRow("empty params: no SEO or HTML sentence, defaults")
        << BODY << topic << QVariantMap() << base << default_model << 2500 << 0.8 << 0.0 << 0.0;
    QTest::newRow("SEO on a single-line element: no sentence, defaults set")
        << LINE << topic << QVariantMap{{QStringLiteral("seo"), true}} << base << default_model << 2500 << 0.8
        << 0.0 << 0.0;
    QTest::newRow("language, style, SEO, HTML in that order")
        << BODY << styled << both_flags
        << base + QStringLiteral(" the result of the completion must be translate in French. The result must "
                                 "be in Formal style. The result must be SEO compliants. The result must "
                                 "includes HTML tags.")
        << default_model << 2500 << 0.8 << 0.0 << 0.0;
    QTest::newRow("language and style without options")
        << LINE << styled << QVariantMap()
        << base + QStringLiteral(" the result of the completion must be translate in French. The result must "
                                 "be in Formal style.")
        << default_model << 2500 << 0.8 << 0.0 << 0.0;
    QVariantMap unknown_style = topic;
    unknown_style[QStringLiteral("style")] = QStringLiteral("Grumpy");
    unknown_style[QStringLiteral("language")] = QString();
    QTest::newRow("unknown style and empty language add nothing")
        << BODY << unknown_style << QVariantMap() << base << default_model << 2500 << 0.8 << 0.0 << 0.0;
    QTest::newRow("flags by their truth: empty text off, one on")
        << BODY << topic << QVariantMap{{QStringLiteral("seo"), QString()}, {QStringLiteral("html"), 1}}
        << base + QStringLiteral(" The result must includes HTML tags.") << default_model << 2500 << 0.8
        << 0.0 << 0.0;
    QTest::newRow("completion settings with the setters' rules")
        << BODY << topic
        << QVariantMap{{QStringLiteral("seo"), false},
                       {QStringLiteral("model"), QStringLiteral("curie")},
                       {QStringLiteral("max_tokens"), QStringLiteral("300")},
                       {QStringLiteral("temperature"), 1.5},
                       {QStringLiteral("frequency_penalty"), 0.5},
                       {QStringLiteral("presence_penalty"), 0}}
        << base << QStringLiteral("gpt-4o-mini") << 300 << 1.0 << 0.5 << 0.0;
    QTest::newRow("zero temperature is kept")
        << BODY << topic << QVariantMap{{QStringLiteral("temperature"), 0}} << base << default_model << 2500
        << 0.0 << 0.0 << 0.0;
}

void TestContent::prompt_sent() {
    QFETCH(QString, element);
    QFETCH(QVariantMap, placeholders);
    QFETCH(QVariantMap, params);
    QFETCH(QString, prompt);
    QFETCH(QString, model);
    QFETCH(int, max_tokens);
    QFETCH(double, temperature);
    QFETCH(double, frequency_penalty);
    QFETCH(double, presence_penalty);

    const Content content(json_of(placeholders), json_of(params), QStringLiteral("sk-usage-test"));
    content.generate({element, QStringLiteral("Write about {Topic}")});

    QCOMPARE(_server->request_count(), std::size_t(1));
    const Json body = _server->last_request().json();
    QCOMPARE(body["messages"].size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(_server->last_request().prompt()), prompt);
    QCOMPARE(json_qstring(body["model"]), model);
    // The fake stands in for the hosted service, which takes the newer name of the limit.
    QCOMPARE(body["max_completion_tokens"].get<int>(), max_tokens);
    QCOMPARE(body["temperature"].get<double>(), temperature);
    QCOMPARE(body["top_p"].get<double>(), 1.0);
    QCOMPARE(body["frequency_penalty"].get<double>(), frequency_penalty);
    QCOMPARE(body["presence_penalty"].get<double>(), presence_penalty);
}

void TestContent::cleaned_text_data() {
    QTest::addColumn<QString>("completion");
    QTest::addColumn<QString>("expected");
    QTest::newRow("wrapped in quotes and spaces")
        << QStringLiteral("  \"Great Title\"  ") << QStringLiteral("Great Title");
    QTest::newRow("quoted first word keeps the inner quote")
        << QStringLiteral("\"Word\" and more") << QStringLiteral("Word\" and more");
    QTest::newRow("quotes inside stay") << QStringLiteral("\n\nA body with \"quotes\" inside.\n")
                                        << QStringLiteral("A body with \"quotes\" inside.");
    QTest::newRow("every quote at the ends goes")
        << QStringLiteral("\"\"Double\"\"") << QStringLiteral("Double");
    QTest::newRow("spaces inside the quotes stay")
        << QStringLiteral("\" spaced \"") << QStringLiteral(" spaced ");
    QTest::newRow("only quotes") << QStringLiteral(" \"\" ") << QString();
}

void TestContent::cleaned_text() {
    QFETCH(QString, completion);
    QFETCH(QString, expected);
    _server->set_reply(FakeOpenAiServer::completion_reply(completion.toStdString()));
    const Content content(Json::object(), Json::object(), QStringLiteral("sk-usage-test"));
    QCOMPARE(content.generate({LINE, QStringLiteral("A title")}), expected);
    QCOMPARE(usage_rows().size(), std::size_t(1));
}

void TestContent::each_success_adds_one_row() {
    _server->set_reply(FakeOpenAiServer::completion_reply("text", 30, 70));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const Content content(Json::object(), Json::object(), QStringLiteral("sk-usage-test"));
    for (int i = 1; i <= 3; ++i) {
        content.generate({BODY, QStringLiteral("Write a body")});
        QCOMPARE(usage_rows().size(), std::size_t(i));
    }
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    for (const Json& row : usage_rows()) {
        QCOMPARE(row["tokens"].get<long long>(), 100LL);
        QCOMPARE(json_qstring(row["type"]), QStringLiteral("text"));
        // gpt-4o-mini's prices per million prompt and completion tokens.
        QCOMPARE(row["price"].get<double>(), (30 * 0.15 + 70 * 0.60) / 1e6);
        const QString stamp = json_qstring(row["timestamp"]);
        const QDateTime when = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(when.isValid() && stamp.size() == 19, qPrintable(stamp));
        QVERIFY(before <= when && when <= after);
    }
}

void TestContent::failure_writes_no_row_data() {
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("requests");
    QTest::newRow("service refuses the key")
        << QStringLiteral("A title") << QVariantMap() << 401 << QStringLiteral("completion") << 1;
    // A server failure is tried three times.
    QTest::newRow("service fails") << QStringLiteral("A title") << QVariantMap() << 500
                                   << QStringLiteral("completion") << 3;
    QTest::newRow("unknown model: refused by the service")
        << QStringLiteral("A title") << QVariantMap{{QStringLiteral("model"), QStringLiteral("gpt-x")}} << 404
        << QStringLiteral("invalid request") << 1;
    QTest::newRow("placeholder without a value")
        << QStringLiteral("About {subject}") << QVariantMap() << 200 << QStringLiteral("prompt") << 0;
    QTest::newRow("setting that is no number")
        << QStringLiteral("A title") << QVariantMap{{QStringLiteral("temperature"), QStringLiteral("warm")}}
        << 200 << QStringLiteral("setting") << 0;
}

void TestContent::failure_writes_no_row() {
    QFETCH(QString, prompt);
    QFETCH(QVariantMap, params);
    QFETCH(int, status);
    QFETCH(QString, failure);
    QFETCH(int, requests);
    if (status != 200)
        _server->set_reply(FakeOpenAiServer::error_reply(status, "refused"));
    const Content content(Json::object(), json_of(params), QStringLiteral("sk-usage-test"));
    QCOMPARE(failure_of(content, {BODY, prompt}), failure);
    QCOMPARE(_server->request_count(), std::size_t(requests));
    QVERIFY(usage_rows().empty());
}

void TestContent::unrecorded_usage_keeps_the_text_data() {
    // Statements that break the usage table, or "garbage" for a file that is no database.
    QTest::addColumn<QStringList>("breakage");
    QTest::addColumn<QString>("repair");
    QTest::newRow("insert refused") << QStringList{QStringLiteral(
                                           "CREATE TRIGGER refuse_usage BEFORE INSERT ON usage_table "
                                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")}
                                    << QStringLiteral("DROP TRIGGER refuse_usage");
    QTest::newRow("file is no database") << QStringList{QStringLiteral("garbage")} << QString();
    QTest::newRow("unknown column that must be filled")
        << QStringList{QStringLiteral("CREATE TABLE usage_next (tokens integer, type text, price real, "
                                      "timestamp datetime, owner text NOT NULL, id integer PRIMARY KEY "
                                      "AUTOINCREMENT)"),
                       QStringLiteral("DROP TABLE usage_table"),
                       QStringLiteral("ALTER TABLE usage_next RENAME TO usage_table")}
        << QStringLiteral("ALTER TABLE usage_table DROP COLUMN owner");
}

void TestContent::unrecorded_usage_keeps_the_text() {
    QFETCH(QStringList, breakage);
    QFETCH(QString, repair);
    if (breakage.first() == QLatin1String("garbage")) {
        remove_database();
        QFile file(USER_HOME_APP_DIRECTORY() + QStringLiteral("/orlo_db.db"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    } else {
        OrloDB database;
        for (const QString& statement : breakage)
            QVERIFY2(database.execute_query(statement), qPrintable(statement));
    }
    _server->set_reply(FakeOpenAiServer::completion_reply("paid for", 40, 210));

    // Through a worker, as a generation step runs: the text arrives, and so does a warning.
    const Content content(Json::object(), Json::object(), QStringLiteral("sk-usage-test"));
    const auto worker =
        std::make_shared<ContentWorker>(content.task({BODY, QStringLiteral("Write a body")}), 1, 1);
    QSignalSpy results(&worker->signals, &WorkerSignals::result);
    QSignalSpy warnings(&worker->signals, &WorkerSignals::warning);
    QSignalSpy errors(&worker->signals, &WorkerSignals::error);
    QSignalSpy finished(&worker->signals, &WorkerSignals::finished);
    QThreadPool pool;
    ContentWorker::start(pool, worker);
    QVERIFY(finished.wait(20000));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.first().first().toString(), QStringLiteral("paid for"));
    QCOMPARE(warnings.count(), 1);
    const QString warning = warnings.first().first().toString();
    QVERIFY2(warning.contains(QStringLiteral("(250 tokens, $0.000132)")) &&
                 warning.contains(PendingUsage::file_path()),
             qPrintable(warning));
    QCOMPARE(_server->request_count(), std::size_t(1));
    // 40 prompt and 210 completion tokens of gpt-4o-mini: the cost that could not be stored yet.
    QVERIFY2(log_text().contains(QStringLiteral("usage not recorded (250 tokens, 0.000132$)")),
             qPrintable(log_text().right(500)));
    QVERIFY(PendingUsage::any());

    // A second refused row is kept without telling the user again.
    QString second_warning = QStringLiteral("not set");
    QCOMPARE(content.generate({BODY, QStringLiteral("Write a body")}, &second_warning),
             QStringLiteral("paid for"));
    QCOMPARE(second_warning, QString());

    if (repair.isEmpty()) {
        remove_database();
    } else {
        OrloDB database;
        QVERIFY(database.execute_query(repair));
    }
    // The next database object writes what was kept, once.
    const std::vector<Json> rows = usage_rows();
    QCOMPARE(rows.size(), std::size_t(2));
    for (const Json& row : rows)
        QCOMPARE(row["tokens"], Json(250));
    QVERIFY(!PendingUsage::any());
    QCOMPARE(usage_rows().size(), std::size_t(2));
}

void TestContent::runs_as_a_worker_task() {
    _server->set_reply(FakeOpenAiServer::completion_reply(" \"From a worker\" "));
    Json placeholders = Json::object();
    placeholders["topic"] = "bees";
    const Content content(placeholders, Json::object(), QStringLiteral("sk-usage-test"));
    const auto worker =
        std::make_shared<ContentWorker>(content.task({LINE, QStringLiteral("A title about {topic}")}), 1, 1);
    QSignalSpy results(&worker->signals, &WorkerSignals::result);
    QSignalSpy errors(&worker->signals, &WorkerSignals::error);
    QSignalSpy finished(&worker->signals, &WorkerSignals::finished);
    QThreadPool pool;
    ContentWorker::start(pool, worker);
    QVERIFY(finished.wait(20000));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(results.count(), 1);
    const QVariant value = results.first().first();
    QCOMPARE(value.typeId(), QMetaType::QString);
    QCOMPARE(value.toString(), QStringLiteral("From a worker"));
    QCOMPARE(QString::fromStdString(_server->last_request().prompt()), QStringLiteral("a title about bees"));
    QCOMPARE(usage_rows().size(), std::size_t(1));
}

void TestContent::ledger_row_of_a_call_data() {
    QTest::addColumn<bool>("hosted");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("reasoning");  // -1: an answer without the details
    QTest::addColumn<QVariant>("price"); // invalid: no price known
    // 1,200 prompt tokens of which 1,000 cached, 300 completion tokens.
    QTest::newRow("cached input at its own price")
        << true << "gpt-4o-mini" << 0 << QVariant((200 * 0.15 + 1000 * 0.075 + 300 * 0.60) / 1e6);
    QTest::newRow("dated snapshot") << true << "gpt-4o-mini-2024-07-18" << 0
                                    << QVariant((200 * 0.15 + 1000 * 0.075 + 300 * 0.60) / 1e6);
    QTest::newRow("reasoning billed as output")
        << true << "o3-mini" << 250 << QVariant((200 * 1.10 + 1000 * 0.55 + 300 * 4.40) / 1e6);
    QTest::newRow("unknown model") << true << "gpt-9-experimental" << 0 << QVariant();
    QTest::newRow("compatible server") << false << "llama3.1:8b" << 0 << QVariant(0.0);
    QTest::newRow("server without details") << false << "llama3.1:8b" << -1 << QVariant(0.0);
}

void TestContent::ledger_row_of_a_call() {
    QFETCH(bool, hosted);
    QFETCH(QString, model);
    QFETCH(int, reasoning);
    QFETCH(QVariant, price);
    if (!hosted) {
        // The same fake, named as a compatible server.
        Json settings = Json::object();
        settings["openaikey"] = "sk-usage-test";
        settings[Settings::PROVIDER] = Provider::COMPATIBLE;
        settings[Settings::BASE_URL] = _server->base_url();
        create_file(QStringLiteral("settings.json"), settings);
    }
    if (reasoning < 0)
        _server->set_reply(FakeOpenAiServer::completion_reply("An answer", 1200, 300));
    else
        _server->set_reply(chat_answer(chat_usage(1200, 1000, 300, reasoning)));
    Json params = Json::object();
    params["model"] = to_std(model);
    const Content content(Json::object(), params, QStringLiteral("sk-usage-test"));
    QCOMPARE(content.generate({LINE, QStringLiteral("A title")}), QStringLiteral("An answer"));

    OrloDB database;
    const auto rows = database.fetch_all_rows(QStringLiteral("SELECT * FROM usage_table"));
    QVERIFY(rows && rows->size() == 1);
    const Json& row = rows->front();
    QCOMPARE(row["model"], Json(to_std(model)));
    QCOMPARE(row["tokens"], Json(1500));
    QCOMPARE(row["input_tokens"], Json(1200));
    QCOMPARE(row["output_tokens"], Json(300));
    if (reasoning < 0) {
        QVERIFY(row["cached_input_tokens"].is_null());
        QVERIFY(row["reasoning_tokens"].is_null());
    } else {
        QCOMPARE(row["cached_input_tokens"], Json(1000));
        QCOMPARE(row["reasoning_tokens"], Json(reasoning));
    }
    if (!price.isValid()) {
        QVERIFY2(row["price"].is_null(), row.dump().c_str());
    } else {
        QVERIFY2(row["price"].is_number(), row.dump().c_str());
        QVERIFY2(qFuzzyCompare(1.0 + row["price"].get<double>(), 1.0 + price.toDouble()), row.dump().c_str());
    }
}

QTEST_GUILESS_MAIN(TestContent)
#include "test_content.moc"
