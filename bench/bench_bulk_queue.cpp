// A bulk queue loaded from the database into the bulk window's table model,
// as at a resume offer: open the store, read the rows in order, show them.
// Runs in a scratch HOME.
#include "workspace/BulkQueueModel.h"
#include "workspace/BulkQueueStore.h"

#include "BenchMain.h"
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <map>

namespace {
std::map<int, qint64> queue_of_size;

// A queue of `count` rows at every stage of a run, with the fields a run fills.
qint64 seeded_queue(int count) {
    const auto found = queue_of_size.find(count);
    if (found != queue_of_size.end())
        return found->second;
    std::vector<BulkRow> rows;
    for (int i = 0; i < count; ++i) {
        BulkRow row;
        row.topic = QStringLiteral("How to choose the best dog food for a puppy, part %1").arg(i);
        row.keywords = QStringLiteral("dog food, puppy, nutrition");
        row.content_type = QStringLiteral("Blog");
        row.template_name = QStringLiteral("Long article");
        row.target = QStringLiteral("Main site");
        row.categories = {QStringLiteral("Pets"), QStringLiteral("Dogs")};
        row.publish_date = QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc()).addDays(i);
        row.state = static_cast<BulkRow::State>(i % 7);
        if (row.state != BulkRow::State::Waiting) {
            row.content_name = row.topic;
            row.done_elements = {QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("excerpt")};
            row.cost = 0.0125;
        }
        rows.push_back(std::move(row));
    }
    BulkQueueStore store;
    const qint64 id = store.create_queue(BulkQueueOptions(), rows).value_or(0);
    queue_of_size[count] = id;
    return id;
}

void BM_LoadBulkQueue(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const qint64 queue_id = seeded_queue(count);
    if (queue_id <= 0) {
        state.SkipWithError("the queue could not be stored");
        return;
    }
    BulkQueueModel model;
    for (auto _ : state) {
        BulkQueueStore store;
        model.set_rows(store.rows(queue_id));
        benchmark::DoNotOptimize(model.rowCount());
    }
    if (model.rowCount() != count)
        state.SkipWithError("the model did not get every row");
}
BENCHMARK(BM_LoadBulkQueue)->Arg(1000)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    return run_benchmarks_in_scratch_home<QCoreApplication>(argc, argv);
}
