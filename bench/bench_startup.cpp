// Start-up to the main window shown, with 1,000 content documents of the first
// content type, each holding a whole generated article; and the first showing
// of a content whose workspace has not been built yet.
//
// Runs in a scratch HOME of its own (never the user's ~/.quillory) on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise. Peak memory is the
// process's high-water mark (VmHWM), which covers every iteration so far.
#include "config/ContentConfig.h"
#include "core/AppContext.h"
#include "core/Utils.h"
#include "gui/common/MaterialTheme.h"
#include "gui/contents/CommonListWidget.h"
#include "gui/contents/ContentListWidget.h"
#include "gui/contents/ContentManagerWidget.h"
#include "gui/window/MainWindow.h"
#include "storage/ContentManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {
constexpr int CONTENTS = 1000;

double peak_rss_mb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// An article as a generation run leaves it: every element filled.
Json generated_content(const QStringList& labels, int index) {
    std::string body;
    while (body.size() < 6000)
        body += "A paragraph of the generated body, with plain words and a few numbers like 42 in it. ";
    Json values = Json::object();
    for (const QString& label : labels)
        values[to_std(label)] = label == QLatin1String("body") ? body : "Value of " + to_std(label);
    values["topic"] = "topic number " + std::to_string(index);
    values["content_name"] = "content" + std::to_string(index);
    return values;
}

void create_contents() {
    const auto type = ContentConfig().types.front();
    for (int i = 0; i < CONTENTS; ++i) {
        ContentManager document(type->name + QStringLiteral("/contents/content") + QString::number(i));
        document._write(Json::object(), type->labels());
        document._write(generated_content(type->labels(), i));
    }
}

void wait_until_shown(QWidget& window) {
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents(); // the first paint
}

void apply_theme(QApplication& app) {
    Json markers = Json::object();
    markers["IMG_PATH"] = to_std(APPCTX.get_resource(QStringLiteral("images")));
    const QString stylesheet = hydrate_file(APPCTX.get_resource(QStringLiteral("css/app.css")), markers);
    MaterialTheme::apply(app, QStringLiteral("dark_cyan.xml"), stylesheet);
}
} // namespace

double cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The part of start-up spent reading the configuration and every content document.
static void BM_ListContents(benchmark::State& state) {
    for (auto _ : state) {
        const ContentConfig config;
        size_t listed = 0;
        for (const auto& type : config.types)
            listed += type->_contents().size();
        benchmark::DoNotOptimize(listed);
    }
}
BENCHMARK(BM_ListContents)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_StartupToMainWindow(benchmark::State& state) {
    double first_ms = -1;
    double first_cpu_ms = -1;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpu_start = cpu_ms();
        auto window = std::make_unique<MainWindow>();
        wait_until_shown(*window);
        if (first_ms < 0) {
            // The first window also pays for fonts, style and icons: the cold start.
            first_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            first_cpu_ms = cpu_ms() - cpu_start;
        }
        state.PauseTiming();
        window.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["first_ms"] = first_ms;
    state.counters["first_cpu_ms"] = first_cpu_ms;
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_StartupToMainWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

// Selecting a content whose workspace has not been built yet.
static void BM_ShowUnbuiltContent(benchmark::State& state) {
    auto window = std::make_unique<MainWindow>();
    wait_until_shown(*window);
    CommonListWidget* list = window->content_manager->content_list_widget->list(0);
    int row = 1;
    for (auto _ : state) {
        list->setCurrentRow(row++ % list->count());
        QApplication::processEvents();
    }
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_ShowUnbuiltContent)->Unit(benchmark::kMillisecond)->Iterations(50);

int main(int argc, char** argv) {
    // A scratch home: the benchmark writes 1,000 documents into ~/.quillory.
    QByteArray home_template = QDir::tempPath().toLocal8Bit() + "/quillory-bench-XXXXXX";
    if (!mkdtemp(home_template.data()))
        return 1;
    const QString home = QString::fromLocal8Bit(home_template);
    qputenv("HOME", home_template);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication& qapp = *app;
    APPCTX.set_app(std::move(app));
    USER_HOME_APP_DIRECTORY();
    apply_theme(qapp);
    create_contents();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(home).removeRecursively();
    return 0;
}
