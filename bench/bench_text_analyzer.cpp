// Readability of an English body: the score and the three counts, as the
// status bar computes them on every keystroke; beside it, the same analysis in
// plain Python with pyphen and the same hyphenation patterns.
#include "generation/Hyphenator.h"
#include "generation/PassageCache.h"
#include "generation/TextAnalyzer.h"

#include "BenchMain.h"
#include "EnglishText.h"
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <benchmark/benchmark.h>
#include <chrono>
#include <optional>

using bench_text::english_text;

namespace {
void analyse(const QString& text, benchmark::State& state) {
    TextAnalyzer analyzer(text, QStringLiteral("English"));
    benchmark::DoNotOptimize(analyzer._count_sentence());
    benchmark::DoNotOptimize(analyzer._count_letter());
    benchmark::DoNotOptimize(analyzer._count_char());
    const Score score = analyzer._evaluate();
    benchmark::DoNotOptimize(score.value);
    state.counters["score"] = score.value;
}
} // namespace

// The body as the status bar sees it after a keystroke: every word has been
// seen before.
static void BM_FullAnalysis5000Words(benchmark::State& state) {
    const QString text = english_text(5000);
    {
        TextAnalyzer warm_up(text, QStringLiteral("English"));
        benchmark::DoNotOptimize(warm_up._evaluate());
    }
    for (auto _ : state)
        analyse(text, state);
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_FullAnalysis5000Words)->Unit(benchmark::kMicrosecond);

// Typing a new word: the text ends in a word the cache has never seen.
static void BM_FullAnalysis5000WordsNewWord(benchmark::State& state) {
    const QString text = english_text(5000);
    {
        TextAnalyzer warm_up(text, QStringLiteral("English"));
        benchmark::DoNotOptimize(warm_up._evaluate());
    }
    int typed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString edited = text + QStringLiteral(" unheardof") + QString::number(++typed, 36);
        state.ResumeTiming();
        analyse(edited, state);
    }
}
BENCHMARK(BM_FullAnalysis5000WordsNewWord)->Unit(benchmark::kMicrosecond);

namespace {
// A fresh analyser of a text of state.range(0) words each time; cold: with
// nothing known of its sentences nor of its words.
void time_analysis(benchmark::State& state, bool cold) {
    const QString text = english_text(static_cast<int>(state.range(0)));
    {
        TextAnalyzer warm_up(text, QStringLiteral("English"));
        benchmark::DoNotOptimize(warm_up._evaluate());
    }
    for (auto _ : state) {
        if (cold) {
            PassageCache::instance().clear();
            Hyphenator::instance().clear_cache();
        }
        const auto start = std::chrono::steady_clock::now();
        analyse(text, state);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

struct PyphenTimes {
    double cold = 0;
    double warm = 0;
};

// Runs bench/pyphen_reference.py on the text once: the median seconds of its
// cold and warm analyses; nothing (and why in `error`) when it cannot run.
std::optional<PyphenTimes> run_pyphen(const QString& text, QString& error) {
    QTemporaryFile file;
    if (!file.open() || file.write(text.toUtf8()) < 0 || !file.flush()) {
        error = QStringLiteral("cannot write the text for the Python reference");
        return std::nullopt;
    }
    // Debian's interpreter is the one python3-pyphen installs for.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                               ? QStringLiteral("/usr/bin/python3")
                               : QStringLiteral("python3");
    QProcess process;
    process.start(python, {QStringLiteral(QUILLORY_BENCH_SOURCE_DIR "/pyphen_reference.py"),
                           QStringLiteral(QUILLORY_HYPHEN_DICT), file.fileName(), QStringLiteral("5")});
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = QStringLiteral("the Python reference did not run (is python3-pyphen installed?): ") +
                QString::fromUtf8(process.readAllStandardError()).trimmed();
        return std::nullopt;
    }
    PyphenTimes times;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 2 && fields[0] == "cold")
            times.cold = fields[1].toDouble();
        else if (fields.size() == 2 && fields[0] == "warm")
            times.warm = fields[1].toDouble();
    }
    if (times.cold <= 0 || times.warm <= 0) {
        error = QStringLiteral("the Python reference printed no times");
        return std::nullopt;
    }
    return times;
}

void time_pyphen(benchmark::State& state, bool cold) {
    QString error;
    const auto times = run_pyphen(english_text(static_cast<int>(state.range(0))), error);
    if (!times) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(cold ? times->cold : times->warm);
}
} // namespace

static void BM_FullAnalysisCold(benchmark::State& state) {
    time_analysis(state, true);
}
BENCHMARK(BM_FullAnalysisCold)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond)->UseManualTime();

static void BM_FullAnalysisWarm(benchmark::State& state) {
    time_analysis(state, false);
}
BENCHMARK(BM_FullAnalysisWarm)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The Python process reports its own medians: each repetition runs it once.
static void BM_FullAnalysisColdReferencePyphen(benchmark::State& state) {
    time_pyphen(state, true);
}
BENCHMARK(BM_FullAnalysisColdReferencePyphen)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(1);

static void BM_FullAnalysisWarmReferencePyphen(benchmark::State& state) {
    time_pyphen(state, false);
}
BENCHMARK(BM_FullAnalysisWarmReferencePyphen)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(1);

int main(int argc, char** argv) {
    return run_benchmarks_in_scratch_home<QCoreApplication>(argc, argv);
}
