// What streaming a completion costs the interface thread, and how soon a piece
// the service wrote is in its editor. The fake OpenAI server streams a body of
// WORDS words, one event each, every EVENT_GAP (faster than the editor's 30
// repaints a second, so that pieces are gathered); the editor is watched for
// the moment each word shows. Runs in a scratch HOME with the shipped content types.
#include "config/ContentConfig.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/ContentWidget.h"
#include "gui/workspace/PromptWidget.h"
#include "storage/ContentManager.h"
#include "workspace/ContentSession.h"
#include "workspace/GenerationRun.h"
#include "workspace/StreamPacer.h"

#include "BenchMain.h"
#include "WorkspaceBench.h"
#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextEdit>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

using namespace workspace_bench;

namespace {
constexpr int WORDS = 120;
constexpr std::chrono::milliseconds EVENT_GAP{8};
using Clock = std::chrono::steady_clock;

std::string words_text() {
    std::string text;
    for (int i = 0; i < WORDS; ++i)
        text += (i ? " w" : "w") + std::to_string(i);
    return text;
}

// Pieces of the text shown: each piece is a word and its following space.
int pieces_shown(const QString& text) {
    if (text.isEmpty())
        return 0;
    return static_cast<int>(text.count(QLatin1Char(' '))) + (text.endsWith(QLatin1Char(' ')) ? 0 : 1);
}

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}
} // namespace

// A whole streamed body through the workspace: the delay from a piece leaving
// the server to its text in the editor (median, 99th percentile and worst, in
// ms), and the interface thread's CPU per piece.
static void BM_StreamedBodyToEditor(benchmark::State& state) {
    FakeOpenAiServer server;
    if (!server.is_running()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    server.set_recording(false);
    FakeOpenAiServer::Reply reply = FakeOpenAiServer::completion_reply(words_text(), 40, WORDS);
    reply.event_delay = EVENT_GAP;
    server.set_reply(reply);
    // Event 0 gives the role; event i + 1 carries word i.
    std::vector<std::atomic<long long>> sent_at(WORDS + 4);
    server.on_event_sent([&sent_at](std::size_t index) {
        if (index < sent_at.size())
            sent_at[index] = Clock::now().time_since_epoch().count();
    });

    ContentGeneratorWidget workspace(nullptr, new_article(QStringLiteral("bench_stream")));
    workspace.current_prompt_widget()->topic->setPlainText(QStringLiteral("Benchmarks"));
    auto* editor = qobject_cast<QTextEdit*>(workspace.content_widget->editor(QStringLiteral("body")));
    std::vector<double> delays_ms;
    int shown = 0;
    QObject::connect(editor, &QTextEdit::textChanged, [&] {
        const int now_shown = std::min(pieces_shown(editor->toPlainText()), WORDS);
        const long long now = Clock::now().time_since_epoch().count();
        for (int piece = shown; piece < now_shown; ++piece) {
            const long long sent = sent_at[static_cast<std::size_t>(piece) + 1].load();
            if (sent > 0)
                delays_ms.push_back(static_cast<double>(now - sent) / 1e6);
        }
        shown = std::max(shown, now_shown);
    });
    double ui_cpu = 0;
    for (auto _ : state) {
        for (auto& at : sent_at)
            at = 0;
        workspace.content_widget->set_element_text(QStringLiteral("body"), QString());
        shown = 0;
        QEventLoop loop;
        QObject::connect(workspace.generation(), &GenerationRun::finished, &loop, &QEventLoop::quit);
        const double start = thread_cpu_seconds();
        workspace.generation()->start({QStringLiteral("body")}, Json::object(), false);
        loop.exec();
        ui_cpu += thread_cpu_seconds() - start;
    }
    const auto pieces = static_cast<double>(state.iterations() * WORDS);
    state.counters["delay_median_ms"] = percentile(delays_ms, 0.5);
    state.counters["delay_p99_ms"] = percentile(delays_ms, 0.99);
    state.counters["delay_worst_ms"] = percentile(delays_ms, 1.0);
    state.counters["ui_cpu_us_per_piece"] = ui_cpu / pieces * 1e6;
}
BENCHMARK(BM_StreamedBodyToEditor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// The interface thread's work for one piece as it arrives: gathered by the pacer.
static void BM_PieceArrival(benchmark::State& state) {
    StreamPacer pacer;
    const QString piece = QStringLiteral("word ");
    for (auto _ : state)
        pacer.add(piece);
    pacer.discard();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PieceArrival);

// One hand-over of gathered text into the body's editor (at most 30 a second),
// with a body already this many words long.
static void BM_PiecesIntoEditor(benchmark::State& state) {
    ContentGeneratorWidget workspace(nullptr, new_article(QStringLiteral("bench_pieces")));
    ContentSession* session = workspace.session();
    const auto words = static_cast<int>(state.range(0));
    const QString start = QStringLiteral("word ").repeated(words);
    const QString piece = QStringLiteral("some more words written ");
    session->write_element(QStringLiteral("body"), start);
    int added = 0;
    for (auto _ : state) {
        session->extend_element(QStringLiteral("body"), piece);
        if (++added == 200) {
            state.PauseTiming();
            session->write_element(QStringLiteral("body"), start);
            added = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PiecesIntoEditor)->Arg(0)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return run_benchmarks_in_scratch_home<QApplication>(argc, argv, [] {
        USER_HOME_APP_DIRECTORY();
        Json settings = Json::object();
        settings["openaikey"] = "sk-bench";
        create_file(QStringLiteral("settings.json"), settings);
    });
}
