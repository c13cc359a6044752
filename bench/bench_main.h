#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QtGlobal>

#include <benchmark/benchmark.h>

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
