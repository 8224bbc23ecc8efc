// The generator workspace's own cost per element. A full run of the six
// elements of an article against the fake OpenAI server, which answers at
// once, compared with what the same element generation costs without the
// workspace; the difference is the workspace's share (prompt and placeholder
// gathering, the worker hand-off, writing the result into its editor, the
// save after every element and the progress updates). Runs in a scratch HOME
// with the shipped content types.
#include "config/ContentConfig.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/Content.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/ContentWidget.h"
#include "gui/workspace/PromptWidget.h"
#include "storage/ContentManager.h"
#include "storage/GeneratedImage.h"
#include "workspace/ContentSession.h"

#include "BenchMain.h"
#include "WorkspaceBench.h"
#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>

using namespace workspace_bench;

namespace {
constexpr int ELEMENTS = 6;
const std::string GENERATED =
    "A generated paragraph of ordinary length, long enough to look like the text of a real element, with a "
    "few sentences that the next prompts of the run will quote back to the service.";

std::unique_ptr<FakeOpenAiServer> start_server(benchmark::State& state) {
    auto server = std::make_unique<FakeOpenAiServer>();
    if (!server->is_running()) {
        state.SkipWithError(server->error().c_str());
        return nullptr;
    }
    server->set_recording(false);
    server->set_reply(FakeOpenAiServer::completion_reply(GENERATED, 40, 60));
    return server;
}

} // namespace

// Three pictures of about 1 MB each arriving from image generation: stored with
// the content (former files deleted, new ones written, the document updated)
// and shown as a new grid of thumbnails.
static void BM_StoreThreePicturesAndRebuildGrid(benchmark::State& state) {
    // Noise compresses badly, so a 1024x1024 JPEG of it weighs about 1 MB, as
    // the service's pictures do.
    QImage noise(1024, 1024, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (seed >> 8);
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "JPG", 90);
    std::vector<GeneratedImage> images;
    for (int i = 0; i < 3; ++i)
        images.push_back(
            {QStringLiteral("image_%1.jpg").arg(i), QStringLiteral("image/jpeg"), jpeg.toBase64(), true});

    auto content = new_article(QStringLiteral("pictures"));
    ContentGeneratorWidget workspace(nullptr, content);
    for (auto _ : state)
        workspace.session()->save_images(images);
    state.counters["picture_bytes"] = static_cast<double>(jpeg.size());
    content->delete_();
}
BENCHMARK(BM_StoreThreePicturesAndRebuildGrid)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// A whole run through the workspace, per element.
static void BM_WorkspaceFullRun(benchmark::State& state) {
    const auto server = start_server(state);
    if (!server)
        return;
    ContentGeneratorWidget workspace(nullptr, new_article(QStringLiteral("bench_run")));
    workspace.current_prompt_widget()->topic->setPlainText(QStringLiteral("Benchmarks"));
    double ui_cpu = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&workspace, &ContentGeneratorWidget::run_finished, &loop, &QEventLoop::quit);
        const double start = thread_cpu_seconds();
        workspace._generate_content();
        loop.exec();
        ui_cpu += thread_cpu_seconds() - start;
    }
    const auto elements = static_cast<double>(state.iterations() * ELEMENTS);
    state.SetItemsProcessed(state.iterations() * ELEMENTS);
    // Wall time per element, and the interface thread's own work per element
    // (the completion itself runs on the pool).
    state.counters["per_element"] =
        benchmark::Counter(elements, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ui_cpu_per_element"] = benchmark::Counter(ui_cpu / elements);
}
BENCHMARK(BM_WorkspaceFullRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The same element generation without the workspace: composing, the completion
// against the same server and the usage row, once per element.
static void BM_ElementGenerationAlone(benchmark::State& state) {
    const auto server = start_server(state);
    if (!server)
        return;
    Json placeholders = Json::object();
    placeholders["topic"] = "Benchmarks";
    placeholders["title"] = GENERATED;
    placeholders["style"] = "Informal";
    placeholders["language"] = "English";
    Json params = Json::object();
    params["seo"] = true;
    params["html"] = false;
    const std::pair<QString, QString> element{
        QStringLiteral("qtextedit"), QStringLiteral("Write a blog article titled {title} about {topic}.")};
    for (auto _ : state) {
        Content generator(placeholders, params, QStringLiteral("sk-bench"));
        benchmark::DoNotOptimize(generator.generate(element));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ElementGenerationAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The interface thread's part of one element: the result written into its
// editor and the content document saved.
static void BM_StepResultAndSave(benchmark::State& state) {
    ContentGeneratorWidget workspace(nullptr, new_article(QStringLiteral("bench_save")));
    const QString text = QString::fromStdString(GENERATED);
    const QStringList elements = workspace.content_widget->element_names();
    int next = 0;
    for (auto _ : state) {
        workspace.content_widget->set_element_text(elements.at(next), text);
        benchmark::DoNotOptimize(workspace._save_content());
        next = (next + 1) % static_cast<int>(elements.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StepResultAndSave)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    return run_benchmarks_in_scratch_home<QApplication>(argc, argv, [] {
        USER_HOME_APP_DIRECTORY();
        Json settings = Json::object();
        settings["openaikey"] = "sk-bench";
        create_file(QStringLiteral("settings.json"), settings);
    });
}
