#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QtGlobal>

#include <benchmark/benchmark.h>

// CTest's run of a test tree sets TROVIX_BENCH_BRIEF: there a benchmark only shows that it builds
// and runs (under the sanitizers its timings mean nothing), so every case runs once and the big
// sizes shrink.
inline bool briefBenchmarkRun()
{
    static const bool brief = qEnvironmentVariableIsSet("TROVIX_BENCH_BRIEF");
    return brief;
}

// `count` iterations or repetitions of a case, or one in a brief run.
inline int timesOrOnce(int count)
{
    return briefBenchmarkRun() ? 1 : count;
}

namespace benchmain {
// Google Benchmark's usual run inside a running `App`.
template<typename App> int run(int argc, char **argv)
{
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace benchmain

// The body of main() for benchmarks without widgets: a QCoreApplication for the event loop.
inline int runBenchmarks(int argc, char **argv)
{
    return benchmain::run<QCoreApplication>(argc, argv);
}

// The body of main() for benchmarks of widgets: a QApplication (offscreen unless the caller
// chose a platform).
inline int runWidgetBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return benchmain::run<QApplication>(argc, argv);
}
