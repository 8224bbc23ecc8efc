// Local storage: listing the content documents of a type, recording usage rows
// the way element generation does (the thread's own database object), beside
// a fresh object per row, and reading the whole usage table. Runs in a scratch
// HOME of its own.
#include "core/Utils.h"
#include "storage/ContentManager.h"
#include "storage/OrloDB.h"

#include "BenchMain.h"
#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {
const char* const TYPE = "article";

void make_contents(int count) {
    const QString folder = USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/contents");
    if (QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files).size() >= count)
        return;
    QDir().mkpath(folder);
    Json document = Json::object();
    document["title"] = "A title";
    document["body"] = std::string(2000, 'x');
    for (int i = 0; i < count; ++i)
        write_file_atomic(folder + QStringLiteral("/content-%1.json").arg(i),
                          QByteArray::fromStdString(document.dump()));
}

Json usage_row(int i) {
    Json row = Json::object();
    row["tokens"] = 100 + i % 900;
    row["type"] = "text";
    row["price"] = 0.002 * (i % 50);
    row["timestamp"] = to_std(OrloDB::usage_timestamp());
    return row;
}

// Fills usage_table with exactly `count` rows in one transaction.
void fill_usages(int count) {
    OrloDB db;
    db._truncate_table(QStringLiteral("usage_table"));
    db.db.transaction();
    for (int i = 0; i < count; ++i)
        db.insert_in_table(QStringLiteral("usage_table"), usage_row(i));
    db.db.commit();
}
} // namespace

static void BM_ListContents(benchmark::State& state) {
    make_contents(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const std::vector<File> files = ContentManager::get_files(QLatin1String(TYPE));
        benchmark::DoNotOptimize(files.size());
    }
}
BENCHMARK(BM_ListContents)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_RecordUsageRow(benchmark::State& state) {
    fill_usages(0);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(OrloDB::of_this_thread().record_usage(usage_row(i++)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordUsageRow)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_RecordUsageRowReferenceFreshDatabase(benchmark::State& state) {
    fill_usages(0);
    int i = 0;
    for (auto _ : state) {
        OrloDB db;
        benchmark::DoNotOptimize(db.record_usage(usage_row(i++)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordUsageRowReferenceFreshDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_GetUsages(benchmark::State& state) {
    fill_usages(static_cast<int>(state.range(0)));
    OrloDB db;
    for (auto _ : state) {
        const std::vector<Json> rows = db.get_usages();
        benchmark::DoNotOptimize(rows.size());
    }
}
BENCHMARK(BM_GetUsages)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return run_benchmarks_in_scratch_home<QCoreApplication>(argc, argv);
}
