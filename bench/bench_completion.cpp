// One complete() against the fake OpenAI server on loopback, which answers at
// once: the client's own cost per call (request building, TLS on a kept
// connection, answer parsing and pricing). Runs in a scratch HOME.
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/Completion.h"

#include "BenchMain.h"
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

static void BM_Complete(benchmark::State& state) {
    FakeOpenAiServer server;
    if (!server.is_running()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    server.set_recording(false);
    server.set_reply(FakeOpenAiServer::completion_reply("A Title About Cats", 12, 6));
    Json values = Json::object();
    values["topic"] = "cats";
    Completion completion(
        TextQuery({QStringLiteral("qlineedit"), QStringLiteral("Write a title about {topic}")}, values));
    completion.set_api_key(QStringLiteral("sk-bench"));
    completion.complete(); // opens the connection
    for (auto _ : state) {
        const auto result = completion.complete();
        benchmark::DoNotOptimize(result->second.total_cost);
    }
}
BENCHMARK(BM_Complete)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    return run_benchmarks_in_scratch_home<QCoreApplication>(argc, argv, [] { USER_HOME_APP_DIRECTORY(); });
}
