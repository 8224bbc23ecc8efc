// How late the interface thread answers while a bulk queue is written in the
// background: a 1 ms timer ticks on it during a queue of N rows against a
// fake OpenAI server that answers at once, and each tick's lateness is kept.
// The queue's share of the interface thread (creating contents, writing each
// result into its session and saving it) shows up as late ticks.
#include "config/TestResourceRoot.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "workspace/BulkRun.h"

#include "BenchMain.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {
const QByteArray CONTENT_YAML = "types:\n"
                                "  - article:\n"
                                "      - widgets:\n"
                                "          - Main:\n"
                                "              - title: input\n"
                                "              - body: textarea\n"
                                "              - excerpt: textarea\n";
const std::string GENERATED =
    "A generated paragraph of ordinary length, long enough to look like the text of a real element, with a "
    "few sentences that the next prompts of the run will quote back to the service.";

Json bench_template() {
    Json data = Json::object();
    data["title"] = "Title about {topic}";
    data["body"] = "Body for {title}";
    data["excerpt"] = "Excerpt for {body}";
    data["name"] = "default";
    data["seo"] = true;
    data["html"] = false;
    return data;
}

std::vector<BulkRow> queue_of(int count, int round) {
    std::vector<BulkRow> rows;
    for (int i = 0; i < count; ++i) {
        BulkRow row;
        row.id = i + 1;
        row.topic = QStringLiteral("Topic %1 of round %2").arg(i).arg(round);
        row.content_type = QStringLiteral("article");
        row.template_name = QStringLiteral("default");
        rows.push_back(row);
    }
    return rows;
}

double median_of(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}
} // namespace

static void BM_BulkRunEventLoopLatency(benchmark::State& state) {
    TestResourceRoot resources(CONTENT_YAML);
    resources.ship_template(QStringLiteral("article"), QStringLiteral("default"), bench_template());
    FakeOpenAiServer server;
    if (!server.is_running()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    server.set_recording(false);
    server.set_reply(FakeOpenAiServer::completion_reply(GENERATED, 40, 60));

    std::vector<double> lateness_ms;
    int round = 0;
    for (auto _ : state) {
        BulkRun run(queue_of(static_cast<int>(state.range(0)), round++), {});
        QEventLoop loop;
        QObject::connect(&run, &BulkRun::finished, &loop, &QEventLoop::quit);
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QElapsedTimer since_last;
        QObject::connect(&tick, &QTimer::timeout, [&since_last, &lateness_ms] {
            lateness_ms.push_back(std::max(0.0, static_cast<double>(since_last.nsecsElapsed()) / 1e6 - 1.0));
            since_last.start();
        });
        since_last.start();
        tick.start();
        run.start();
        loop.exec();
        tick.stop();
    }
    QDir(USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/contents")).removeRecursively();
    state.counters["median_lateness_ms"] = median_of(lateness_ms);
    state.counters["max_lateness_ms"] =
        lateness_ms.empty() ? 0.0 : *std::max_element(lateness_ms.begin(), lateness_ms.end());
    state.counters["ticks"] = static_cast<double>(lateness_ms.size());
}
BENCHMARK(BM_BulkRunEventLoopLatency)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

int main(int argc, char** argv) {
    return run_benchmarks_in_scratch_home<QCoreApplication>(argc, argv, [] {
        USER_HOME_APP_DIRECTORY();
        Json settings = Json::object();
        settings["openaikey"] = "sk-bench";
        create_file(QStringLiteral("settings.json"), settings);
    });
}
