// The token split read from the service's answers, and the price table: the
// shipped figures, dated snapshots, the user's table over them, and what a
// call costs on the hosted service and on a compatible server.
#include "core/RecoveryNotices.h"
#include "core/Utils.h"
#include "generation/CompletionClient.h"
#include "generation/PriceTable.h"
#include "generation/TokenUsage.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QtTest>

namespace {
Json json_of(const QString& text) {
    return Json::parse(text.toStdString(), nullptr, false);
}

void write_user_table(const QByteArray& bytes) {
    QFile file(PriceTable::override_path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

TokenUsage usage_of(long long input, long long output) {
    TokenUsage usage;
    usage.prompt_tokens = input;
    usage.completion_tokens = output;
    usage.total_tokens = input + output;
    usage.reported = true;
    return usage;
}

// -1 for a part not reported.
qint64 part(const std::optional<long long>& count) {
    return count ? *count : -1;
}
} // namespace

class TestPriceTable : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void token_split_data();
    void token_split();
    void base_name_data();
    void base_name();
    void shipped_table_is_dated();
    void user_table_wins_model_by_model();
    void broken_user_table_is_reported_data();
    void broken_user_table_is_reported();
    void cost_of_a_call_data();
    void cost_of_a_call();
    void picture_cost_data();
    void picture_cost();
};

void TestPriceTable::initTestCase() {
    TestEnvironment::require_scratch_home();
}

void TestPriceTable::init() {
    QFile::remove(PriceTable::override_path());
    RecoveryNotices::instance().take_pending();
}

void TestPriceTable::token_split_data() {
    QTest::addColumn<QString>("usage");
    QTest::addColumn<qint64>("input");
    QTest::addColumn<qint64>("cached");
    QTest::addColumn<qint64>("output");
    QTest::addColumn<qint64>("reasoning");
    QTest::addColumn<qint64>("images");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<bool>("reported");
    QTest::newRow("chat with details")
        << QStringLiteral("{\"prompt_tokens\": 1200, \"completion_tokens\": 300, \"total_tokens\": 1500, "
                          "\"prompt_tokens_details\": {\"cached_tokens\": 1024, \"audio_tokens\": 0}, "
                          "\"completion_tokens_details\": {\"reasoning_tokens\": 192, \"audio_tokens\": 0, "
                          "\"accepted_prediction_tokens\": 0, \"rejected_prediction_tokens\": 0}}")
        << qint64(1200) << qint64(1024) << qint64(300) << qint64(192) << qint64(-1) << qint64(1500) << true;
    QTest::newRow("legacy without details")
        << QStringLiteral("{\"prompt_tokens\": 5, \"completion_tokens\": 7, \"total_tokens\": 12}")
        << qint64(5) << qint64(-1) << qint64(7) << qint64(-1) << qint64(-1) << qint64(12) << true;
    QTest::newRow("picture service")
        << QStringLiteral("{\"total_tokens\": 4210, \"input_tokens\": 50, \"output_tokens\": 4160, "
                          "\"input_tokens_details\": {\"text_tokens\": 40, \"image_tokens\": 10}}")
        << qint64(50) << qint64(-1) << qint64(4160) << qint64(-1) << qint64(10) << qint64(4210) << true;
    QTest::newRow("newer endpoint")
        << QStringLiteral("{\"input_tokens\": 36, \"input_tokens_details\": {\"cached_tokens\": 0}, "
                          "\"output_tokens\": 87, \"output_tokens_details\": {\"reasoning_tokens\": 0}, "
                          "\"total_tokens\": 123}")
        << qint64(36) << qint64(0) << qint64(87) << qint64(0) << qint64(-1) << qint64(123) << true;
    QTest::newRow("no total: the sum of the parts")
        << QStringLiteral("{\"prompt_tokens\": 3, \"completion_tokens\": 4}") << qint64(3) << qint64(-1)
        << qint64(4) << qint64(-1) << qint64(-1) << qint64(7) << true;
    QTest::newRow("details null")
        << QStringLiteral("{\"prompt_tokens\": 3, \"completion_tokens\": 4, \"total_tokens\": 7, "
                          "\"prompt_tokens_details\": null, \"completion_tokens_details\": null}")
        << qint64(3) << qint64(-1) << qint64(4) << qint64(-1) << qint64(-1) << qint64(7) << true;
    QTest::newRow("counts that are no counts")
        << QStringLiteral("{\"prompt_tokens\": \"12\", \"completion_tokens\": -3, \"total_tokens\": 9, "
                          "\"prompt_tokens_details\": {\"cached_tokens\": 2.5}}")
        << qint64(0) << qint64(-1) << qint64(0) << qint64(-1) << qint64(-1) << qint64(9) << true;
    QTest::newRow("not an object") << QStringLiteral("[1, 2]") << qint64(0) << qint64(-1) << qint64(0)
                                   << qint64(-1) << qint64(-1) << qint64(0) << false;
    QTest::newRow("empty object") << QStringLiteral("{}") << qint64(0) << qint64(-1) << qint64(0)
                                  << qint64(-1) << qint64(-1) << qint64(0) << false;
}

void TestPriceTable::token_split() {
    QFETCH(QString, usage);
    QFETCH(qint64, input);
    QFETCH(qint64, cached);
    QFETCH(qint64, output);
    QFETCH(qint64, reasoning);
    QFETCH(qint64, images);
    QFETCH(qint64, total);
    QFETCH(bool, reported);
    const TokenUsage split = TokenUsage::from_service(json_of(usage));
    QCOMPARE(split.prompt_tokens, input);
    QCOMPARE(part(split.cached_tokens), cached);
    QCOMPARE(split.completion_tokens, output);
    QCOMPARE(part(split.reasoning_tokens), reasoning);
    QCOMPARE(part(split.image_input_tokens), images);
    QCOMPARE(split.total_tokens, total);
    QCOMPARE(split.reported, reported);
}

void TestPriceTable::base_name_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("base");
    QTest::newRow("dated snapshot") << "gpt-4o-mini-2024-07-18"
                                    << "gpt-4o-mini";
    QTest::newRow("reasoning snapshot") << "o3-mini-2025-01-31"
                                        << "o3-mini";
    QTest::newRow("no date") << "gpt-4.1-nano"
                             << "gpt-4.1-nano";
    QTest::newRow("a date not at the end") << "gpt-4o-2024-08-06-custom"
                                           << "gpt-4o-2024-08-06-custom";
    QTest::newRow("local model") << "llama3.1:8b"
                                 << "llama3.1:8b";
}

void TestPriceTable::base_name() {
    QFETCH(QString, model);
    QFETCH(QString, base);
    QCOMPARE(PriceTable::base_name(model), base);
}

void TestPriceTable::shipped_table_is_dated() {
    const PriceTable table = PriceTable::load();
    QVERIFY2(QDate::fromString(table.date(), Qt::ISODate).isValid(), qPrintable(table.date()));
    QVERIFY2(table.source().startsWith(QLatin1String("https://")), qPrintable(table.source()));
    for (const char* model : {"gpt-4o-mini", "gpt-4o", "gpt-4.1-mini", "gpt-image-1", "dall-e-3"})
        QVERIFY2(table.entry(QLatin1String(model)), model);
    QVERIFY(!table.entry(QStringLiteral("llama3.1:8b")));
}

void TestPriceTable::user_table_wins_model_by_model() {
    write_user_table("{\"models\": {\"gpt-4o-mini\": {\"input\": 1.0, \"output\": 2.0}, "
                     "\"my-finetune\": {\"input\": 3.0, \"cached_input\": 0.5, \"output\": 6.0}}}");
    const PriceTable table = PriceTable::load();
    const TokenUsage usage = usage_of(1000, 2000);
    QCOMPARE(table.cost_of(QStringLiteral("gpt-4o-mini"), usage),
             std::optional<double>((1000 * 1.0 + 2000 * 2.0) / 1e6));
    QCOMPARE(table.cost_of(QStringLiteral("gpt-4o-mini-2024-07-18"), usage),
             std::optional<double>((1000 * 1.0 + 2000 * 2.0) / 1e6));
    QCOMPARE(table.cost_of(QStringLiteral("my-finetune"), usage),
             std::optional<double>((1000 * 3.0 + 2000 * 6.0) / 1e6));
    // A model the user's table leaves out keeps the shipped price.
    QCOMPARE(table.cost_of(QStringLiteral("gpt-4o"), usage),
             std::optional<double>((1000 * 2.50 + 2000 * 10.00) / 1e6));
    QVERIFY(!RecoveryNotices::instance().has_pending());
}

void TestPriceTable::broken_user_table_is_reported_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not JSON") << QByteArray("{\"models\": {\"gpt-4o-mini\": ")
                              << QStringLiteral("not a valid JSON");
    QTest::newRow("no models") << QByteArray("{\"gpt-4o-mini\": {\"input\": 1}}")
                               << QStringLiteral("no \"models\"");
    QTest::newRow("models as a list")
        << QByteArray("{\"models\": [\"gpt-4o-mini\"]}") << QStringLiteral("no \"models\"");
    QTest::newRow("a price in words") << QByteArray("{\"models\": {\"gpt-4o-mini\": {\"input\": \"cheap\"}}}")
                                      << QStringLiteral("input price of gpt-4o-mini");
    QTest::newRow("a negative price") << QByteArray("{\"models\": {\"gpt-4o-mini\": {\"output\": -1}}}")
                                      << QStringLiteral("output price of gpt-4o-mini");
    QTest::newRow("picture prices not by size")
        << QByteArray("{\"models\": {\"dall-e-3\": {\"per_picture\": {\"hd\": 0.08}}}}")
        << QStringLiteral("hd picture prices of dall-e-3");
}

void TestPriceTable::broken_user_table_is_reported() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, reason);
    write_user_table(contents);
    const PriceTable table = PriceTable::load();
    // Left out whole: the shipped prices hold.
    QCOMPARE(table.cost_of(QStringLiteral("gpt-4o-mini"), usage_of(1000, 2000)),
             std::optional<double>((1000 * 0.15 + 2000 * 0.60) / 1e6));
    const std::vector<RecoveryNotices::Notice> notices = RecoveryNotices::instance().take_pending();
    QCOMPARE(notices.size(), std::size_t(1));
    QCOMPARE(notices.front().file, PriceTable::override_path());
    QVERIFY2(notices.front().reason.contains(reason), qPrintable(notices.front().reason));
    QVERIFY2(notices.front().used_instead.contains(QLatin1String("prices shipped")),
             qPrintable(notices.front().used_instead));
    // Said once per version of the file.
    PriceTable::load();
    QVERIFY(!RecoveryNotices::instance().has_pending());
}

void TestPriceTable::cost_of_a_call_data() {
    QTest::addColumn<bool>("hosted");
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("counted"); // 1,000 input (400 cached) and 2,000 output tokens; else none counted
    QTest::addColumn<bool>("priced");
    QTest::addColumn<double>("cost");
    QTest::newRow("hosted, known model")
        << true << "gpt-4.1-mini" << true << true << (600 * 0.40 + 400 * 0.10 + 2000 * 1.60) / 1e6;
    QTest::newRow("hosted, no cached price")
        << true << "gpt-3.5-turbo" << true << true << (1000 * 0.50 + 2000 * 1.50) / 1e6;
    QTest::newRow("hosted, unknown model") << true << "gpt-unknown" << true << false << 0.0;
    // A streamed answer may end without counting its tokens.
    QTest::newRow("hosted, tokens not counted") << true << "gpt-4o-mini" << false << false << 0.0;
    QTest::newRow("compatible server, known name") << false << "gpt-4.1-mini" << true << true << 0.0;
    QTest::newRow("compatible server, local model") << false << "llama3.1:8b" << true << true << 0.0;
    QTest::newRow("compatible server, tokens not counted") << false << "llama3.1:8b" << false << true << 0.0;
}

void TestPriceTable::cost_of_a_call() {
    QFETCH(bool, hosted);
    QFETCH(QString, model);
    QFETCH(bool, counted);
    QFETCH(bool, priced);
    QFETCH(double, cost);
    TokenUsage usage = counted ? usage_of(1000, 2000) : TokenUsage::from_service(Json());
    if (counted)
        usage.cached_tokens = 400;
    PriceTable::price_call(model, hosted, usage);
    QCOMPARE(usage.model, model);
    QCOMPARE(usage.priced, priced);
    QVERIFY2(qFuzzyCompare(1.0 + usage.total_cost, 1.0 + cost),
             qPrintable(QString::number(usage.total_cost)));
    QCOMPARE(usage.price_value().is_null(), !priced);
}

void TestPriceTable::picture_cost_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<bool>("counted"); // the answer counted 50 input and 1,056 output tokens
    QTest::addColumn<double>("cost");  // negative: no price
    QTest::newRow("by the tokens counted") << "gpt-image-1"
                                           << "1024x1024"
                                           << "medium" << true << (50 * 5.00 + 1056 * 40.00) / 1e6;
    QTest::newRow("by the picture") << "gpt-image-1"
                                    << "1536x1024"
                                    << "high" << false << 2 * 0.25;
    QTest::newRow("a quality without a price") << "gpt-image-1"
                                               << "1024x1024"
                                               << "auto" << false << -1.0;
    QTest::newRow("a size without a price") << "gpt-image-1"
                                            << "auto"
                                            << "low" << false << -1.0;
    QTest::newRow("no quality: the standard price") << "dall-e-2"
                                                    << "256x256"
                                                    << "" << false << 2 * 0.016;
    QTest::newRow("dated snapshot by the picture") << "dall-e-3-2024-01-01"
                                                   << "1024x1024"
                                                   << "standard" << false << 2 * 0.04;
    QTest::newRow("unknown model") << "my-picture-model"
                                   << "1024x1024"
                                   << "medium" << true << -1.0;
}

void TestPriceTable::picture_cost() {
    QFETCH(QString, model);
    QFETCH(QString, size);
    QFETCH(QString, quality);
    QFETCH(bool, counted);
    QFETCH(double, cost);
    const TokenUsage usage = counted ? usage_of(50, 1056) : TokenUsage();
    const std::optional<double> dollars = PriceTable::load().picture_cost(model, usage, size, quality, 2);
    QCOMPARE(dollars.has_value(), cost >= 0);
    if (dollars)
        QVERIFY2(qFuzzyCompare(1.0 + *dollars, 1.0 + cost), qPrintable(QString::number(*dollars)));
}

QTEST_GUILESS_MAIN(TestPriceTable)
#include "test_price_table.moc"
