// The quote of a run: from the ledger's history of each template element with
// its model (median and 90th percentile), else from the price table, and 0 on
// a compatible server; and the spending caps checked before a paid request.
#include "core/Settings.h"
#include "core/Utils.h"
#include "generation/BudgetExceededError.h"
#include "generation/CostQuote.h"
#include "generation/PriceTable.h"
#include "generation/SpendingCap.h"
#include "storage/OrloDB.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFloat16> // complete for QCOMPARE on Json values
#include <QtTest>

namespace {
// Each recorded call and each quote uses this content type and template unless a test passes
// others, so by default they share one history.
const QString TYPE = QStringLiteral("article");
const QString TEMPLATE = QStringLiteral("Short news");
// A model only the user's table knows, at round prices per million tokens.
const QString MODEL = QStringLiteral("quote-test-model");

// Replaces any earlier override table with one that prices MODEL at 2.0 per million input tokens
// and 10.0 per million output tokens; every estimate worked out below rests on these two numbers.
void write_user_table() {
    QDir().mkpath(USER_HOME_APP_DIRECTORY());
    QFile file(PriceTable::override_path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Json models = Json::object();
    models[to_std(MODEL)] = Json::object({{"input", 2.0}, {"output", 10.0}});
    const QByteArray table = QByteArray::fromStdString(Json::object({{"models", models}}).dump());
    QCOMPARE(file.write(table), table.size());
}

// A priced call of an element, minutes_ago before a fixed noon.
void record_call(const QString& element, const QString& model, double price, int minutes_ago,
                 const QString& content_type = TYPE, const QString& template_name = TEMPLATE) {
    // Each row costs 100 tokens; the timestamp is the fixed noon minus minutes_ago, so a larger
    // minutes_ago makes an older call, which decides which calls fall in the latest window or in
    // today and this month.
    Json row = Json::object();
    row["tokens"] = 100;
    row["type"] = "text";
    row["price"] = price;
    row["timestamp"] = to_std(
        OrloDB::usage_timestamp(QDateTime(QDate(2026, 12, 10), QTime(12, 0)).addSecs(-60 * minutes_ago)));
    row["model"] = to_std(model);
    row["content_type"] = to_std(content_type);
    row["template"] = to_std(template_name);
    row["element"] = to_std(element);
    OrloDB database;
    QVERIFY(database.insert_in_table(QStringLiteral("usage_table"), row));
}

// Empties usage_table so that each test function sees only the calls it records itself.
void clear_ledger() {
    OrloDB database;
    database._truncate_table(QStringLiteral("usage_table"));
}

// Writes settings.json into the app directory; init passes an empty object so no budget cap is
// left over from another test.
void write_settings(const Json& values) {
    QDir().mkpath(USER_HOME_APP_DIRECTORY());
    create_file(QStringLiteral("settings.json"), values);
}
} // namespace

class TestCostQuote : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();

    void median_and_percentile_data();
    void median_and_percentile();
    void quote_from_the_ledger_data();
    void quote_from_the_ledger();
    void only_the_same_element_template_and_model_count();
    void without_history_the_price_table_estimates();
    void a_model_without_price_is_said_unpriced();
    void a_compatible_server_quotes_nothing();
    void caps_stop_a_request_that_would_pass_them_data();
    void caps_stop_a_request_that_would_pass_them();
};

// The scratch home is required before the table is written, because the table's directory and
// override path are taken from the home directory.
void TestCostQuote::initTestCase() {
    TestEnvironment::require_scratch_home();
    write_user_table();
}

// Runs before every test function, and so before each data row.
void TestCostQuote::init() {
    clear_ledger();
    write_settings(Json::object());
}

// Worked example for the even row: sorted 1,2,3,4 gives median (2+3)/2 = 2.5, and the 90th
// percentile is rank ceil(0.9*4) = 4, which is 4.
void TestCostQuote::median_and_percentile_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("median");
    QTest::addColumn<double>("percentile");
    QTest::newRow("one") << QList<double>{0.5} << 0.5 << 0.5;
    QTest::newRow("odd count, unsorted") << QList<double>{3, 1, 2} << 2.0 << 3.0;
    QTest::newRow("even count: mean of the middle two") << QList<double>{4, 1, 3, 2} << 2.5 << 4.0;
    // Nearest rank: ceil(0.9 * 10) = 9th of ten.
    QTest::newRow("ten") << QList<double>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1} << 5.5 << 9.0;
    // ceil(0.9 * 11) = 10th of eleven.
    QTest::newRow("eleven") << QList<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << 6.0 << 10.0;
}

void TestCostQuote::median_and_percentile() {
    QFETCH(QList<double>, values);
    QFETCH(double, median);
    QFETCH(double, percentile);
    // The Qt list from the data table is copied into the std::vector that the CostQuote helpers
    // take.
    const std::vector<double> list(values.begin(), values.end());
    QCOMPARE(CostQuote::median(list), median);
    QCOMPARE(CostQuote::percentile_90(list), percentile);
}

// A 100-character prompt gives 25 input tokens; the expected case assumes half of max tokens (50)
// as output and the worst case all 100. Title and body with no history are both estimated. In the
// odd row the title median is 0.02 and rank ceil(2.7) = 3 gives 0.03. In the even row the title
// median is 0.025 and rank ceil(3.6) = 4 gives 0.04.
void TestCostQuote::quote_from_the_ledger_data() {
    QTest::addColumn<QList<double>>("title_history");
    QTest::addColumn<QList<double>>("body_history");
    QTest::addColumn<int>("title_calls");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("worst");
    const double body_estimate_expected = (25 * 2.0 + 50 * 10.0) / 1e6; // 100 chars, 100 max tokens
    const double body_estimate_worst = (25 * 2.0 + 100 * 10.0) / 1e6;
    QTest::newRow("no history: both estimated")
        << QList<double>{} << QList<double>{} << 0 << 2 * body_estimate_expected << 2 * body_estimate_worst;
    QTest::newRow("one earlier call") << QList<double>{0.02} << QList<double>{} << 1
                                      << 0.02 + body_estimate_expected << 0.02 + body_estimate_worst;
    QTest::newRow("odd count") << QList<double>{0.01, 0.03, 0.02} << QList<double>{0.5, 0.1, 0.3} << 3
                               << 0.02 + 0.3 << 0.03 + 0.5;
    QTest::newRow("even count") << QList<double>{0.01, 0.04, 0.02, 0.03} << QList<double>{0.2, 0.4} << 4
                                << 0.025 + 0.3 << 0.04 + 0.4;
}

// Each element of the run is quoted from its own history; the run sums them.
void TestCostQuote::quote_from_the_ledger() {
    QFETCH(QList<double>, title_history);
    QFETCH(QList<double>, body_history);
    QFETCH(int, title_calls);
    QFETCH(double, expected);
    QFETCH(double, worst);
    // Incrementing gives every call its own timestamp; the title calls end up newer than the body
    // calls.
    int minutes = 0;
    for (double price : title_history)
        record_call(QStringLiteral("title"), MODEL, price, ++minutes);
    for (double price : body_history)
        record_call(QStringLiteral("body"), MODEL, price, ++minutes);

    const QString prompt(100, QLatin1Char('x'));
    // The lines come back in request order, title first. The final true requests a paid quote;
    // a_compatible_server_quotes_nothing passes false.
    const CostQuote quote = CostQuote::make(
        {{QStringLiteral("title"), MODEL, prompt, 100}, {QStringLiteral("body"), MODEL, prompt, 100}},
        {TYPE, TEMPLATE, {}}, true);
    QCOMPARE(quote.lines().size(), std::size_t(2));
    QCOMPARE(quote.lines()[0].element, QStringLiteral("title"));
    QCOMPARE(quote.lines()[0].earlier_calls, title_calls);
    QCOMPARE(quote.lines()[1].earlier_calls, int(body_history.size()));
    // Sums of doubles are not exact, so the comparison is fuzzy; on failure the message prints the
    // value to 12 significant digits.
    QVERIFY2(qFuzzyCompare(quote.expected(), expected),
             qPrintable(QString::number(quote.expected(), 'g', 12)));
    QVERIFY2(qFuzzyCompare(quote.worst(), worst), qPrintable(QString::number(quote.worst(), 'g', 12)));
    QVERIFY(!quote.has_unpriced());
}

// Another element, template, content type or model has its own history; only
// the latest HISTORY_CALLS calls count, and unpriced calls not at all.
void TestCostQuote::only_the_same_element_template_and_model_count() {
    // Fifty calls at 0.01 fill the window. If the older 9.0 calls counted, the 90th percentile
    // would be 9.0 instead of 0.01.
    const QString title = QStringLiteral("title");
    for (int i = 0; i < CostQuote::HISTORY_CALLS; ++i)
        record_call(title, MODEL, 0.01, i + 1);
    // Older than the latest fifty: left out.
    for (int i = 0; i < 5; ++i)
        record_call(title, MODEL, 9.0, 1000 + i);
    // Each of these 5.0 calls differs in exactly one of model, element, template or content type;
    // if any were counted, the worst case would rise to 5.0.
    record_call(title, QStringLiteral("gpt-4o"), 5.0, 1);
    record_call(QStringLiteral("body"), MODEL, 5.0, 1);
    record_call(title, MODEL, 5.0, 1, TYPE, QStringLiteral("Other template"));
    record_call(title, MODEL, 5.0, 1, QStringLiteral("recipe"), TEMPLATE);
    {
        // The null price marks an unpriced call; its noon timestamp is newer than the others, so
        // if it were counted it would enter the window.
        Json unpriced = Json::object();
        unpriced["tokens"] = 1;
        unpriced["type"] = "text";
        unpriced["price"] = nullptr;
        unpriced["timestamp"] = "2026-12-10 12:00:00";
        unpriced["model"] = to_std(MODEL);
        unpriced["template"] = to_std(TEMPLATE);
        unpriced["element"] = "title";
        OrloDB database;
        QVERIFY(database.insert_in_table(QStringLiteral("usage_table"), unpriced));
    }
    const CostQuote quote =
        CostQuote::make({{title, MODEL, QStringLiteral("p"), 100}}, {TYPE, TEMPLATE, {}}, true);
    // All fifty counted calls cost 0.01, so the median and the 90th percentile are both 0.01.
    QCOMPARE(quote.lines().front().earlier_calls, CostQuote::HISTORY_CALLS);
    QCOMPARE(quote.expected(), 0.01);
    QCOMPARE(quote.worst(), 0.01);
}

// Input tokens are ceil(401/4) = 101. The expected output is half of 1000 max tokens, 500, giving
// (202 + 5000)/1e6 = 0.005202; the worst case uses all 1000 tokens.
void TestCostQuote::without_history_the_price_table_estimates() {
    // 401 characters: 101 input tokens (a started group of four counts).
    const CostQuote::Line line = CostQuote::estimate(
        {QStringLiteral("body"), MODEL, QString(401, QLatin1Char('a')), 1000}, PriceTable::load());
    QCOMPARE(CostQuote::input_tokens_of(QString(401, QLatin1Char('a'))), 101LL);
    QVERIFY(line.priced);
    QCOMPARE(line.earlier_calls, 0);
    QVERIFY(qFuzzyCompare(line.expected, (101 * 2.0 + 500 * 10.0) / 1e6));
    QVERIFY(qFuzzyCompare(line.worst, (101 * 2.0 + 1000 * 10.0) / 1e6));
}

// This model has no price and no history, so the line is flagged as unpriced and adds 0 to the
// worst case rather than a guess.
void TestCostQuote::a_model_without_price_is_said_unpriced() {
    const CostQuote quote = CostQuote::make(
        {{QStringLiteral("title"), QStringLiteral("nobody-knows-me"), QStringLiteral("p"), 100}},
        {TYPE, TEMPLATE, {}}, true);
    QVERIFY(quote.has_unpriced());
    QCOMPARE(quote.worst(), 0.0);
}

// With false, even an earlier 0.5 call and a 4000-character prompt quote 0. The line is still
// listed and is not flagged as unpriced.
void TestCostQuote::a_compatible_server_quotes_nothing() {
    record_call(QStringLiteral("title"), MODEL, 0.5, 1);
    const CostQuote quote =
        CostQuote::make({{QStringLiteral("title"), MODEL, QString(4000, QLatin1Char('a')), 4000}},
                        {TYPE, TEMPLATE, {}}, false);
    QCOMPARE(quote.lines().size(), std::size_t(1));
    QCOMPARE(quote.expected(), 0.0);
    QCOMPARE(quote.worst(), 0.0);
    QVERIFY(!quote.has_unpriced());
}

void TestCostQuote::caps_stop_a_request_that_would_pass_them_data() {
    QTest::addColumn<QString>("monthly");
    QTest::addColumn<QString>("daily");
    QTest::addColumn<double>("need");
    QTest::addColumn<QString>("stopped_by"); // empty: sent
    // Spent: 3.00 earlier this month, 1.00 today (4.00 in the month), 7.00 last month.
    QTest::newRow("no cap") << QString() << QString() << 100.0 << QString();
    QTest::newRow("room in the month") << "5" << QString() << 0.99 << QString();
    QTest::newRow("the month would pass") << "5" << QString() << 1.01 << Settings::MONTHLY_BUDGET;
    QTest::newRow("last month does not count") << "4.5" << QString() << 0.4 << QString();
    QTest::newRow("the day would pass") << "50"
                                        << "1.5" << 0.6 << Settings::DAILY_BUDGET;
    QTest::newRow("an empty cap is none") << ""
                                          << "" << 100.0 << QString();
    QTest::newRow("a cap that is no number is none") << "twenty" << QString() << 100.0 << QString();
}

void TestCostQuote::caps_stop_a_request_that_would_pass_them() {
    QFETCH(QString, monthly);
    QFETCH(QString, daily);
    QFETCH(double, need);
    QFETCH(QString, stopped_by);
    // This matches record_call's fixed noon. Three days back is still this month, and twelve days
    // back falls in the previous month.
    const QDateTime now(QDate(2026, 12, 10), QTime(12, 0));
    record_call(QStringLiteral("title"), MODEL, 3.0, 60 * 24 * 3);  // three days ago
    record_call(QStringLiteral("title"), MODEL, 1.0, 30);           // today
    record_call(QStringLiteral("title"), MODEL, 7.0, 60 * 24 * 12); // in November
    Json values = Json::object();
    // A null string leaves the key out of the settings, while an empty string is written as a
    // value; both rows are expected to mean no cap.
    if (!monthly.isNull())
        values[Settings::MONTHLY_BUDGET] = to_std(monthly);
    if (!daily.isNull())
        values[Settings::DAILY_BUDGET] = to_std(daily);
    const Settings settings(values);
    // The month sums 3.00 + 1.00 = 4.00 and the day only the 1.00 call, so the cases above start
    // from known spend.
    QCOMPARE(SpendingCap::spent(Settings::MONTHLY_BUDGET, now), 4.0);
    QCOMPARE(SpendingCap::spent(Settings::DAILY_BUDGET, now), 1.0);
    // enforce returns when need fits every set cap and otherwise throws, naming the key of the cap
    // that stops the request.
    try {
        SpendingCap::enforce(settings, need, now);
        QVERIFY2(stopped_by.isEmpty(), "the request was let through");
    } catch (const BudgetExceededError& error) {
        QCOMPARE(error.cap_key, stopped_by);
        // The expected wording depends on which cap stopped the request; a cap of "1.5" is shown
        // with two decimals as $1.50.
        const bool daily_cap = stopped_by == QLatin1String(Settings::DAILY_BUDGET);
        const QString text = error.user_text();
        // The box names the cap, the spend so far and what the request needs.
        QVERIFY2(text.contains(daily_cap ? QStringLiteral("daily budget of $1.50")
                                         : QStringLiteral("monthly budget of $5.00")),
                 qPrintable(text));
        QVERIFY2(text.contains(daily_cap ? QStringLiteral("$1.00 spent today")
                                         : QStringLiteral("$4.00 spent this month")),
                 qPrintable(text));
        // The amount in the message must be formatted exactly as SpendingCap::dollars formats
        // need.
        QVERIFY2(text.contains(QStringLiteral("up to ") + SpendingCap::dollars(need)), qPrintable(text));
    }
}

// The tests create no widgets, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(TestCostQuote)
#include "test_cost_quote.moc"
