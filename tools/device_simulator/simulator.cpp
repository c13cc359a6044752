/*
 * Plays the meter on a pseudo-terminal. run polls the terminal's master side, standard input for
 * control lines and a pipe fed by the SIGUSR1 handler. Bytes from the application become
 * two-character "&x" commands; a command starts a transfer of framed blocks, and each "&="
 * acknowledgement sends the next block or, after the last, the end marker. Outgoing bytes wait in
 * m_out, ordered by due time, until flushDue writes them. An online transfer can interrupt a
 * running one: the running transfer is pushed on m_interrupted and resumes after the online
 * transfer's end marker.
 */
#include "simulator.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr const char *kCrLf = "\r\n";
// Written in front of the first block of every started transfer when the garbage option is on.
constexpr const char *kNoise = "\x7f\xfe~#%\x80\x81 noise \xb0\x11";

// The signal handler only writes one byte here; the poll loop reads it and does the work outside
// the handler.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 'u';
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// "&" and five letters or digits, different for different blocks.
std::string trailerFor(const std::string &body)
{
    // Mixes each body byte into a 32-bit hash and emits five characters of it, lowest base-36
    // digit first. Only the body is hashed, so the same body under different prefixes gets the
    // same trailer.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : body) {
        hash = (hash ^ c) * 16777619u;
    }
    std::string trailer = "&";
    for (int i = 0; i < 5; ++i) {
        trailer.push_back(alphabet[hash % 36]);
        hash /= 36;
    }
    return trailer;
}

// Every block on the wire is prefix, body and trailer; the prefix is empty for online transfers.
std::string framed(const std::string &prefix, const std::string &body)
{
    return prefix + body + trailerFor(body);
}

std::string datePart(const std::string &dateTime)
{
    // From "yy.MM.dd hh:mm:ss" the date is characters 0 to 7 and the time starts at 9, past the
    // single blank.
    return dateTime.substr(0, 8);
}
std::string timePart(const std::string &dateTime)
{
    return dateTime.substr(9);
}
// Log blocks write two blanks between date and time.
std::string logTime(const std::string &dateTime)
{
    return datePart(dateTime) + "  " + timePart(dateTime);
}

// Two lines: the serial number and the titles, then the values with start and end each split into
// date and time, and the log count followed by " Log" (3 logs give "3 Log").
std::string headerBlock(const SimMeasurement &m, const std::string &serialNumber, const std::string &prefix)
{
    std::string body
        = "\x05" + serialNumber + "\t\x01" + "additional data\tcalibration\tsensor\tstart\tend\tlogs" + kCrLf;
    body += "\x02" + m.additionalData + "\t" + m.calibration + "\t" + m.sensor + "\t" + datePart(m.start)
        + "\t" + timePart(m.start) + "\t" + datePart(m.end) + "\t" + timePart(m.end) + "\t"
        + std::to_string(m.logs.size()) + " Log" + kCrLf;
    return framed(prefix, body);
}

std::string titlesOf(const SimMeasurement &m)
{
    // Titles follow the first log only; the loader makes every log of a measurement carry the same
    // columns.
    const SimLog &first = m.logs.front();
    std::string titles = "logs";
    if (!first.time.empty()) {
        titles += "\ttime";
    }
    titles += "\tmoisture\ttemp";
    if (!first.bulk.empty()) {
        titles += "\tbulk\tatro";
    }
    return titles;
}

// number counts from 1 and becomes the "Log n" label.
std::string valuesOf(const SimLog &log, std::size_t number)
{
    std::string values = "Log " + std::to_string(number);
    if (!log.time.empty()) {
        values += '\t';
        values += logTime(log.time);
    }
    values += "\t" + log.moisture + "\t" + log.temperature;
    if (!log.bulk.empty()) {
        values += "\t" + log.bulk + "\t" + log.atro;
    }
    return values;
}

// One line of a block: its mark, the text and the line end. Appended piece by piece: a mark put
// in front of a temporary string is a copy within one buffer that GCC cannot prove safe.
std::string markedLine(char mark, const std::string &text)
{
    std::string line(1, mark);
    line += text;
    line += kCrLf;
    return line;
}

} // namespace

// n logs give n + 1 blocks: the header, one with the titles and the first log, then one per
// further log. Needs at least one log, which loadMemory guarantees.
std::vector<std::string> measurementBlocks(const SimMeasurement &m, const std::string &serialNumber,
                                           const std::string &prefix)
{
    std::vector<std::string> blocks {headerBlock(m, serialNumber, prefix)};
    std::string first = markedLine('\x02', titlesOf(m));
    first += markedLine('\x03', valuesOf(m.logs[0], 1));
    blocks.push_back(framed(prefix, first));
    for (std::size_t i = 1; i < m.logs.size(); ++i) {
        blocks.push_back(framed(prefix, markedLine('\x03', valuesOf(m.logs[i], i + 1))));
    }
    return blocks;
}

// Only the last log goes out, numbered 1, without the titles line and without a prefix; the copy
// makes the header report one log.
std::vector<std::string> headlessBlocks(const SimMeasurement &m, const std::string &serialNumber)
{
    SimMeasurement single = m;
    single.logs = {m.logs.back()};
    return {headerBlock(single, serialNumber, ""), framed("", markedLine('\x03', valuesOf(m.logs.back(), 1)))};
}

Simulator::Simulator(SimMemory memory, SimOptions options)
    : m_memory(std::move(memory))
    , m_options(std::move(options))
{ }

// hangUp sets both descriptors to −1, so nothing is closed twice.
Simulator::~Simulator()
{
    if (m_master >= 0) {
        ::close(m_master);
    }
    if (m_keepSlave >= 0) {
        ::close(m_keepSlave);
    }
}

// Opens the master side and returns the terminal path the application should open; throws when any
// step fails.
std::string Simulator::open()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        throw std::runtime_error(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    }
    const char *name = ::ptsname(m_master);
    if (!name) {
        throw std::runtime_error("pseudo-terminal has no name");
    }
    const std::string path = name;
    // Holding the terminal side open keeps the pseudo-terminal alive while the application
    // closes and reopens the port; raw mode passes every byte unchanged in both directions.
    m_keepSlave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (m_keepSlave < 0) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    // Raw mode on the held-open side passes every byte unchanged.
    termios raw {};
    ::tcgetattr(m_keepSlave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_keepSlave, TCSANOW, &raw);
    return path;
}

void Simulator::log(const std::string &text) const
{
    if (m_options.verbose) {
        std::fprintf(stderr, "device_simulator: %s\n", text.c_str());
    }
}

void Simulator::reply(const std::string &text) const
{
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

void Simulator::schedule(std::string bytes, int afterMs)
{
    // Writes stay in order: a later write is never due before an earlier one.
    const auto due = std::max(Clock::now() + std::chrono::milliseconds(afterMs), m_lastDue);
    // For example a write asked for at +0 after one due at +100 is due at +100 as well.
    m_lastDue = due;
    m_out.push_back(Pending {due, std::move(bytes), false});
}

// Clears the queue, the interrupted stack and any waiting online transfer, so a new command
// abandons whatever was running, even bytes not yet written. With online-after 0 the option is
// used up at once and the online transfer goes out before the answer's first block, which follows
// after its end marker.
void Simulator::startTransfer(std::vector<std::string> blocks, bool answer)
{
    m_out.clear();
    m_lastDue = {};
    m_interrupted.clear();
    m_pendingOnline.clear();
    m_transfer = Transfer {std::move(blocks), 0, true, answer};
    if (m_options.garbage) {
        schedule(kNoise, 0);
    }
    if (answer && m_options.onlineAfter == 0 && !m_memory.manual.empty()) {
        m_options.onlineAfter = -1;
        interrupt(onlineBlocks(false));
        return;
    }
    sendCurrentBlock();
}

// The online transfer is never an answer, so neither first-delay nor online-after applies to its
// blocks.
void Simulator::interrupt(std::vector<std::string> blocks)
{
    log("online transfer inside the running transfer");
    m_interrupted.push_back(std::move(m_transfer));
    m_transfer = Transfer {std::move(blocks), 0, true, false};
    sendCurrentBlock();
}

// Also resends the current block on "&#", since current only advances on an acknowledgement.
void Simulator::sendCurrentBlock()
{
    const std::string &block = m_transfer.blocks[m_transfer.current];
    // first-delay applies only to the first block of an answer, and only while it is not off (−1).
    const int delayMs = m_transfer.answer && m_transfer.current == 0 && m_options.firstDelayMs >= 0
        ? m_options.firstDelayMs
        : m_options.delayMs;
    log("block " + std::to_string(m_transfer.current + 1) + "/" + std::to_string(m_transfer.blocks.size()));
    // With hangup-after 2, blocks 0 and 1 go out whole, then half of block 2, and the hang-up
    // follows 50 ms after that half.
    if (m_options.hangupAfter >= 0 && m_transfer.current == static_cast<std::size_t>(m_options.hangupAfter)) {
        schedule(block.substr(0, block.size() / 2), delayMs);
        m_out.push_back(Pending {m_lastDue + std::chrono::milliseconds(50), {}, true});
        return;
    }
    if (m_options.splitBytes > 0) {
        int after = delayMs;
        // A 10-byte block split by 4 goes out as 4, 4 and 2 bytes, the first after the block delay
        // and the rest split-pause apart.
        for (std::size_t at = 0; at < block.size(); at += static_cast<std::size_t>(m_options.splitBytes)) {
            schedule(block.substr(at, static_cast<std::size_t>(m_options.splitBytes)), after);
            after = m_options.splitPauseMs;
        }
        return;
    }
    schedule(block, delayMs);
}

void Simulator::sendEnd()
{
    log("end of transfer");
    m_transfer.active = false;
    std::string end;
    // An end-markers value below 1 still sends one marker; 3 with bare-end writes "&=&=&=" at
    // once.
    for (int i = 0; i < std::max(1, m_options.endMarkers); ++i) {
        end += m_options.bareEnd ? "&=" : "&=\r\n";
    }
    schedule(std::move(end), m_options.delayMs);
    if (m_interrupted.empty()) {
        return;
    }
    // The interrupted transfer goes on at once: its last block was acknowledged before.
    m_transfer = std::move(m_interrupted.back());
    m_interrupted.pop_back();
    log("back to the interrupted transfer");
    // If the resumed transfer had already sent all its blocks, it ends at once as well.
    if (m_transfer.current < m_transfer.blocks.size()) {
        sendCurrentBlock();
    } else {
        sendEnd();
    }
}

// Always the last manual measurement; callers first check that manual memory is not empty.
std::vector<std::string> Simulator::onlineBlocks(bool headless) const
{
    const SimMeasurement &last = m_memory.manual.back();
    return headless ? headlessBlocks(last, m_memory.serialNumber)
                    : measurementBlocks(last, m_memory.serialNumber, "");
}

void Simulator::pushOnline(bool headless)
{
    if (m_memory.manual.empty()) {
        log("online transfer skipped: manual memory is empty");
        return;
    }
    // While a transfer runs, the online blocks wait for the next acknowledgement; a second request
    // replaces a waiting one.
    if (m_transfer.active) {
        log("online transfer waits for the next acknowledgement");
        m_pendingOnline = onlineBlocks(headless);
        return;
    }
    log(headless ? "online transfer without titles" : "online transfer");
    startTransfer(onlineBlocks(headless), false);
}

void Simulator::onCommand(char letter)
{
    log(std::string("received &") + letter);
    // "&=" acknowledges the current block; it is ignored when no transfer is running.
    if (letter == '=') {
        if (!m_transfer.active) {
            return;
        }
        ++m_transfer.current;
        // Used once: with online-after 2, the acknowledgement of the second block sends the online
        // transfer before the third.
        const bool onlineDue = m_transfer.answer && m_options.onlineAfter >= 0
            && m_transfer.current == static_cast<std::size_t>(m_options.onlineAfter)
            && !m_memory.manual.empty();
        if (onlineDue) {
            m_options.onlineAfter = -1;
            m_pendingOnline = onlineBlocks(false);
        }
        if (!m_pendingOnline.empty()) {
            interrupt(std::exchange(m_pendingOnline, {}));
            return;
        }
        if (m_transfer.current < m_transfer.blocks.size()) {
            sendCurrentBlock();
        } else {
            sendEnd();
        }
        return;
    }
    // Acknowledgements above are still handled while silent; only new commands get no answer.
    if (m_options.silent) {
        return;
    }
    // The command's two characters lead every block of its answer.
    const std::string prefix = std::string("&") + letter;
    std::vector<std::string> blocks;
    auto addAll = [&](const std::vector<SimMeasurement> &list) {
        for (const auto &m : list) {
            const auto more = measurementBlocks(m, m_memory.serialNumber, prefix);
            blocks.insert(blocks.end(), more.begin(), more.end());
        }
    };
    switch (letter) {
    case 'l':
    case 'L': {
        // "&l" sends the last manual measurement, "&L" the last automatic one.
        const auto &list = letter == 'l' ? m_memory.manual : m_memory.automatic;
        if (!list.empty()) {
            blocks = measurementBlocks(list.back(), m_memory.serialNumber, prefix);
        }
        break;
    }
    // "&s" and "&S" send every measurement of one memory, one after the other in a single
    // transfer.
    case 's':
        addAll(m_memory.manual);
        break;
    case 'S':
        addAll(m_memory.automatic);
        break;
    // Clearing a memory answers nothing and stops any transfer, but bytes already in m_out still
    // go out.
    case 'c':
        m_memory.manual.clear();
        stopTransfers();
        return;
    case 'C':
        m_memory.automatic.clear();
        stopTransfers();
        return;
    case '#':
        if (m_transfer.active) {
            sendCurrentBlock();
        }
        return;
    default:
        log(std::string("unknown command &") + letter);
        return;
    }
    if (blocks.empty()) {
        // An empty memory answers nothing.
        stopTransfers();
        return;
    }
    // Every block of this transfer waits for its acknowledgement.
    startTransfer(std::move(blocks), true);
}

// Input is kept across reads: "x&l&" drops "x", runs "&l" and keeps the last "&" for the next
// read.
void Simulator::onDeviceInput(const std::string &bytes)
{
    m_input += bytes;
    std::size_t at = 0;
    while (at < m_input.size()) {
        if (m_input[at] != '&') {
            ++at; // stray bytes between commands are dropped
            continue;
        }
        if (at + 1 >= m_input.size()) {
            break; // the command's second character is still to come
        }
        onCommand(m_input[at + 1]);
        at += 2;
    }
    m_input.erase(0, at);
}

// Takes up to three blank-separated words and ignores any more. A number that does not parse
// becomes 0, and a flag is on only for "on", "1" or "true". Unknown lines are answered with "error
// …", all others with "ok" and the first word.
void Simulator::onControlLine(const std::string &line)
{
    std::string word, arg1, arg2;
    {
        std::size_t i = 0;
        auto next = [&]() {
            while (i < line.size() && line[i] == ' ') {
                ++i;
            }
            const auto start = i;
            while (i < line.size() && line[i] != ' ') {
                ++i;
            }
            return line.substr(start, i - start);
        };
        word = next();
        arg1 = next();
        arg2 = next();
    }
    if (word.empty()) {
        return;
    }
    auto flag = [](const std::string &v) { return v == "on" || v == "1" || v == "true"; };
    if (word == "online") {
        pushOnline(arg1 == "headless");
    } else if (word == "hangup") {
        hangUp();
    } else if (word == "quit") {
        m_quit = true;
    } else if (word == "set" && arg1 == "delay") {
        m_options.delayMs = std::atoi(arg2.c_str());
    } else if (word == "set" && arg1 == "first-delay") {
        m_options.firstDelayMs = arg2 == "off" ? -1 : std::atoi(arg2.c_str());
    } else if (word == "set" && arg1 == "end-markers") {
        m_options.endMarkers = std::atoi(arg2.c_str());
    } else if (word == "set" && arg1 == "split") {
        m_options.splitBytes = std::atoi(arg2.c_str());
    } else if (word == "set" && arg1 == "garbage") {
        m_options.garbage = flag(arg2);
    } else if (word == "set" && arg1 == "silent") {
        m_options.silent = flag(arg2);
    } else if (word == "set" && arg1 == "bare-end") {
        m_options.bareEnd = flag(arg2);
    } else if (word == "set" && arg1 == "online-after") {
        m_options.onlineAfter = arg2 == "off" ? -1 : std::atoi(arg2.c_str());
    } else if (word == "set" && arg1 == "hangup-after") {
        m_options.hangupAfter = arg2 == "off" ? -1 : std::atoi(arg2.c_str());
    } else {
        reply("error unknown control line: " + line);
        return;
    }
    reply("ok " + word);
}

// Leaves m_out alone, so scheduled bytes are still written.
void Simulator::stopTransfers()
{
    m_transfer.active = false;
    m_interrupted.clear();
    m_pendingOnline.clear();
}

// Closes both sides of the terminal and ends the run loop.
void Simulator::hangUp()
{
    log("hanging up");
    ::close(m_master);
    ::close(m_keepSlave);
    m_master = -1;
    m_keepSlave = -1;
    m_quit = true;
}

void Simulator::flushDue()
{
    const auto now = Clock::now();
    // Stops after a hang-up, since m_master is then −1.
    while (!m_out.empty() && m_out.front().due <= now && m_master >= 0) {
        Pending pending = std::move(m_out.front());
        m_out.pop_front();
        if (pending.hangUp) {
            hangUp();
            return;
        }
        std::size_t written = 0;
        while (written < pending.bytes.size()) {
            // Partial writes continue from where they stopped and EINTR retries; any other error
            // drops the rest of that entry.
            const auto n = ::write(m_master, pending.bytes.data() + written, pending.bytes.size() - written);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                log(std::string("write failed: ") + std::strerror(errno));
                break;
            }
            written += static_cast<std::size_t>(n);
        }
    }
}

int Simulator::run()
{
    if (::pipe(g_signalPipe) != 0) {
        throw std::runtime_error("cannot create the signal pipe");
    }
    // No flags are set, so a signal can interrupt poll; the EINTR case below covers it.
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    ::sigaction(SIGUSR1, &action, nullptr);

    bool stdinOpen = true;
    std::string controlBuffer;
    while (!m_quit) {
        int timeoutMs = -1;
        if (!m_out.empty()) {
            const auto wait
                = std::chrono::duration_cast<std::chrono::milliseconds>(m_out.front().due - Clock::now());
            // −1 above waits without limit; otherwise the time until the first due write plus 1
            // ms, so truncation never wakes the loop early (2.7 ms left gives 3).
            timeoutMs = static_cast<int>(std::max<std::int64_t>(0, wait.count() + 1));
        }
        // A descriptor of −1 makes poll skip standard input after it has ended.
        pollfd fds[3]
            = {{m_master, POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, 3, timeoutMs);
        if (ready < 0 && errno != EINTR) {
            std::perror("device_simulator: poll");
            return 1;
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            char buffer[512];
            const auto n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                onDeviceInput(std::string(buffer, static_cast<std::size_t>(n)));
            }
        }
        // POLLHUP is included so the end of standard input is noticed.
        if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buffer[512];
            const auto n = ::read(0, buffer, sizeof buffer);
            if (n <= 0) {
                stdinOpen = false; // no controller: keep serving the port
            } else {
                controlBuffer.append(buffer, static_cast<std::size_t>(n));
                std::size_t end;
                // Only complete lines are handled; a partial line stays buffered.
                while ((end = controlBuffer.find('\n')) != std::string::npos) {
                    const std::string line = controlBuffer.substr(0, end);
                    controlBuffer.erase(0, end + 1);
                    onControlLine(line);
                    // Lines after "quit" are not handled.
                    if (m_quit) {
                        break;
                    }
                }
            }
        }
        // One byte is read per loop, so each signal leads to one online request.
        if (ready > 0 && (fds[2].revents & POLLIN)) {
            char byte;
            [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &byte, 1);
            pushOnline(false);
        }
        if (!m_quit) {
            flushDue();
        }
    }
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    return m_exitCode;
}
