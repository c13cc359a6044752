#pragma once

// Read before every test source (the group executables' precompiled header, or -include).
// A test source ends as Qt Test sources do, with QTEST_MAIN(TestClass) or
// QTEST_GUILESS_MAIN(TestClass); here those register the suite in place of defining main(), so
// that several suites share one executable and each still runs in a process of its own:
//     tests_<group> <suite name> [Qt Test arguments]
// The suite's name is its CTest name, which cmake/TrovixTest.cmake gives it (from its file's path
// under tests/: tests/util/tst_parser.cpp -> util/parser) and writes into the executable's table.
// A suite that needs its own start (an application object of its own, the environment set
// before it) writes TROVIX_SUITE_MAIN { ... } with argc and argv in scope, where it would have
// written int main(int argc, char **argv) { ... }.

#include <QtTest/qtest.h>

#include <string>

namespace trovix_test {

using SuiteMain = int (*)(int argc, char **argv);

// Records the suite of the test source at sourcePath (its __FILE__); returns true so that it
// can initialise a static. Two suites of one name stop the executable at start-up.
bool registerSuite(const char *sourcePath, SuiteMain main);

// The CTest name of the suite in the test source at sourcePath, from the executable's table
// (empty for a source that is not one of its suites).
std::string suiteNameOf(const std::string &sourcePath);

// The name of the suite this process runs: a suite that starts its own executable again passes
// it first (`<executable> <suite name> [Qt Test arguments]`).
const char *currentSuiteName();

} // namespace trovix_test

#define TROVIX_SUITE_CONCAT_(a, b) a##b
#define TROVIX_SUITE_CONCAT(a, b) TROVIX_SUITE_CONCAT_(a, b)
// Names of their own per suite, so that several suites may also share a translation unit.
#define TROVIX_SUITE_MAIN_NAMED(function)                                                          \
    static int function(int argc, char **argv);                                                    \
    [[maybe_unused]] static const bool TROVIX_SUITE_CONCAT(function, Registered) =                 \
        ::trovix_test::registerSuite(__FILE__, &function);                                         \
    static int function(int argc, char **argv)
#define TROVIX_SUITE_MAIN TROVIX_SUITE_MAIN_NAMED(TROVIX_SUITE_CONCAT(trovixSuiteMain, __COUNTER__))

// The bodies are those of Qt's own QTEST_MAIN_WRAPPER.
#define TROVIX_SUITE_MAIN_WRAPPER(TestObject, ...)                                                 \
    TROVIX_SUITE_MAIN                                                                              \
    {                                                                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                         \
        __VA_ARGS__                                                                                \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

#undef QTEST_MAIN
#undef QTEST_GUILESS_MAIN
#undef QTEST_APPLESS_MAIN
#define QTEST_MAIN(TestObject) TROVIX_SUITE_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP())
#define QTEST_GUILESS_MAIN(TestObject)                                                             \
    TROVIX_SUITE_MAIN_WRAPPER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
#define QTEST_APPLESS_MAIN(TestObject) TROVIX_SUITE_MAIN_WRAPPER(TestObject)
