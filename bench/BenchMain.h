#pragma once
// The main() of every benchmark: a scratch HOME, so that documents, settings
// and the log never touch the user's ~/.quillory; Qt offscreen for the ones
// with widgets; prepare (when given) writes what the benchmarks need first.
#include <QTemporaryDir>
#include <QtGlobal>
#include <benchmark/benchmark.h>
#include <functional>

template <class Application>
int run_benchmarks_in_scratch_home(int argc, char** argv, const std::function<void()>& prepare = {}) {
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    if (prepare)
        prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
