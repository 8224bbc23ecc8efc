// Start-up to the main window shown with 1,000, 10,000 and 100,000 content
// documents of the first content type, each holding a whole generated article,
// beside a bare QMainWindow shown; and selecting contents one after another,
// the 2nd against the 200th.
//
// Runs in a scratch HOME of its own (never the user's ~/.quillory) on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise. Peak memory is the
// process's high-water mark (VmHWM), reset at the start of each benchmark.
#include "config/ContentConfig.h"
#include "core/AppContext.h"
#include "core/Utils.h"
#include "gui/common/MaterialTheme.h"
#include "gui/contents/CommonListWidget.h"
#include "gui/contents/ContentListWidget.h"
#include "gui/contents/ContentManagerWidget.h"
#include "gui/contents/ContentTypeStackedWidget.h"
#include "gui/window/MainWindow.h"
#include "storage/ContentManager.h"
#include "workspace/ContentListModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {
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

// Starts the high-water mark again from the memory in use now.
void reset_peak_rss() {
    QFile clear_refs(QStringLiteral("/proc/self/clear_refs"));
    if (clear_refs.open(QIODevice::WriteOnly))
        clear_refs.write("5");
}

double cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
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

// Makes the first type's contents count documents. The first is written
// as the application writes one; the others are copies of its bytes, which is
// much quicker for 100,000 files than an atomic save each.
void ensure_contents(int count) {
    static int written = 0;
    const auto type = ContentConfig().types.front();
    const QString folder =
        USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + type->name + QStringLiteral("/contents");
    // A smaller size after a larger one: the extra documents go.
    for (; written > count; --written)
        QFile::remove(folder + QStringLiteral("/content") + QString::number(written - 1) +
                      QStringLiteral(".json"));
    if (written == count)
        return;
    if (written == 0) {
        ContentManager document(type->name + QStringLiteral("/contents/content0"));
        document._write(Json::object(), type->labels());
        document._write(generated_content(type->labels(), 0));
        written = 1;
    }
    QFile first(folder + QStringLiteral("/content0.json"));
    if (!first.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = first.readAll();
    for (; written < count; ++written) {
        QFile copy(folder + QStringLiteral("/content") + QString::number(written) + QStringLiteral(".json"));
        if (copy.open(QIODevice::WriteOnly))
            copy.write(bytes);
    }
}

void wait_until_shown(QWidget& window) {
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents(); // the first paint
}

// What the event loop does between two user acts: the deferred deletions too.
void settle() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void apply_theme(QApplication& app) {
    Json markers = Json::object();
    markers["IMG_PATH"] = to_std(APPCTX.get_resource(QStringLiteral("images")));
    const QString stylesheet = hydrate_file(APPCTX.get_resource(QStringLiteral("css/app.css")), markers);
    MaterialTheme::apply(app, QStringLiteral("dark_cyan.xml"), stylesheet);
}

// The contents the window lists, to show that it listed them all.
int listed(const QMainWindow&) {
    return 0;
}

int listed(const MainWindow& window) {
    return window.content_manager->content_list_widget->list(0)->count();
}

template <class Window> void measure_startup(benchmark::State& state) {
    double first_ms = -1;
    double first_cpu_ms = -1;
    reset_peak_rss();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpu_start = cpu_ms();
        auto window = std::make_unique<Window>();
        wait_until_shown(*window);
        if (first_ms < 0) {
            // The first window also pays for fonts, style and icons: the cold start.
            first_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            first_cpu_ms = cpu_ms() - cpu_start;
        }
        state.PauseTiming();
        state.counters["listed"] = listed(*window);
        window.reset();
        settle();
        state.ResumeTiming();
    }
    state.counters["first_ms"] = first_ms;
    state.counters["first_cpu_ms"] = first_cpu_ms;
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

void startup_sizes(benchmark::internal::Benchmark* bench) {
    bench->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
}
} // namespace

// Selecting the n-th content after the n-1 before it, each shown in turn;
// peak_rss_mb is the high-water mark once all n were shown.
static void BM_SelectContent(benchmark::State& state) {
    const int nth = static_cast<int>(state.range(0));
    ensure_contents(1000);
    reset_peak_rss();
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<MainWindow>();
        wait_until_shown(*window);
        CommonListWidget* list = window->content_manager->content_list_widget->list(0);
        for (int row = 1; row < nth - 1; ++row) {
            list->setCurrentRow(row);
            settle();
        }
        state.ResumeTiming();
        list->setCurrentRow(nth - 1);
        QApplication::processEvents();
        state.PauseTiming();
        state.counters["built_workspaces"] = window->content_manager->content_stacked_widgets->built_count();
        window.reset();
        settle();
        state.ResumeTiming();
    }
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

// Listing a type's contents, as the content list does at start-up.
static void BM_ListContents(benchmark::State& state) {
    ensure_contents(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const ContentConfig config;
        int listed = 0;
        for (const auto& type : config.types)
            listed += ContentListModel(type->name).rowCount();
        benchmark::DoNotOptimize(listed);
    }
}

static void BM_StartupToMainWindow(benchmark::State& state) {
    ensure_contents(static_cast<int>(state.range(0)));
    measure_startup<MainWindow>(state);
}

// The floor: a bare main window shown, whatever the contents.
static void BM_StartupToMainWindowReferenceBareQtWindow(benchmark::State& state) {
    ensure_contents(static_cast<int>(state.range(0)));
    measure_startup<QMainWindow>(state);
}

// Registered in the order they run: the floor and the start-ups first, in a
// process that has not yet built any workspace, so that each peak is the
// start-up's own.
BENCHMARK(BM_StartupToMainWindowReferenceBareQtWindow)->Apply(startup_sizes);
BENCHMARK(BM_StartupToMainWindow)->Apply(startup_sizes);
BENCHMARK(BM_ListContents)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SelectContent)->Arg(2)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    // A scratch home: the benchmark writes up to 100,000 documents into ~/.quillory.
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

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(home).removeRecursively();
    // Before the exit handlers: Qt's own statics are gone by then.
    APPCTX.set_app(nullptr);
    return 0;
}
