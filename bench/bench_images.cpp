// Picture generation against the fake OpenAI server on loopback, which answers
// at once: the worker-side cost of one generation of three 1 MB pictures (the
// request, three downloads over TLS, Base64 of each), and of composing the
// image prompt (which reads the settings). Runs in a scratch HOME.
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/ImageCompletion.h"
#include "generation/ImageQuery.h"

#include "BenchMain.h"
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
constexpr int PICTURES = 3;
constexpr std::size_t PICTURE_BYTES = 1024 * 1024;

// The key stays in the file so that no credential store is needed here.
void write_settings() {
    Json settings = Json::object();
    settings["openaikey"] = "sk-bench";
    settings["number"] = std::to_string(PICTURES);
    write_json_path(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"), settings);
}

void serve_pictures(FakeOpenAiServer& server) {
    Json data = Json::array();
    for (int i = 0; i < PICTURES; ++i) {
        const std::string path = "/files/picture_" + std::to_string(i) + ".png";
        std::string bytes(PICTURE_BYTES, '\0');
        for (std::size_t b = 0; b < bytes.size(); ++b)
            bytes[b] = static_cast<char>((b * 31 + std::size_t(i)) & 0xff);
        server.on("GET", path, [bytes](const FakeOpenAiServer::Request&) {
            FakeOpenAiServer::Reply reply;
            reply.body = bytes;
            reply.content_type = "image/png";
            return reply;
        });
        Json entry = Json::object();
        entry["url"] = server.url(path);
        data.push_back(entry);
    }
    Json answer = Json::object();
    answer["created"] = 1700000000;
    answer["data"] = data;
    FakeOpenAiServer::Reply reply;
    reply.body = answer.dump();
    server.on("POST", "/v1/images/generations", [reply](const FakeOpenAiServer::Request&) { return reply; });
}
} // namespace

static void BM_GenerateThreePictures(benchmark::State& state) {
    FakeOpenAiServer server;
    if (!server.is_running()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    server.set_recording(false);
    serve_pictures(server);
    write_settings();
    for (auto _ : state) {
        // One generation is one ImageCompletion, with its own connection.
        ImageCompletion completion(QStringLiteral("A lighthouse in a storm"), QStringLiteral("sk-bench"));
        const std::vector<GeneratedImage> images = completion.generate();
        if (images.size() != std::size_t(PICTURES)) {
            state.SkipWithError("the pictures were not all delivered");
            return;
        }
        benchmark::DoNotOptimize(images.back().bits.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * PICTURES * int64_t(PICTURE_BYTES));
}
BENCHMARK(BM_GenerateThreePictures)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

static void BM_ComposeImagePrompt(benchmark::State& state) {
    write_settings();
    Json options = Json::object();
    options["emotion"] = "positives";
    for (auto _ : state) {
        const ImageQuery query(QStringLiteral("A lighthouse in a storm"), QString(), options);
        benchmark::DoNotOptimize(query.prompt().size());
    }
}
BENCHMARK(BM_ComposeImagePrompt)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    return run_benchmarks_in_scratch_home<QCoreApplication>(argc, argv, [] { USER_HOME_APP_DIRECTORY(); });
}
