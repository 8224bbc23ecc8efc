// Writing (atomically) and re-reading a 50 KB content document.
#include "core/Utils.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

static void BM_WriteAndReadDocument(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("content.json"));
    Json doc = Json::object();
    doc["title"] = "A title with accents: été";
    std::string body;
    while (body.size() < 50 * 1024)
        body += "A sentence of the body, with some words in it and a café. ";
    doc["body"] = body;
    doc["tags"] = "one, two, three";
    for (auto _ : state) {
        write_json_path(path, doc);
        benchmark::DoNotOptimize(read_json_path(path).size());
    }
}
BENCHMARK(BM_WriteAndReadDocument)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
