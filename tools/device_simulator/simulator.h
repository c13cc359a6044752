#pragma once

#include "memory_file.h"

#include <chrono>
#include <deque>
#include <string>
#include <vector>

struct SimOptions
{
    std::string memoryPath;
    int delayMs = 0; // pause before every block
    int firstDelayMs = -1; // >= 0: pause before the first block of an answer instead
    int endMarkers = 1; // the end marker goes out this many times in one write
    int splitBytes = 0; // > 0: every block goes out in writes of this many bytes
    int splitPauseMs = 20; // pause between the writes of a split block
    bool garbage = false; // noise bytes in front of the first block of every transfer
    bool silent = false; // commands are read but never answered
    bool bareEnd = false; // the end marker goes out as "&=" without CR LF
    int hangupAfter = -1; // >= 0: after this many blocks, half of the next one and then hang up
    int onlineAfter = -1; // >= 0: the next answer is interrupted by an online transfer after this many blocks
    bool verbose = false;
};

// The framed blocks of one or more measurements as the meter sends them. `prefix` is "&" and one
// character for an answer to a command, empty for a transfer the meter starts on its own.
std::vector<std::string> measurementBlocks(const SimMeasurement &measurement, const std::string &serialNumber,
                                           const std::string &prefix);
// A measurement as a header block and one block of values without titles (the last log).
std::vector<std::string> headlessBlocks(const SimMeasurement &measurement, const std::string &serialNumber);

class Simulator
{
public:
    Simulator(SimMemory memory, SimOptions options);
    ~Simulator();

    // Opens the pseudo-terminal; returns the path of its terminal side.
    std::string open();
    // Serves until hung up or told to quit; returns the exit code.
    int run();

    // Starts a transfer on the meter's own initiative (SIGUSR1 and the "online" control line).
    // During another transfer it goes out at the next acknowledgement, between two blocks of
    // that transfer, which goes on after its end marker.
    void pushOnline(bool headless);

private:
    using Clock = std::chrono::steady_clock;
    struct Pending
    {
        Clock::time_point due;
        std::string bytes;
        bool hangUp = false;
    };
    struct Transfer
    {
        std::vector<std::string> blocks;
        std::size_t current = 0;
        bool active = false;
        bool answer = false; // answers a command
    };

    void onDeviceInput(const std::string &bytes);
    void onCommand(char letter);
    void onControlLine(const std::string &line);
    void startTransfer(std::vector<std::string> blocks, bool answer);
    std::vector<std::string> onlineBlocks(bool headless) const;
    void interrupt(std::vector<std::string> blocks);
    void sendCurrentBlock();
    void sendEnd();
    void schedule(std::string bytes, int afterMs);
    void flushDue();
    void hangUp();
    // Ends the running transfer and every interrupted one.
    void stopTransfers();
    void log(const std::string &text) const;
    void reply(const std::string &text) const;

    SimMemory m_memory;
    SimOptions m_options;
    int m_master = -1;
    int m_keepSlave = -1;
    std::string m_input;
    Transfer m_transfer;
    // Transfers interrupted by one of the meter's own, innermost last.
    std::vector<Transfer> m_interrupted;
    // An online transfer waiting for the next acknowledgement of the running transfer.
    std::vector<std::string> m_pendingOnline;
    std::deque<Pending> m_out;
    Clock::time_point m_lastDue;
    bool m_quit = false;
    int m_exitCode = 0;
};
