// Shutdown dates of models: the warning's window and wording, the dates a
// server's model list gives (in each form it may give them), the shipped
// table, and which of the two wins.
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/ModelList.h"
#include "generation/ModelShutdowns.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {
const char* const KEY = "sk-shutdown-test";
const QDate SHUTDOWN(2027, 1, 10);
} // namespace

class TestModelShutdowns : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();

    void warning_from_thirty_days_before_data();
    void warning_from_thirty_days_before();
    void warning_sentences();
    void no_date_no_warning();
    void listed_date_wins_over_the_table();
    void shipped_table_is_dated_and_readable();
    void table_entries_that_are_not_days_are_skipped();
    void listed_date_forms_data();
    void listed_date_forms();
    void kept_list_keeps_its_dates();

  private:
    std::unique_ptr<FakeOpenAiServer> _server;
};

void TestModelShutdowns::initTestCase() {
    TestEnvironment::require_scratch_home();
    _server = std::make_unique<FakeOpenAiServer>();
    QVERIFY2(_server->is_running(), _server->error().c_str());
}

void TestModelShutdowns::init() {
    _server->reset();
    QFile::remove(ModelList::file_path());
}

void TestModelShutdowns::warning_from_thirty_days_before_data() {
    QTest::addColumn<int>("days_before");  // from today to the shutdown day
    QTest::addColumn<QString>("sentence"); // a part of the warning; empty: none
    QTest::addColumn<QString>("short_text");
    QTest::newRow("a year before") << 365 << ""
                                   << "";
    QTest::newRow("31 days before") << 31 << ""
                                    << "";
    QTest::newRow("30 days before") << 30 << "will be shut down on"
                                    << "shuts down on";
    QTest::newRow("the day before") << 1 << "will be shut down on"
                                    << "shuts down on";
    QTest::newRow("on the day") << 0 << "was shut down on"
                                << "was shut down on";
    QTest::newRow("long after") << -400 << "was shut down on"
                                << "was shut down on";
}

void TestModelShutdowns::warning_from_thirty_days_before() {
    QFETCH(int, days_before);
    QFETCH(QString, sentence);
    QFETCH(QString, short_text);
    const QDate today = SHUTDOWN.addDays(-days_before);
    const QString warning = ModelShutdowns::warning(QStringLiteral("gpt-x"), SHUTDOWN, today);
    const QString brief = ModelShutdowns::short_warning(QStringLiteral("gpt-x"), SHUTDOWN, today);
    QCOMPARE(warning.isEmpty(), sentence.isEmpty());
    QCOMPARE(brief.isEmpty(), short_text.isEmpty());
    if (sentence.isEmpty())
        return;
    QVERIFY2(warning.contains(sentence) && warning.contains(QStringLiteral("gpt-x")) &&
                 warning.contains(QStringLiteral("2027-01-10")),
             qPrintable(warning));
    QVERIFY2(brief.contains(short_text) && brief.contains(QStringLiteral("gpt-x")) &&
                 brief.contains(QStringLiteral("2027-01-10")),
             qPrintable(brief));
}

void TestModelShutdowns::warning_sentences() {
    QCOMPARE(ModelShutdowns::warning(QStringLiteral(" gpt-x "), SHUTDOWN, QDate(2027, 1, 1)),
             QStringLiteral("gpt-x will be shut down on 2027-01-10. Choose another model before then."));
    QCOMPARE(
        ModelShutdowns::warning(QStringLiteral("gpt-x"), SHUTDOWN, QDate(2027, 2, 1)),
        QStringLiteral("gpt-x was shut down on 2027-01-10 and no longer answers. Choose another model."));
}

void TestModelShutdowns::no_date_no_warning() {
    QVERIFY(ModelShutdowns::warning(QStringLiteral("gpt-x"), QDate(), QDate(2027, 1, 1)).isEmpty());
    QVERIFY(ModelShutdowns::short_warning(QStringLiteral("gpt-x"), QDate(), QDate(2027, 1, 1)).isEmpty());
    QVERIFY(!ModelShutdowns::date_of(QString(), {{QString(), SHUTDOWN}}, {}).isValid());
}

void TestModelShutdowns::listed_date_wins_over_the_table() {
    const QHash<QString, QDate> table{{QStringLiteral("a"), QDate(2026, 5, 1)},
                                      {QStringLiteral("b"), QDate(2026, 6, 1)}};
    const QHash<QString, QDate> listed{{QStringLiteral("a"), QDate(2026, 9, 1)}};
    QCOMPARE(ModelShutdowns::date_of(QStringLiteral("a"), listed, table), QDate(2026, 9, 1));
    QCOMPARE(ModelShutdowns::date_of(QStringLiteral("b"), listed, table), QDate(2026, 6, 1));
    QCOMPARE(ModelShutdowns::date_of(QStringLiteral(" b "), listed, table), QDate(2026, 6, 1));
    QVERIFY(!ModelShutdowns::date_of(QStringLiteral("c"), listed, table).isValid());
}

// The shipped table says where its dates come from and when they were read.
void TestModelShutdowns::shipped_table_is_dated_and_readable() {
    QFile file(ModelShutdowns::table_path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Json content = Json::parse(file.readAll().toStdString(), nullptr, false);
    QVERIFY(content.is_object());
    QVERIFY(json_qstring(content.value("source", Json())).startsWith(QStringLiteral("https://")));
    QVERIFY(QDate::fromString(json_qstring(content.value("read_on", Json())), Qt::ISODate).isValid());
    const QHash<QString, QDate>& table = ModelShutdowns::known();
    QVERIFY(!table.isEmpty());
    // Every entry is read: none is a malformed day.
    QCOMPARE(std::size_t(table.size()), content["models"].size());
    // The models the service no longer has since before this table was read.
    QCOMPARE(table.value(QStringLiteral("dall-e-3")), QDate(2026, 5, 12));
    QVERIFY(!ModelShutdowns::warning(QStringLiteral("dall-e-3"), table.value(QStringLiteral("dall-e-3")),
                                     QDate(2026, 6, 1))
                 .isEmpty());
}

void TestModelShutdowns::table_entries_that_are_not_days_are_skipped() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"models": {"good": "2026-03-01", "words": "soon", "number": 5, "none": null}})");
    file.close();
    const QHash<QString, QDate> table = ModelShutdowns::read_table(path);
    QCOMPARE(table.size(), 1);
    QCOMPARE(table.value(QStringLiteral("good")), QDate(2026, 3, 1));
    QVERIFY(ModelShutdowns::read_table(dir.filePath(QStringLiteral("missing.json"))).isEmpty());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not json");
    file.close();
    QVERIFY(ModelShutdowns::read_table(path).isEmpty());
}

void TestModelShutdowns::listed_date_forms_data() {
    QTest::addColumn<QString>("given"); // the entry's shutdown_date, as JSON
    QTest::addColumn<QDate>("expected");
    const qint64 seconds = QDateTime(SHUTDOWN, QTime(15, 30), Qt::UTC).toSecsSinceEpoch();
    QTest::newRow("a day") << "\"2027-01-10\"" << SHUTDOWN;
    QTest::newRow("Unix seconds") << QString::number(seconds) << SHUTDOWN;
    QTest::newRow("a full time") << "\"2027-01-10T08:00:00Z\"" << SHUTDOWN;
    QTest::newRow("words") << "\"soon\"" << QDate();
    QTest::newRow("null") << "null" << QDate();
    QTest::newRow("zero") << "0" << QDate();
    QTest::newRow("an object") << "{\"day\":\"2027-01-10\"}" << QDate();
}

void TestModelShutdowns::listed_date_forms() {
    QFETCH(QString, given);
    QFETCH(QDate, expected);
    Json shutdowns = Json::object();
    shutdowns["old-model"] = Json::parse(given.toStdString());
    _server->on("GET", "/v1/models", [shutdowns](const FakeOpenAiServer::Request&) {
        return FakeOpenAiServer::models_reply({"old-model", "new-model"}, shutdowns);
    });
    const ModelList list = ModelList::fetch(QString::fromLatin1(KEY), _server->base_url());
    QCOMPARE(list.models, (QStringList{"new-model", "old-model"}));
    QCOMPARE(list.shutdowns.value(QStringLiteral("old-model")), expected);
    QVERIFY(!list.shutdowns.contains(QStringLiteral("new-model")));
}

void TestModelShutdowns::kept_list_keeps_its_dates() {
    const ModelList fetched = ModelList::fetch(QString::fromLatin1(KEY), _server->base_url());
    const QString dated = QString::fromLatin1(FakeOpenAiServer::LISTED_SHUTDOWN_MODEL);
    QCOMPARE(fetched.shutdowns.value(dated), SHUTDOWN);
    QCOMPARE(fetched.shutdowns.size(), 1);
    QVERIFY(fetched.save());
    const ModelList kept = ModelList::load();
    QCOMPARE(kept.models, fetched.models);
    QCOMPARE(kept.shutdowns, fetched.shutdowns);
    // Written as a day, as a server gives it.
    const Json file = read_json_path(ModelList::file_path());
    bool seen = false;
    for (const Json& entry : file["data"]) {
        if (json_qstring(entry["id"]) == dated) {
            QCOMPARE(entry["shutdown_date"], Json("2027-01-10"));
            seen = true;
        } else {
            QVERIFY(!entry.contains("shutdown_date"));
        }
    }
    QVERIFY(seen);
}

QTEST_GUILESS_MAIN(TestModelShutdowns)
#include "test_model_shutdowns.moc"
