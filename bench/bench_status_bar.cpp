// The status bar's rebuild on a body keystroke: a new strip for the current
// workspace, with a new analysis of a 5,000-word body and a fresh reading of
// the settings. Runs in a scratch HOME with the shipped content types.
#include "config/ContentConfig.h"
#include "core/Utils.h"
#include "gui/window/MainWindow.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/ContentWidget.h"
#include "storage/ContentManager.h"

#include "BenchMain.h"
#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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

static void BM_StatusBarRebuild5000Words(benchmark::State& state) {
    ContentManager document(QStringLiteral("article/contents/bench_status"));
    document._write(Json::object(), ContentConfig()._get_type(QStringLiteral("article"))->labels());
    MainWindow window;
    ContentGeneratorWidget* workspace = window.current_workspace();
    if (!workspace || !workspace->content_widget->editor(QStringLiteral("body"))) {
        state.SkipWithError("no workspace with a body");
        return;
    }
    workspace->content_widget->set_status_bar_updates(false);
    workspace->content_widget->set_element_text(QStringLiteral("body"), five_thousand_words());
    for (auto _ : state) {
        window._add_status_bar_widget();
        // The replaced strip goes as it would at the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_StatusBarRebuild5000Words)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return run_benchmarks_in_scratch_home<QApplication>(argc, argv, [] {
        Json settings = Json::object();
        settings["text analyzer"] = "Yes";
        write_json_path(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"), settings);
    });
}
