// What the current picture models cost on the worker side: a generation of
// three 1024x1024 pictures answered in base64 as JPEG (decoded and kept), and
// the conversion of one PNG picture to JPEG (answers of models or servers that
// send PNG). The fake server on loopback answers at once. Runs in a scratch HOME.
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/ImageCompletion.h"
#include "generation/JpegBytes.h"

#include "BenchMain.h"
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
constexpr int PICTURES = 3;
constexpr int SIDE = 1024;

// A picture with gradients, so that compression has something to do.
QByteArray picture_bytes(const char* format, int seed) {
    QImage image(SIDE, SIDE, QImage::Format_ARGB32);
    for (int y = 0; y < SIDE; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < SIDE; ++x)
            line[x] = qRgba((x + seed) & 0xff, (y * 3) & 0xff, (x ^ y) & 0xff, 255);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The key stays in the file so that no credential store is needed here.
void write_settings() {
    Json settings = Json::object();
    settings["openaikey"] = "sk-bench";
    settings["number"] = std::to_string(PICTURES);
    settings["image model"] = "gpt-image-1";
    write_json_path(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"), settings);
}

void serve_base64(FakeOpenAiServer& server) {
    Json data = Json::array();
    for (int i = 0; i < PICTURES; ++i) {
        Json entry = Json::object();
        entry["b64_json"] = picture_bytes("JPG", i).toBase64().toStdString();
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

static void BM_GenerateThreeBase64Pictures(benchmark::State& state) {
    FakeOpenAiServer server;
    if (!server.is_running()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    server.set_recording(false);
    serve_base64(server);
    write_settings();
    for (auto _ : state) {
        ImageCompletion completion(QStringLiteral("A lighthouse in a storm"), QStringLiteral("sk-bench"));
        const std::vector<GeneratedImage> images = completion.generate();
        if (images.size() != std::size_t(PICTURES)) {
            state.SkipWithError("the pictures were not all delivered");
            return;
        }
        benchmark::DoNotOptimize(images.back().bits.size());
    }
}
BENCHMARK(BM_GenerateThreeBase64Pictures)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

static void BM_ConvertPngToJpeg(benchmark::State& state) {
    const QByteArray png = picture_bytes("PNG", 0);
    for (auto _ : state) {
        const QByteArray jpeg = JpegBytes::convert(png);
        if (!JpegBytes::is_jpeg(jpeg)) {
            state.SkipWithError("the PNG picture was not converted");
            return;
        }
        benchmark::DoNotOptimize(jpeg.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * png.size());
}
BENCHMARK(BM_ConvertPngToJpeg)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    return run_benchmarks_in_scratch_home<QCoreApplication>(argc, argv, [] { USER_HOME_APP_DIRECTORY(); });
}
