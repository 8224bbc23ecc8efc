#include "core/Exceptions.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/Content.h"
#include "gui/usage/PeriodSelectionWidget.h"
#include "gui/usage/UsageWidget.h"
#include "support/TestEnvironment.h"
#include "usage/UsageFixture.h"
#include "workers/ContentWorker.h"

#include <QAccessible>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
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
    void recounts_rows_read_once();
    void price_text_data();
    void price_text();
    void workers_insert_while_the_report_reads();
    void unpriced_calls_in_the_period_data();
    void unpriced_calls_in_the_period();
    void unpriced_text_data();
    void unpriced_text();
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
    QTest::newRow("end date: its midnight counts, a second later not")
        << QVariantList{row(QStringLiteral("2023-03-10 00:00:00"), 4, 0.04),
                        row(QStringLiteral("2023-03-10 00:00:01"), 8, 0.08),
                        row(QStringLiteral("2023-02-01 12:00:00"), 16, 0.16)}
        << defaults << QDate(2023, 3, 10) << 20LL << QStringLiteral("0.20");
    QTest::newRow("start after end counts nothing")
        << QVariantList{row(QStringLiteral("2023-04-01 00:00:00"), 1),
                        row(QStringLiteral("2023-04-15 09:00:00"), 2),
                        row(QStringLiteral("2023-05-01 00:00:00"), 4)}
        << QDate(2023, 5, 1) << QDate(2023, 4, 1) << 0LL << QStringLiteral("0.00");
    QTest::newRow("one-day period holds its midnight only")
        << QVariantList{row(QStringLiteral("2023-06-01 00:00:00"), 1),
                        row(QStringLiteral("2023-06-01 00:00:01"), 2)}
        << QDate(2023, 6, 1) << QDate(2023, 6, 1) << 1LL << QStringLiteral("0.00");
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
    const Usage usage = widget.get_token_price_per_period();
    QCOMPARE(usage.tokens, tokens);
    QCOMPARE(usage.start, widget.period->period_from_edit->dateTime());
    QCOMPARE(usage.end, widget.period->period_to_edit->dateTime());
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
        const qint64 to = end.startOfDay().toMSecsSinceEpoch();
        long long expected = 0;
        for (int i = 0; i < stamps.size(); ++i) {
            const qint64 at = QDateTime::fromString(stamps[i], STAMP_FORMAT).toMSecsSinceEpoch();
            if (from <= at && at <= to)
                expected += 1 << i;
        }
        QCOMPARE(widget.get_token_price_per_period().tokens, expected);
    }
}

void TestUsageWidget::recounts_rows_read_once() {
    QVERIFY(insert_usage(5, 0.5, to_std(OrloDB::usage_timestamp())));
    UsageWidget widget;
    // With the default end (today at midnight) today's usage is left out.
    QCOMPARE(shown(widget, "tokens_total"), QStringLiteral("Total tokens used: 0"));

    // Rows recorded after the report was built are not read.
    QVERIFY(insert_usage(7, 0.7, to_std(OrloDB::usage_timestamp())));
    widget.period->period_to_edit->setDate(QDate::currentDate().addDays(1));
    QCOMPARE(shown(widget, "tokens_total"), QStringLiteral("Total tokens used: 5"));
    QCOMPARE(shown(widget, "price_total"), QStringLiteral("Total price: 0.50$"));

    widget.period->period_from_edit->setDate(QDate::currentDate().addDays(1));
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
        report.period->period_to_edit->setDate(QDate::currentDate().addDays(1));
        const Usage usage = report.get_token_price_per_period();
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
    report.period->period_to_edit->setDate(QDate::currentDate().addDays(1));
    QCOMPARE(report.get_token_price_per_period().tokens, steps * TOKENS);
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
                       QStringLiteral("2023-03-01 00:00:00"), QStringLiteral("2023-03-01 00:00:01")}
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
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(label->text(), QString());
        QVERIFY(label->isHidden());
    } else {
        QTRY_COMPARE(label->text(), line);
        QVERIFY(!label->isHidden());
    }
    // Calls without a price add nothing to the total.
    QCOMPARE(shown(widget, "price_total"), QStringLiteral("Total price: %1$").arg(price));

    // Another period is counted again.
    set_period(widget, QDate(2023, 5, 1), QDate(2023, 6, 1));
    QThreadPool::globalInstance()->waitForDone();
    QTRY_COMPARE(label->text(), QString());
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

QTEST_MAIN(TestUsageWidget)
#include "test_usage_widget.moc"
