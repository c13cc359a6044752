// The entry point of a group executable: runs the one suite named by the first argument, with
// the remaining arguments as its Qt Test arguments.

#include "support/suite_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, trovix_test::SuiteMain> &suites()
{
    static std::map<std::string, trovix_test::SuiteMain> registered;
    return registered;
}

const char *runningSuite = "";

void listSuites(std::FILE *to)
{
    for (const auto &[name, main] : suites())
        std::fprintf(to, "%s\n", name.c_str());
}

} // namespace

// The executable's suites: pairs of a source's path under tests/ and its suite's CTest name,
// ending in nullptr; written by cmake/TrovixTest.cmake, where the names are made.
extern const char *const trovixSuiteNames[];

// The source's __FILE__ may be absolute or relative to the build folder ("../tests/..." when a
// compiler cache rewrites it): it is matched by its path under tests/.
std::string trovix_test::suiteNameOf(const std::string &sourcePath)
{
    for (const char *const *entry = trovixSuiteNames; *entry; entry += 2) {
        const std::string path = std::string("tests/") + entry[0];
        if (sourcePath == entry[0]
            || (sourcePath.size() >= path.size()
                && sourcePath.compare(sourcePath.size() - path.size(), path.size(), path) == 0
                && (sourcePath.size() == path.size() || sourcePath[sourcePath.size() - path.size() - 1] == '/')))
            return entry[1];
    }
    return {};
}

const char *trovix_test::currentSuiteName()
{
    return runningSuite;
}

bool trovix_test::registerSuite(const char *sourcePath, SuiteMain main)
{
    const std::string name = suiteNameOf(sourcePath);
    if (name.empty()) {
        std::fprintf(stderr, "the test source %s is not a suite of this executable\n", sourcePath);
        std::abort();
    }
    if (!suites().emplace(name, main).second) {
        std::fprintf(stderr, "two test suites are named %s\n", name.c_str());
        std::abort();
    }
    return true;
}

int main(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--list") == 0 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc < 2 ? stderr : stdout, "usage: %s <suite> [Qt Test arguments]\nsuites:\n",
                     argv[0]);
        listSuites(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const auto found = suites().find(argv[1]);
    if (found == suites().end()) {
        std::fprintf(stderr, "no test suite is named %s; the suites are:\n", argv[1]);
        listSuites(stderr);
        return 2;
    }
    runningSuite = argv[1];
    // The suite sees the program name and its own arguments, as if it were alone.
    std::vector<char *> arguments {argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    arguments.push_back(nullptr);
    return found->second(argc - 1, arguments.data());
}
