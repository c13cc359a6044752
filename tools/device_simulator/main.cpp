// Plays the moisture meter on a pseudo-terminal: prints the terminal's path on the first line of
// standard output, then answers the meter's commands from its two memories. See --help.
#include "simulator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

// Printed by --help and after an unknown option; it also describes the control lines handled by
// Simulator.
const char *kUsage = R"(usage: device_simulator [options]
  --memory FILE        memory file (default: the demo memory shipped with the simulator)
  --delay-ms N         wait N ms before every block
  --first-delay-ms N   wait N ms before the first block of an answer (instead of --delay-ms)
  --end-markers N      send the end marker N times in one write (a meter repeating it)
  --split N            send every block in writes of N bytes (--split-pause-ms apart, default 20)
  --split-pause-ms N
  --garbage            send noise bytes in front of the first block of every transfer (but
                       one inside another)
  --silent             read commands but never answer
  --bare-end           end a transfer with "&=" without CR LF
  --hangup-after N     after N blocks of a transfer send half of the next and hang up
  --online-after N     interrupt the next answer after its N-th block (0: before its first) with
                       an online transfer of the last manual measurement; the answer goes on after
                       that transfer's end marker
  --verbose            log what is received and sent on standard error
Control lines on standard input (each answered "ok <word>" on standard output):
  online | online headless | hangup | quit
  set delay N | set first-delay N|off | set end-markers N | set split N | set garbage on|off | set silent on|off | set bare-end on|off
  set hangup-after N|off | set online-after N|off
SIGUSR1 starts an online transfer of the last manual measurement; during a transfer it goes out
at the next acknowledgement, and the interrupted transfer goes on after its end marker (as does
the "online" line).
)";

// Returns the value after option argv[i] and moves i past it; with no value it exits with status
// 2. atoi turns a non-number into 0.
int intArg(int &i, int argc, char **argv)
{
    if (i + 1 >= argc) {
        std::fprintf(stderr, "device_simulator: %s needs a value\n", argv[i]);
        std::exit(2);
    }
    return std::atoi(argv[++i]);
}

} // namespace

// Exit status: 0 after --help, 2 for an unknown option or a missing value, 1 when loading or
// running the simulator throws, otherwise whatever run returns.
int main(int argc, char **argv)
{
    SimOptions options;
    options.memoryPath = TROVIX_SIMULATOR_DEFAULT_MEMORY;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // "--memory" without a value falls through to the unknown-option branch and exits with 2.
        if (arg == "--memory" && i + 1 < argc) {
            options.memoryPath = argv[++i];
        } else if (arg == "--delay-ms") {
            options.delayMs = intArg(i, argc, argv);
        } else if (arg == "--first-delay-ms") {
            options.firstDelayMs = intArg(i, argc, argv);
        } else if (arg == "--end-markers") {
            options.endMarkers = intArg(i, argc, argv);
        } else if (arg == "--split") {
            options.splitBytes = intArg(i, argc, argv);
        } else if (arg == "--split-pause-ms") {
            options.splitPauseMs = intArg(i, argc, argv);
        } else if (arg == "--garbage") {
            options.garbage = true;
        } else if (arg == "--silent") {
            options.silent = true;
        } else if (arg == "--bare-end") {
            options.bareEnd = true;
        } else if (arg == "--hangup-after") {
            options.hangupAfter = intArg(i, argc, argv);
        } else if (arg == "--online-after") {
            options.onlineAfter = intArg(i, argc, argv);
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "device_simulator: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    try {
        // loadMemory throws on a bad file, which ends the program with status 1 before any
        // terminal path is printed.
        Simulator simulator(loadMemory(options.memoryPath), options);
        const std::string path = simulator.open();
        // The path goes out as the very first line and is flushed, so a controller reading the
        // pipe can open the port before any "ok" reply arrives.
        std::fprintf(stdout, "%s\n", path.c_str());
        std::fflush(stdout);
        // run blocks until a quit control line or a hang-up.
        return simulator.run();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "device_simulator: %s\n", e.what());
        return 1;
    }
}
