#include "core/Exceptions.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/Content.h"
#include "generation/PriceTable.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/common/FileDialogs.h"
#include "gui/usage/PeriodSelectionWidget.h"
#include "gui/usage/UsageChart.h"
#include "gui/usage/UsageWidget.h"
#include "support/TestEnvironment.h"
#include "usage/UsageFixture.h"
#include "workers/ContentWorker.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QThreadPool>
#include <QtTest>
#include <atomic>
#include <ctime>
#include <mutex>

using namespace usage_fixture;

namespace {
const QString STAMP_FORMAT = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// One row as [time stamp (text, or null), tokens, price, type].
QVariantList row(const QVariant& stamp, int tokens, double price = 0.0,
                 const QString& type = QStringLiteral("text")) {
    return {stamp, tokens, price, type};
}

void insert_rows(const QVariantList& rows) {
    OrloDB database;
    for (const QVariant& entry : rows) {
        const QVariantList fields = entry.toList();
        Json values = Json::object();
        values["tokens"] = fields[1].toInt();
        values["type"] = to_std(fields[3].toString());
        values["price"] = fields[2].toDouble();
        values["timestamp"] = fields[0].isNull() ? Json() : Json(to_std(fields[0].toString()));
        QVERIFY(database.insert_in_table(QStringLiteral("usage_table"), values).has_value());
    }
}

QString shown(const UsageWidget& widget, const char* name) {
    const auto* label = widget.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no %1 label>").arg(QLatin1String(name));
}

// Waits for the report's latest count; false when none came.
bool counted(const UsageWidget& widget) {
    return QTest::qWaitFor([&] { return !widget.is_counting(); }, 10000);
}

// A ledger row with the model, content type and token split (null QVariant: NULL).
void insert_call(const QString& stamp, const QVariant& model, const QVariant& content_type, qint64 tokens,
                 const QVariant& price, const QVariant& input, const QVariant& cached,
                 const QVariant& output) {
    const auto value = [](const QVariant& field) -> Json {
        if (field.isNull())
            return Json();
        if (field.typeId() == QMetaType::QString)
            return to_std(field.toString());
        if (field.typeId() == QMetaType::Double)
            return field.toDouble();
        return field.toLongLong();
    };
    Json values = Json::object();
    values["tokens"] = tokens;
    values["type"] = "text";
    values["timestamp"] = to_std(stamp);
    values["model"] = value(model);
    values["content_type"] = value(content_type);
    values["price"] = value(price);
    values["input_tokens"] = value(input);
    values["cached_input_tokens"] = value(cached);
    values["output_tokens"] = value(output);
    OrloDB database;
    QVERIFY(database.insert_in_table(QStringLiteral("usage_table"), values).has_value());
}

QStringList table_row(const QTableWidget& table, int row) {
    QStringList cells;
    for (int column = 0; column < table.columnCount(); ++column)
        cells << (table.item(row, column) ? table.item(row, column)->text() : QString());
    return cells;
}

void set_period(UsageWidget& widget, const QDate& start, const QDate& end) {
    if (start.isValid())
        widget.period->period_from_edit->setDate(start);
    if (end.isValid())
        widget.period->period_to_edit->setDate(end);
}
} // namespace

class TestUsageWidget : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void layout_and_defaults();
    void totals_data();
    void totals();
    void daylight_saving_days_count_by_instant();
    void a_call_made_today_is_in_the_default_period();
    void price_text_data();
    void price_text();
    void workers_insert_while_the_report_reads();
    void unpriced_calls_in_the_period_data();
    void unpriced_calls_in_the_period();
    void unpriced_text_data();
    void unpriced_text();
    void table_by_model_and_content_type();
    void today_prices_beside_the_recorded_ones();
    void export_csv_data();
    void export_csv();
    void the_latest_period_wins();
    void every_control_has_an_accessible_name();
    void chart_bars_data();
    void chart_bars();
};

void TestUsageWidget::initTestCase() {
    TestEnvironment::require_scratch_home();
    // A zone with daylight saving, so that wall-clock times and instants differ in places.
    qputenv("TZ", "Europe/Paris");
    tzset();
}

void TestUsageWidget::init() {
    clear_usages();
}

void TestUsageWidget::layout_and_defaults() {
    UsageWidget widget;
    const auto* title = qobject_cast<QLabel*>(widget.main_layout->itemAtPosition(0, 0)->widget());
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Token Usage and price"));
    QCOMPARE(widget.main_layout->itemAtPosition(1, 0)->widget(), widget.period);
    QVERIFY(widget.main_layout->itemAtPosition(2, 0)->widget()->isAncestorOf(
        widget.findChild<QLabel*>(QStringLiteral("tokens_total"))));

    QVERIFY(qobject_cast<UsageChart*>(widget.main_layout->itemAtPosition(4, 0)->widget()));
    QVERIFY(qobject_cast<QTableWidget*>(widget.main_layout->itemAtPosition(5, 0)->widget()));

    PeriodSelectionWidget* period = widget.period;
    QCOMPARE(period->period_from_label->text(), QStringLiteral("Period Start:"));
    QCOMPARE(period->period_to_label->text(), QStringLiteral("Period End:"));
    QCOMPARE(period->main_layout->itemAtPosition(0, 0)->widget(), period->period_from_label);
    QCOMPARE(period->main_layout->itemAtPosition(0, 1)->widget(), period->period_to_label);
    QCOMPARE(period->main_layout->itemAtPosition(1, 0)->widget(), period->period_from_edit);
    QCOMPARE(period->main_layout->itemAtPosition(1, 1)->widget(), period->period_to_edit);

    QCOMPARE(period->period_from_edit->dateTime(), QDateTime(QDate(2023, 1, 1), QTime(0, 0)));
    QCOMPARE(period->period_to_edit->dateTime(), QDateTime(QDate::currentDate(), QTime(0, 0)));
    for (QDateEdit* edit : {period->period_from_edit, period->period_to_edit}) {
        QCOMPARE(edit->displayFormat(), QStringLiteral("yyyy-MM-dd"));
        QVERIFY(edit->calendarPopup());
        QVERIFY(!edit->accessibleName().isEmpty());
        QCOMPARE(edit->dateTime().timeSpec(), Qt::LocalTime);
    }
    // A picked date keeps the time at midnight.
    period->period_to_edit->setDate(QDate(2024, 2, 29));
    QCOMPARE(period->period_to_edit->dateTime(), QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
}

void TestUsageWidget::totals_data() {
    QTest::addColumn<QVariantList>("rows");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<long long>("tokens");
    QTest::addColumn<QString>("price");

    const QDate defaults;
    QTest::newRow("empty table") << QVariantList() << defaults << defaults << 0LL << QStringLiteral("0.00");
    QTest::newRow("default start: its midnight counts, a second earlier not")
        << QVariantList{row(QStringLiteral("2023-01-01 00:00:00"), 1, 0.1),
                        row(QStringLiteral("2022-12-31 23:59:59"), 2, 0.2)}
        << defaults << defaults << 1LL << QStringLiteral("0.10");
    QTest::newRow("end date: its last second counts, the next midnight not")
        << QVariantList{row(QStringLiteral("2023-03-10 23:59:59"), 4, 0.04),
                        row(QStringLiteral("2023-03-11 00:00:00"), 8, 0.08),
                        row(QStringLiteral("2023-02-01 12:00:00"), 16, 0.16)}
        << defaults << QDate(2023, 3, 10) << 20LL << QStringLiteral("0.20");
    QTest::newRow("start after end counts nothing")
        << QVariantList{row(QStringLiteral("2023-04-01 00:00:00"), 1),
                        row(QStringLiteral("2023-04-15 09:00:00"), 2),
                        row(QStringLiteral("2023-05-01 00:00:00"), 4)}
        << QDate(2023, 5, 1) << QDate(2023, 4, 1) << 0LL << QStringLiteral("0.00");
    QTest::newRow("one-day period holds the whole day")
        << QVariantList{row(QStringLiteral("2023-06-01 00:00:00"), 1),
                        row(QStringLiteral("2023-06-01 23:59:59"), 2),
                        row(QStringLiteral("2023-05-31 23:59:59"), 4),
                        row(QStringLiteral("2023-06-02 00:00:00"), 8)}
        << QDate(2023, 6, 1) << QDate(2023, 6, 1) << 3LL << QStringLiteral("0.00");
    QTest::newRow("the type plays no part")
        << QVariantList{row(QStringLiteral("2023-02-01 10:00:00"), 3, 0.5, QStringLiteral("image")),
                        row(QStringLiteral("2023-02-02 10:00:00"), 4, 0.25)}
        << defaults << QDate(2023, 3, 1) << 7LL << QStringLiteral("0.75");
    QTest::newRow("price total of 0.1234")
        << QVariantList{row(QStringLiteral("2023-02-01 10:00:00"), 1, 0.1234)} << defaults
        << QDate(2023, 3, 1) << 1LL << QStringLiteral("0.12");
    QTest::newRow("price total of 2") << QVariantList{row(QStringLiteral("2023-02-01 10:00:00"), 1, 1.5),
                                                      row(QStringLiteral("2023-02-03 10:00:00"), 1, 0.5)}
                                      << defaults << QDate(2023, 3, 1) << 2LL << QStringLiteral("2.00");
    QTest::newRow("unreadable time stamps are left out")
        << QVariantList{row(QStringLiteral("yesterday"), 16, 1.0), row(QVariant(), 32, 1.0),
                        row(QStringLiteral("2023-02-30 10:00:00"), 64, 1.0),
                        row(QStringLiteral("2023-02-01T10:00:00"), 128, 1.0),
                        row(QStringLiteral("2023-02-01 10:00:00"), 1, 0.01)}
        << defaults << QDate(2023, 3, 1) << 1LL << QStringLiteral("0.01");
}

void TestUsageWidget::totals() {
    QFETCH(QVariantList, rows);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(long long, tokens);
    QFETCH(QString, price);
    insert_rows(rows);

    UsageWidget widget;
    set_period(widget, start, end);
    QVERIFY(counted(widget));
    const Usage usage = widget.shown_report().usage;
    QCOMPARE(usage.tokens, tokens);
    QCOMPARE(usage.start, widget.period->period_from_edit->dateTime());
    QCOMPARE(usage.end, QDateTime(widget.period->period_to_edit->date(), QTime(23, 59, 59)));
    QCOMPARE(shown(widget, "tokens_total"), QStringLiteral("Total tokens used: %1").arg(tokens));
    QCOMPARE(shown(widget, "price_total"), QStringLiteral("Total price: %1$").arg(price));
}

void TestUsageWidget::daylight_saving_days_count_by_instant() {
    // Around the switches of 26 March and 29 October 2023 in Paris, counted
    // against QDateTime's own reading of every time stamp.
    const QStringList stamps = {QStringLiteral("2023-03-25 23:59:59"), QStringLiteral("2023-03-26 00:00:00"),
                                QStringLiteral("2023-03-26 01:59:59"), QStringLiteral("2023-03-26 03:00:00"),
                                QStringLiteral("2023-03-26 23:59:59"), QStringLiteral("2023-03-27 00:00:00"),
                                QStringLiteral("2023-03-27 00:00:01"), QStringLiteral("2023-10-28 23:59:59"),
                                QStringLiteral("2023-10-29 00:00:00"), QStringLiteral("2023-10-29 02:30:00"),
                                QStringLiteral("2023-10-29 03:30:00"), QStringLiteral("2023-10-30 00:00:00"),
                                QStringLiteral("2023-10-30 00:00:01")};
    QVariantList rows;
    for (int i = 0; i < stamps.size(); ++i)
        rows << QVariant(row(stamps[i], 1 << i));
    insert_rows(rows);

    UsageWidget widget;
    const QList<QPair<QDate, QDate>> periods = {{QDate(2023, 3, 26), QDate(2023, 3, 27)},
                                                {QDate(2023, 3, 26), QDate(2023, 3, 26)},
                                                {QDate(2023, 10, 29), QDate(2023, 10, 30)},
                                                {QDate(2023, 3, 27), QDate(2023, 10, 29)}};
    for (const auto& [start, end] : periods) {
        set_period(widget, start, end);
        const qint64 from = start.startOfDay().toMSecsSinceEpoch();
        const qint64 to = QDateTime(end, QTime(23, 59, 59)).toMSecsSinceEpoch();
        long long expected = 0;
        for (int i = 0; i < stamps.size(); ++i) {
            const qint64 at = QDateTime::fromString(stamps[i], STAMP_FORMAT).toMSecsSinceEpoch();
            if (from <= at && at <= to)
                expected += 1 << i;
        }
        QVERIFY(counted(widget));
        QCOMPARE(widget.shown_report().usage.tokens, expected);
    }
}

void TestUsageWidget::a_call_made_today_is_in_the_default_period() {
    QVERIFY(insert_usage(5, 0.5, to_std(OrloDB::usage_timestamp())));
    UsageWidget widget;
    QVERIFY(counted(widget));
    QCOMPARE(shown(widget, "tokens_total"), QStringLiteral("Total tokens used: 5"));
    QCOMPARE(shown(widget, "price_total"), QStringLiteral("Total price: 0.50$"));

    // Each count asks the database again: a call made since is counted.
    QVERIFY(insert_usage(7, 0.7, to_std(OrloDB::usage_timestamp())));
    widget.period->period_from_edit->setDate(QDate::currentDate());
    QVERIFY(counted(widget));
    QCOMPARE(shown(widget, "tokens_total"), QStringLiteral("Total tokens used: 12"));
    QCOMPARE(shown(widget, "price_total"), QStringLiteral("Total price: 1.20$"));

    widget.period->period_from_edit->setDate(QDate::currentDate().addDays(1));
    QVERIFY(counted(widget));
    QCOMPARE(shown(widget, "tokens_total"), QStringLiteral("Total tokens used: 0"));
    QCOMPARE(shown(widget, "price_total"), QStringLiteral("Total price: 0.00$"));
}

void TestUsageWidget::price_text_data() {
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0.0 << QStringLiteral("Total price: 0.00$");
    QTest::newRow("cut to two decimals") << 0.1234 << QStringLiteral("Total price: 0.12$");
    QTest::newRow("whole") << 2.0 << QStringLiteral("Total price: 2.00$");
    QTest::newRow("exact tie to even") << 0.125 << QStringLiteral("Total price: 0.12$");
    QTest::newRow("rounds up") << 0.0151 << QStringLiteral("Total price: 0.02$");
    QTest::newRow("large") << 123456.5 << QStringLiteral("Total price: 123456.50$");
}

void TestUsageWidget::price_text() {
    QFETCH(double, price);
    QFETCH(QString, expected);
    QCOMPARE(UsageWidget::price_text(price), expected);
}

void TestUsageWidget::workers_insert_while_the_report_reads() {
    FakeOpenAiServer server;
    QVERIFY2(server.is_running(), server.error().c_str());
    FakeOpenAiServer::Reply reply = FakeOpenAiServer::completion_reply("\"text\"", 5, 7);
    reply.delay = std::chrono::milliseconds(15); // keeps the workers busy while the report reads
    server.set_reply(reply);
    store_key();

    constexpr int WORKER_STEPS = 16;
    constexpr int INTERFACE_STEPS = 3;
    constexpr long long TOKENS = 12;
    const Content content(Json::object(), Json::object(), QStringLiteral("sk-usage-test"));
    std::atomic_int done{0};
    std::mutex errors_mutex;
    QStringList errors;
    // Declared after what the workers touch: on an early return it waits for them first.
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    std::vector<std::shared_ptr<ContentWorker>> workers;
    for (int i = 0; i < WORKER_STEPS; ++i) {
        auto worker = std::make_shared<ContentWorker>(
            content.task({QStringLiteral("qlineedit"), QStringLiteral("A title")}), 1, 1);
        // Direct: counted on the worker's thread, no event loop needed.
        QObject::connect(
            &worker->signals, &WorkerSignals::error, &worker->signals,
            [&](const QString& text) {
                std::lock_guard<std::mutex> lock(errors_mutex);
                errors << text;
            },
            Qt::DirectConnection);
        QObject::connect(
            &worker->signals, &WorkerSignals::finished, &worker->signals, [&] { ++done; },
            Qt::DirectConnection);
        workers.push_back(worker);
    }
    for (const auto& worker : workers)
        ContentWorker::start(pool, worker);

    int reads = 0;
    int interface_steps = 0;
    long long last_tokens = 0;
    QElapsedTimer clock;
    clock.start();
    while (done.load() < WORKER_STEPS && clock.elapsed() < 60000) {
        UsageWidget report;
        QVERIFY(counted(report));
        const Usage usage = report.shown_report().usage;
        ++reads;
        QCOMPARE(usage.tokens % TOKENS, 0LL);
        QVERIFY(usage.tokens >= last_tokens);
        last_tokens = usage.tokens;
        if (interface_steps < INTERFACE_STEPS) {
            QCOMPARE(content.generate({QStringLiteral("qlineedit"), QStringLiteral("A title")}),
                     QStringLiteral("text"));
            ++interface_steps;
        }
    }
    pool.waitForDone();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QStringLiteral("; "))));
    QCOMPARE(done.load(), WORKER_STEPS);
    QVERIFY(reads > 1);

    const long long steps = WORKER_STEPS + interface_steps;
    QCOMPARE(usage_rows().size(), std::size_t(steps));
    UsageWidget report;
    QVERIFY(counted(report));
    QCOMPARE(report.shown_report().usage.tokens, steps * TOKENS);
    QCOMPARE(server.request_count(), std::size_t(steps));
}

void TestUsageWidget::unpriced_calls_in_the_period_data() {
    QTest::addColumn<QStringList>("unpriced"); // time stamps of calls without a price
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("price");
    // Beside them, a priced call of 0.25 $ on 2023-02-01.
    QTest::newRow("every call priced")
        << QStringList() << QDate(2023, 3, 1) << QString() << QStringLiteral("0.25");
    QTest::newRow("one") << QStringList{QStringLiteral("2023-02-10 10:00:00")} << QDate(2023, 3, 1)
                         << QStringLiteral("1 call without a known price is not counted in the total.")
                         << QStringLiteral("0.25");
    QTest::newRow("three in the period, one after it")
        << QStringList{QStringLiteral("2023-02-10 10:00:00"), QStringLiteral("2023-02-11 10:00:00"),
                       QStringLiteral("2023-03-01 23:59:59"), QStringLiteral("2023-03-02 00:00:00")}
        << QDate(2023, 3, 1) << QStringLiteral("3 calls without a known price are not counted in the total.")
        << QStringLiteral("0.25");
    QTest::newRow("none in the period") << QStringList{QStringLiteral("2023-04-10 10:00:00")}
                                        << QDate(2023, 3, 1) << QString() << QStringLiteral("0.25");
}

void TestUsageWidget::unpriced_calls_in_the_period() {
    QFETCH(QStringList, unpriced);
    QFETCH(QDate, end);
    QFETCH(QString, line);
    QFETCH(QString, price);
    QVERIFY(insert_usage(10, 0.25, "2023-02-01 10:00:00"));
    {
        OrloDB database;
        for (const QString& stamp : unpriced) {
            Json values = Json::object();
            values["tokens"] = 100;
            values["type"] = "text";
            values["price"] = nullptr;
            values["timestamp"] = to_std(stamp);
            values["model"] = "gpt-unknown";
            QVERIFY(database.insert_in_table(QStringLiteral("usage_table"), values).has_value());
        }
    }

    UsageWidget widget;
    // A first count (for the default period) may still be on its way: only the latest is shown.
    set_period(widget, QDate(2023, 1, 1), end);
    const auto* label = widget.findChild<QLabel*>(QStringLiteral("unpriced_calls"));
    QVERIFY(label);
    if (line.isEmpty()) {
        QVERIFY(counted(widget));
        QCOMPARE(label->text(), QString());
        QVERIFY(label->isHidden());
    } else {
        QTRY_COMPARE(label->text(), line);
        QVERIFY(!label->isHidden());
    }
    // Calls without a price add nothing to the total.
    QVERIFY(counted(widget));
    QCOMPARE(shown(widget, "price_total"), QStringLiteral("Total price: %1$").arg(price));

    // Another period is counted again.
    set_period(widget, QDate(2023, 5, 1), QDate(2023, 6, 1));
    QVERIFY(counted(widget));
    QCOMPARE(label->text(), QString());
}

void TestUsageWidget::unpriced_text_data() {
    QTest::addColumn<long long>("calls");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << 0LL << QString();
    QTest::newRow("one") << 1LL
                         << QStringLiteral("1 call without a known price is not counted in the total.");
    QTest::newRow("many") << 12LL
                          << QStringLiteral("12 calls without a known price are not counted in the total.");
}

void TestUsageWidget::unpriced_text() {
    QFETCH(long long, calls);
    QFETCH(QString, expected);
    QCOMPARE(UsageWidget::unpriced_text(calls), expected);
}

void TestUsageWidget::table_by_model_and_content_type() {
    const QVariant none;
    insert_call(QStringLiteral("2023-02-01 10:00:00"), QStringLiteral("gpt-a"), QStringLiteral("blog"), 100,
                0.5, 60, 10, 40);
    insert_call(QStringLiteral("2023-02-02 10:00:00"), QStringLiteral("gpt-a"), QStringLiteral("blog"), 50,
                0.25, 30, none, 20);
    insert_call(QStringLiteral("2023-02-02 11:00:00"), QStringLiteral("gpt-a"), QStringLiteral("shop"), 10,
                none, 6, none, 4);
    insert_call(QStringLiteral("2023-02-03 11:00:00"), QStringLiteral("gpt-b"), QStringLiteral("shop"), 20,
                0.125, 12, none, 8);
    insert_call(QStringLiteral("2023-02-03 12:00:00"), none, none, 30, 0.0625, none, none, none);
    insert_call(QStringLiteral("2023-03-05 12:00:00"), QStringLiteral("gpt-b"), QStringLiteral("shop"), 999,
                9.0, 1, none, 1); // after the period

    UsageWidget widget;
    set_period(widget, QDate(2023, 2, 1), QDate(2023, 2, 28));
    QVERIFY(counted(widget));
    const auto* table = widget.findChild<QTableWidget*>(QStringLiteral("usage_by_model"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 4);
    QSet<QStringList> rows; // model, type, calls, tokens, in, out, price, at today's prices
    for (int row = 0; row < table->rowCount(); ++row)
        rows << table_row(*table, row).mid(0, 7);
    const QSet<QStringList> expected = {{"gpt-a", "blog", "2", "150", "90", "60", "0.7500$"},
                                        {"gpt-a", "shop", "1", "10", "6", "4", "0.0000$"},
                                        {"gpt-b", "shop", "1", "20", "12", "8", "0.1250$"},
                                        {"Not recorded", "Not recorded", "1", "30", "0", "0", "0.0625$"}};
    QCOMPARE(rows, expected);
    QCOMPARE(shown(widget, "unpriced_calls"),
             QStringLiteral("1 call without a known price is not counted in the total."));

    // The chart has a bar per day of February, stacked by model.
    const auto* chart = widget.findChild<UsageChart*>();
    QVERIFY(chart);
    const auto series = chart->chart()->series();
    QCOMPARE(series.size(), 1);
    const auto* bars = qobject_cast<QStackedBarSeries*>(series.first());
    QVERIFY(bars);
    QCOMPARE(bars->count(), 3);
    double charted = 0.0;
    for (const QBarSet* set : bars->barSets()) {
        QCOMPARE(set->count(), 28);
        for (int i = 0; i < set->count(); ++i)
            charted += set->at(i);
    }
    QVERIFY(std::abs(charted - 0.9375) < 1e-9);
}

void TestUsageWidget::today_prices_beside_the_recorded_ones() {
    // Today's table for a model of our own: 1$ per million input tokens, 0.5$ cached, 2$ output.
    Json prices = Json::object();
    prices["models"]["model-today"] = {{"input", 1.0}, {"cached_input", 0.5}, {"output", 2.0}};
    QVERIFY(write_json_path(PriceTable::override_path(), prices));
    const QVariant none;
    const QString stamp = QStringLiteral("2023-02-01 10:00:00");
    const QString model = QStringLiteral("model-today");
    // Recorded at 1$, today 3$.
    insert_call(stamp, model, QStringLiteral("blog"), 2000000, 1.0, 1000000, 0, 1000000);
    // Unpriced when made; today 0.5e6 * 1$ + 0.5e6 * 0.5$ = 0.75$.
    insert_call(stamp, model, QStringLiteral("blog"), 1000000, none, 1000000, 500000, 0);
    // Without a split, from a compatible server, of a model today's table does not know: as recorded.
    insert_call(stamp, model, QStringLiteral("shop"), 10, 0.5, none, none, none);
    insert_call(stamp, model, QStringLiteral("shop"), 10, 0.0, 6, none, 4);
    insert_call(stamp, QStringLiteral("model-gone"), QStringLiteral("shop"), 10, 0.2, 6, none, 4);

    UsageWidget widget;
    set_period(widget, QDate(2023, 2, 1), QDate(2023, 2, 1));
    QVERIFY(counted(widget));
    const UsageReport& report = widget.shown_report();
    QVERIFY(std::abs(report.usage.price - 1.7) < 1e-9);
    QVERIFY(std::abs(report.repriced_total - 4.45) < 1e-9);
    QCOMPARE(report.repriced_calls, 2LL);
    QCOMPARE(report.kept_calls, 3LL);

    const auto* label = widget.findChild<QLabel*>(QStringLiteral("repriced_total"));
    const auto* table = widget.findChild<QTableWidget*>(QStringLiteral("usage_by_model"));
    auto* today = widget.findChild<QCheckBox*>(QStringLiteral("today_prices"));
    QVERIFY(label && table && today);
    QVERIFY(label->isHidden());
    QVERIFY(table->isColumnHidden(table->columnCount() - 1));
    today->setChecked(true);
    QVERIFY(!label->isHidden());
    QVERIFY(!table->isColumnHidden(table->columnCount() - 1));
    QCOMPARE(label->text(),
             QStringLiteral("At today's prices: 4.45$ (2 calls priced again from their tokens, "
                            "3 counted as recorded)."));
    QMap<QString, QString> by_row; // "model/type" to the price at today's prices
    for (int row = 0; row < table->rowCount(); ++row) {
        const QStringList cells = table_row(*table, row);
        by_row[cells[0] + QLatin1Char('/') + cells[1]] = cells.last();
    }
    QCOMPARE(by_row.value(QStringLiteral("model-today/blog")), QStringLiteral("3.7500$"));
    QCOMPARE(by_row.value(QStringLiteral("model-today/shop")), QStringLiteral("0.5000$"));
    QCOMPARE(by_row.value(QStringLiteral("model-gone/shop")), QStringLiteral("0.2000$"));
    // The recorded prices are left as they were.
    QCOMPARE(shown(widget, "price_total"), QStringLiteral("Total price: 1.70$"));
    QFile::remove(PriceTable::override_path());
}

void TestUsageWidget::export_csv_data() {
    QTest::addColumn<QString>("answer"); // the file name picked, relative to HOME; empty: cancelled
    QTest::addColumn<QString>("error");  // part of the message shown; empty: none
    QTest::newRow("written") << QStringLiteral("usage.csv") << QString();
    QTest::newRow("cancelled") << QString() << QString();
    QTest::newRow("a file in place of the folder")
        << QStringLiteral("blocker/usage.csv") << QStringLiteral("could not be exported to");
}

void TestUsageWidget::export_csv() {
    QFETCH(QString, answer);
    QFETCH(QString, error);
    QFile blocker(QDir::homePath() + QStringLiteral("/blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    insert_call(QStringLiteral("2023-02-01 10:00:00"), QStringLiteral("model, \"quoted\""),
                QStringLiteral("blog"), 10, 0.5, 6, QVariant(), 4);
    insert_call(QStringLiteral("2023-02-02 23:59:59"), QStringLiteral("gpt-a"), QVariant(), 20, QVariant(),
                12, QVariant(), 8);
    insert_call(QStringLiteral("2023-02-03 00:00:00"), QStringLiteral("gpt-a"), QVariant(), 30, 0.1, 18,
                QVariant(), 12);

    UsageWidget widget;
    set_period(widget, QDate(2023, 2, 1), QDate(2023, 2, 2));
    QVERIFY(counted(widget));
    const QString path = answer.isEmpty() ? QString() : QDir::homePath() + QLatin1Char('/') + answer;
    QString asked;
    FileDialogs::set_test_answer([&](const QString& caption, const QString& suggested) {
        asked = caption + QLatin1Char('|') + suggested;
        return path;
    });
    QSignalSpy exported(&widget, &UsageWidget::exported);
    if (!error.isEmpty())
        ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    auto* button = widget.findChild<QPushButton*>(QStringLiteral("export_csv"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Export CSV…"));
    button->click();
    FileDialogs::set_test_answer({});
    QCOMPARE(asked,
             QStringLiteral("Export usage as CSV|%1/usage-2023-02-01-2023-02-02.csv").arg(QDir::homePath()));
    if (answer.isEmpty()) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(exported.size(), 0);
        return;
    }
    QTRY_COMPARE(exported.size(), 1);
    QCOMPARE(exported.first().at(0).toString(), path);
    if (!error.isEmpty()) {
        QVERIFY(!exported.first().at(1).toString().isEmpty());
        QTRY_COMPARE(ContentMessageBox::test_shown_count(), 1);
        const auto boxes = ContentMessageBox::take_test_shown();
        QVERIFY2(boxes.front().text.contains(error), qPrintable(boxes.front().text));
        QVERIFY(boxes.front().text.contains(path));
        QVERIFY(!QFileInfo::exists(path));
        return;
    }
    QCOMPARE(exported.first().at(1).toString(), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // A header, the two rows of the period (the third is the next day), and the end of the last line.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].startsWith("tokens,type,price,timestamp,model,"));
    QVERIFY2(lines[1].startsWith("10,text,0.5,2023-02-01 10:00:00,\"model, \"\"quoted\"\"\","),
             lines[1].constData());
    QVERIFY2(lines[2].startsWith("20,text,,2023-02-02 23:59:59,gpt-a,12,,8,"), lines[2].constData());
    QCOMPARE(lines[3], QByteArray());
}

void TestUsageWidget::the_latest_period_wins() {
    QVERIFY(insert_usage(1, 0.0, "2023-02-01 10:00:00"));
    QVERIFY(insert_usage(2, 0.0, "2023-03-01 10:00:00"));
    QVERIFY(insert_usage(4, 0.0, "2023-04-01 10:00:00"));
    UsageWidget widget;
    QCOMPARE(shown(widget, "report_status"), QStringLiteral("Counting…"));
    QVERIFY(widget.is_counting());
    // Several changes in a row: whatever order the answers come in, the last period is shown.
    for (int month = 2; month <= 4; ++month)
        set_period(widget, QDate(2023, month, 1), QDate(2023, 4, 30));
    set_period(widget, QDate(2023, 3, 1), QDate(2023, 3, 31));
    QVERIFY(counted(widget));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(shown(widget, "tokens_total"), QStringLiteral("Total tokens used: 2"));
    QCOMPARE(widget.shown_report().usage.start, QDateTime(QDate(2023, 3, 1), QTime(0, 0)));
    QCOMPARE(shown(widget, "report_status"), QString());
}

void TestUsageWidget::every_control_has_an_accessible_name() {
    UsageWidget widget;
    QVERIFY(counted(widget));
    int controls = 0;
    for (QWidget* child : widget.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(child) ||
                             qobject_cast<QAbstractSpinBox*>(child) ||
                             qobject_cast<QAbstractItemView*>(child) || qobject_cast<UsageChart*>(child);
        if (!control || !child->isVisibleTo(&widget))
            continue;
        ++controls;
        QVERIFY2(!child->accessibleName().isEmpty(), qPrintable(child->metaObject()->className()));
    }
    QVERIFY(controls >= 6); // two dates, the switch, the export, the chart, the table
}

void TestUsageWidget::chart_bars_data() {
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QDate>("first_call"); // invalid: no calls
    QTest::addColumn<QStringList>("bars"); // first and last labels, then the count
    const QDate none;
    QTest::newRow("one day") << QDate(2024, 3, 5) << QDate(2024, 3, 5) << none
                             << QStringList{"03-05", "03-05", "1"};
    QTest::newRow("a month by day") << QDate(2024, 2, 1) << QDate(2024, 2, 29) << none
                                    << QStringList{"02-01", "02-29", "29"};
    QTest::newRow("three months by day")
        << QDate(2024, 1, 1) << QDate(2024, 4, 1) << none << QStringList{"01-01", "04-01", "92"};
    QTest::newRow("longer by month") << QDate(2024, 1, 1) << QDate(2024, 4, 2) << none
                                     << QStringList{"2024-01", "2024-04", "4"};
    QTest::newRow("a year by month, across new year")
        << QDate(2023, 12, 17) << QDate(2024, 12, 16) << none << QStringList{"2023-12", "2024-12", "13"};
    QTest::newRow("from the first day with calls")
        << QDate(2023, 1, 1) << QDate(2024, 3, 10) << QDate(2024, 2, 20)
        << QStringList{"02-20", "03-10", "20"};
    QTest::newRow("start after end") << QDate(2024, 3, 10) << QDate(2024, 3, 1) << none << QStringList{"0"};
}

void TestUsageWidget::chart_bars() {
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QDate, first_call);
    QFETCH(QStringList, bars);
    UsageChart chart;
    std::vector<DaySpend> days;
    if (first_call.isValid())
        days.push_back({first_call, QStringLiteral("gpt-a"), 0.5});
    chart.show_spend(first, last, days);
    const auto axes = chart.chart()->axes(Qt::Horizontal);
    QCOMPARE(axes.size(), 1);
    auto* axis = qobject_cast<QBarCategoryAxis*>(axes.first());
    QVERIFY(axis);
    const QStringList labels = axis->categories();
    QCOMPARE(QString::number(labels.size()), bars.last());
    if (bars.size() > 1) {
        QCOMPARE(labels.first(), bars[0]);
        QCOMPARE(labels.last(), bars[1]);
    }
}

QTEST_MAIN(TestUsageWidget)
#include "test_usage_widget.moc"
