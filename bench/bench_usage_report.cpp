// The usage report over a large ledger: a year of calls (5 models, 3 content
// types) at 100,000 and 1,000,000 rows. Totals of a month, a year and a period
// with partial edge days, beside SQLite's plain sum over the time index (the
// reference); opening the report with its chart (counting on the pool and
// drawing), and a recount after a date change. Runs in a scratch HOME.
#include "gui/usage/PeriodSelectionWidget.h"
#include "gui/usage/UsageWidget.h"
#include "storage/OrloDB.h"
#include "storage/UsageLedger.h"

#include "BenchMain.h"
#include <QApplication>
#include <QDateEdit>
#include <QEventLoop>
#include <QSqlQuery>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {
const char* const MODELS[] = {"gpt-5", "gpt-5-mini", "gpt-4o", "gpt-4o-mini", "gpt-image-1"};
const char* const CONTENT_TYPES[] = {"blog", "shop", "newsletter"};

long long seeded_rows = 0;

// The last day of the seeded year: today, so that the report's default period holds it all.
QDate last_day() {
    return QDate::currentDate();
}

// `count` calls spread at random over the year up to today, in one
// transaction through one prepared statement (the day triggers run as they
// do for every call).
void seed(long long count) {
    if (seeded_rows == count)
        return;
    OrloDB db;
    db._truncate_table(QStringLiteral("usage_table"));
    std::mt19937_64 random(20261217);
    const QDateTime first(last_day().addDays(-364), QTime(0, 0));
    const qint64 seconds = 365LL * 86400;
    std::uniform_int_distribution<qint64> when(0, seconds - 1);
    std::uniform_int_distribution<int> model(0, 4);
    std::uniform_int_distribution<int> type(0, 2);
    std::uniform_int_distribution<int> input(200, 4000);
    std::uniform_int_distribution<int> output(50, 1500);
    db.db.transaction();
    QSqlQuery insert(db.db);
    insert.prepare(
        QStringLiteral("INSERT INTO usage_table (tokens, type, price, timestamp, model, input_tokens, "
                       "cached_input_tokens, output_tokens, content_type) VALUES (?, ?, ?, ?, ?, ?, "
                       "?, ?, ?)"));
    for (long long i = 0; i < count; ++i) {
        const int in = input(random);
        const int out = output(random);
        const int m = model(random);
        insert.bindValue(0, in + out);
        insert.bindValue(1, m == 4 ? QStringLiteral("image") : QStringLiteral("text"));
        // About one call in fifty has no known price.
        insert.bindValue(2, i % 50 == 7 ? QVariant() : QVariant((in * 1.25 + out * 10.0) / 1e6));
        insert.bindValue(3, OrloDB::usage_timestamp(first.addSecs(when(random))));
        insert.bindValue(4, QString::fromLatin1(MODELS[m]));
        insert.bindValue(5, in);
        insert.bindValue(6, in / 4);
        insert.bindValue(7, out);
        insert.bindValue(8, QString::fromLatin1(CONTENT_TYPES[type(random)]));
        insert.exec();
    }
    db.db.commit();
    seeded_rows = count;
}

struct Period {
    const char* name;
    QDateTime start;
    QDateTime end;
};

Period period(int which) {
    const QDate today = last_day();
    switch (which) {
    case 0:
        return {"month", QDateTime(today.addDays(-60), QTime(0, 0)),
                QDateTime(today.addDays(-31), QTime(23, 59, 59))};
    case 1:
        return {"year", QDateTime(today.addDays(-364), QTime(0, 0)), QDateTime(today, QTime(23, 59, 59))};
    default:
        return {"partial edge days", QDateTime(today.addDays(-300), QTime(13, 17)),
                QDateTime(today.addDays(-10), QTime(8, 45, 30))};
    }
}

void totals(benchmark::State& state, long long rows, int which) {
    seed(rows);
    const Period chosen = period(which);
    OrloDB db;
    UsageLedger ledger(db.db);
    for (auto _ : state) {
        const auto summary = ledger.summarize(chosen.start, chosen.end);
        benchmark::DoNotOptimize(summary->total().tokens);
    }
    state.SetLabel(chosen.name);
}

// The reference: SQLite sums the rows of the period over the time index.
void plain_sum(benchmark::State& state, long long rows, int which) {
    seed(rows);
    const Period chosen = period(which);
    OrloDB db;
    for (auto _ : state) {
        QSqlQuery query(db.db);
        query.setForwardOnly(true);
        query.prepare(
            QStringLiteral("SELECT sum(tokens), sum(price), count(*) FROM usage_table WHERE timestamp "
                           ">= ? AND timestamp <= ?"));
        query.addBindValue(OrloDB::usage_timestamp(chosen.start));
        query.addBindValue(OrloDB::usage_timestamp(chosen.end));
        query.exec();
        query.next();
        benchmark::DoNotOptimize(query.value(0).toLongLong());
    }
    state.SetLabel(chosen.name);
}

// Waits for the report's latest count in an event loop that ends with it (a
// polling wait would add its own sleeps to the figure).
bool wait_counted(UsageWidget& report) {
    if (!report.is_counting())
        return true;
    QEventLoop loop;
    QObject::connect(&report, &UsageWidget::counted, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return !report.is_counting();
}

// From building the report to its chart drawn with the year's figures.
void open_report(benchmark::State& state, long long rows) {
    seed(rows);
    for (auto _ : state) {
        auto report = std::make_unique<UsageWidget>();
        report->resize(1000, 800);
        report->show();
        if (!wait_counted(*report))
            state.SkipWithError("the report was not counted");
        QApplication::processEvents();
        report->grab(); // paints the chart
        benchmark::DoNotOptimize(report->shown_report().usage.tokens);
        state.PauseTiming();
        report.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

// A date change: counted again on the pool and shown.
void recount(benchmark::State& state, long long rows) {
    seed(rows);
    UsageWidget report;
    wait_counted(report);
    QDate start = last_day().addDays(-200);
    for (auto _ : state) {
        start = start.addDays(1);
        report.period->period_from_edit->setDate(start);
        if (!wait_counted(report))
            state.SkipWithError("the report was not counted");
    }
}

void register_benchmarks() {
    // Each size in turn, so that the ledger is seeded once per size.
    for (const long long rows : {100000LL, 1000000LL}) {
        const std::string size = std::to_string(rows);
        for (int which = 0; which < 3; ++which) {
            const std::string name = std::string(period(which).name);
            benchmark::RegisterBenchmark(("BM_UsageTotals/" + size + "/" + name).c_str(), totals, rows, which)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
            benchmark::RegisterBenchmark(("BM_UsageTotalsReferenceSqliteSum/" + size + "/" + name).c_str(),
                                         plain_sum, rows, which)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(3)
                ->ReportAggregatesOnly(true);
        }
        benchmark::RegisterBenchmark(("BM_OpenUsageReport/" + size).c_str(), open_report, rows)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("BM_RecountUsagePeriod/" + size).c_str(), recount, rows)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}
} // namespace

int main(int argc, char** argv) {
    return run_benchmarks_in_scratch_home<QApplication>(argc, argv, register_benchmarks);
}
