#include "core/JsonWriter.h"

#include <QtTest>

class TestJsonWriter : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void floats_data();
    void floats();
    void layout();
    void escapes_data();
    void escapes();
    void round_trip();
};

void TestJsonWriter::floats_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tenths") << 0.8 << "0.8";
    QTest::newRow("whole") << 1.0 << "1.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative") << -2.5 << "-2.5";
    QTest::newRow("small") << 1e-05 << "1e-05";
    QTest::newRow("just above exponent form") << 0.0001 << "0.0001";
    QTest::newRow("large fixed") << 100000.0 << "100000.0";
    QTest::newRow("below 1e16") << 1234567890123456.0 << "1234567890123456.0";
    QTest::newRow("from 1e16") << 1e16 << "1e+16";
    QTest::newRow("large with digits") << 1.5e20 << "1.5e+20";
    QTest::newRow("shortest repr") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("not a number") << std::nan("") << "null";
}

void TestJsonWriter::floats() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(JsonWriter::format_float(value)), expected);
}

void TestJsonWriter::layout() {
    Json doc = Json::object();
    doc["b"] = 1;
    doc["a"] = Json::array({true, nullptr, "x"});
    doc["c"] = Json::object({{"k", 2.0}});
    QCOMPARE(QString::fromStdString(JsonWriter::dump(doc)),
             QStringLiteral("{\"b\": 1, \"a\": [true, null, \"x\"], \"c\": {\"k\": 2.0}}"));
    QCOMPARE(QString::fromStdString(JsonWriter::dump(Json::object())), QStringLiteral("{}"));
}

void TestJsonWriter::escapes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c") << QStringLiteral("\"a\\\"b\\\\c\"");
    QTest::newRow("controls") << QStringLiteral("l1\nl2\t\x01") << QStringLiteral("\"l1\\nl2\\t\\u0001\"");
    QTest::newRow("latin") << QStringLiteral("café") << QStringLiteral("\"caf\\u00e9\"");
    QTest::newRow("cjk") << QStringLiteral("日本") << QStringLiteral("\"\\u65e5\\u672c\"");
    QTest::newRow("emoji surrogates") << QStringLiteral("😀") << QStringLiteral("\"\\ud83d\\ude00\"");
    QTest::newRow("slash kept") << QStringLiteral("a/b") << QStringLiteral("\"a/b\"");
}

void TestJsonWriter::escapes() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(JsonWriter::dump(Json(text.toStdString()))), expected);
}

void TestJsonWriter::round_trip() {
    Json doc = Json::object();
    doc["title"] = "Ünïcödé 😀 \"quoted\"";
    doc["n"] = 1e-05;
    doc["list"] = Json::array({1, 2.25, "three"});
    const Json back = Json::parse(JsonWriter::dump(doc));
    QCOMPARE(back, doc);
    // Invalid UTF-8 never produces an unreadable file.
    const std::string broken = std::string("ok") + char(0xC3);
    QVERIFY(Json::parse(JsonWriter::dump(Json(broken))).is_string());
}

QTEST_GUILESS_MAIN(TestJsonWriter)
#include "test_json_writer.moc"
