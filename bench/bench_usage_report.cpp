// The usage report over a large usage table: building the report (reading
// every row, reading their time stamps, counting the default period) and
// showing it, and a recount after a date change. Runs in a scratch HOME.
#include "gui/usage/PeriodSelectionWidget.h"
#include "gui/usage/UsageWidget.h"
#include "storage/OrloDB.h"

#include "BenchMain.h"
#include <QApplication>
#include <QDateEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
constexpr int ROWS = 100000;

// Exactly `count` rows, one a minute from 1 January 2023, in one transaction.
void fill_usages(int count) {
    OrloDB db;
    db._truncate_table(QStringLiteral("usage_table"));
    db.db.transaction();
    const QDateTime first(QDate(2023, 1, 1), QTime(0, 0));
    for (int i = 0; i < count; ++i) {
        Json row = Json::object();
        row["tokens"] = 100 + i % 900;
        row["type"] = "text";
        row["price"] = 0.002 * (i % 50);
        row["timestamp"] = to_std(OrloDB::usage_timestamp(first.addSecs(60LL * i)));
        db.insert_in_table(QStringLiteral("usage_table"), row);
    }
    db.db.commit();
}
} // namespace

static void BM_OpenUsageReport(benchmark::State& state) {
    fill_usages(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto report = std::make_unique<UsageWidget>();
        report->show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(report->usages.size());
        // Closing the report is not part of opening it.
        state.PauseTiming();
        report.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenUsageReport)
    ->Arg(ROWS)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The part of opening the report that reads the rows: a database object and its usage read.
static void BM_ReadUsageRows(benchmark::State& state) {
    fill_usages(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        OrloDB db;
        benchmark::DoNotOptimize(db.get_usages().size());
    }
}
BENCHMARK(BM_ReadUsageRows)->Arg(ROWS)->Unit(benchmark::kMillisecond);

static void BM_RecountUsagePeriod(benchmark::State& state) {
    fill_usages(static_cast<int>(state.range(0)));
    UsageWidget report;
    QDate end = QDate(2023, 2, 1);
    for (auto _ : state) {
        end = end.addDays(1);
        report.period->period_to_edit->setDate(end); // recounts through the change signal
    }
}
BENCHMARK(BM_RecountUsagePeriod)->Arg(ROWS)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return run_benchmarks_in_scratch_home<QApplication>(argc, argv);
}
