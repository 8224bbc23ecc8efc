// The status bar after a body keystroke: the strip shown again for the
// current workspace, against a floor that builds a new strip and measures the
// whole body afresh. Runs in a scratch HOME with the shipped content types.
#include "config/ContentConfig.h"
#include "core/Utils.h"
#include "generation/PassageCache.h"
#include "gui/window/MainWindow.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/ContentWidget.h"
#include "storage/ContentManager.h"
#include "workspace/ContentSession.h"

#include "BenchMain.h"
#include "EnglishText.h"
#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {
// About 5,000 words of ordinary English in sentences of varied length.
QString five_thousand_words() {
    const QStringList sentences{
        QStringLiteral("The committee reviewed the quarterly results with considerable interest."),
        QStringLiteral("Nobody expected the weather to change so quickly in the afternoon."),
        QStringLiteral("She wrote three letters, posted two, and kept the last one for herself."),
        QStringLiteral("Reliable measurements require patience, careful calibration and honest reporting."),
        QStringLiteral("A small dog barked at the passing bicycle."),
    };
    QString text;
    int words = 0;
    for (int i = 0; words < 5000; ++i) {
        const QString& sentence = sentences.at(i % sentences.size());
        text += sentence + (i % 7 == 6 ? QStringLiteral("\n\n") : QStringLiteral(" "));
        words += static_cast<int>(sentence.count(QLatin1Char(' '))) + 1;
    }
    return text;
}
} // namespace

namespace {
// An empty article of that name, for the main window to open.
void make_article(const QString& name) {
    ContentManager document(QStringLiteral("article/contents/") + name);
    document._write(Json::object(), ContentConfig()._get_type(QStringLiteral("article"))->labels());
}

// The window's workspace, with its own status bar updates off; null (the
// benchmark skipped) when it has no body editor.
ContentGeneratorWidget* body_workspace(MainWindow& window, benchmark::State& state) {
    ContentGeneratorWidget* workspace = window.current_workspace();
    if (!workspace || !workspace->content_widget->editor(QStringLiteral("body"))) {
        state.SkipWithError("no workspace with a body");
        return nullptr;
    }
    workspace->content_widget->set_status_bar_updates(false);
    return workspace;
}
} // namespace

static void BM_StatusBarRebuild5000Words(benchmark::State& state) {
    make_article(QStringLiteral("bench_status"));
    MainWindow window;
    ContentGeneratorWidget* workspace = body_workspace(window, state);
    if (!workspace)
        return;
    workspace->content_widget->set_element_text(QStringLiteral("body"), five_thousand_words());
    for (auto _ : state) {
        window._add_status_bar_widget();
        // The replaced strip goes as it would at the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_StatusBarRebuild5000Words)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {
// One letter typed in the middle of a body of state.range(0) words, then the
// status bar shown again as a keystroke does; the typing itself is not timed.
// full_rebuild: the strip is replaced and the body measured with nothing known.
void time_keystroke(benchmark::State& state, bool full_rebuild) {
    make_article(QStringLiteral("bench_keystroke"));
    MainWindow window;
    ContentGeneratorWidget* workspace = body_workspace(window, state);
    if (!workspace)
        return;
    QString body = bench_text::english_text(static_cast<int>(state.range(0)));
    workspace->content_widget->set_element_text(QStringLiteral("body"), body);
    window._add_status_bar_widget();
    ContentSession* session = workspace->session();
    const qsizetype middle = body.size() / 2;
    int typed = 0;
    for (auto _ : state) {
        body.insert(middle, QChar(u'a' + typed++ % 26));
        session->set_value(QStringLiteral("body"), Json(to_std(body)));
        if (full_rebuild)
            PassageCache::instance().clear();
        const auto start = std::chrono::steady_clock::now();
        if (full_rebuild)
            window._add_status_bar_widget();
        else
            window._show_body_in_status_bar();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
} // namespace

static void BM_StatusBarKeystroke(benchmark::State& state) {
    time_keystroke(state, false);
}
BENCHMARK(BM_StatusBarKeystroke)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond)->UseManualTime();

static void BM_StatusBarKeystrokeReferenceFullRebuild(benchmark::State& state) {
    time_keystroke(state, true);
}
BENCHMARK(BM_StatusBarKeystrokeReferenceFullRebuild)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

int main(int argc, char** argv) {
    return run_benchmarks_in_scratch_home<QApplication>(argc, argv, [] {
        Json settings = Json::object();
        settings["text analyzer"] = "Yes";
        write_json_path(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"), settings);
    });
}
