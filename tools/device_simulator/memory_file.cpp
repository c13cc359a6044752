/*
 * Parses a memory file line by line into the simulator's manual and automatic memories. Each line
 * is converted from UTF-8 to Latin-1 and trimmed, and blank and "#" lines are skipped. "[manual]"
 * and "[automatic]" choose the list later lines go to, while "|"-separated entries give the serial
 * number, start a measurement or add a log to the last measurement. After the last line every
 * measurement must have logs and a serial number must be set. Errors are std::runtime_error,
 * prefixed with the line number by fail, except the two final checks, which name no line.
 */
#include "memory_file.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace {

// A text of only blanks, tabs and line ends gives an empty string.
std::string trim(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// getline drops an empty last field, so a trailing "|" adds it back: "log | - | 12 |" gives four
// fields, the last empty.
std::vector<std::string> splitFields(const std::string &line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '|')) {
        fields.push_back(trim(field));
    }
    if (!line.empty() && line.back() == '|') {
        fields.emplace_back();
    }
    return fields;
}

bool isDeviceTime(const std::string &text)
{
    // Exactly two digits per group: "dd.dd.dd dd:dd:dd" with one blank, nothing before or after.
    static const std::regex pattern(R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d)");
    return std::regex_match(text, pattern);
}

// Characters that would end a block early on the wire ("&" followed by five letters or digits)
// or break its line structure.
bool isWireSafe(const std::string &text)
{
    return text.find_first_of("&\t\r\n") == std::string::npos;
}

// Marked noreturn, so callers need no return after a failed check.
[[noreturn]] void fail(int lineNumber, const std::string &message)
{
    throw std::runtime_error("line " + std::to_string(lineNumber) + ": " + message);
}

} // namespace

// ASCII bytes are copied and two-byte sequences decoded. For example C2 B0 gives (0x02 << 6) |
// 0x30 = 0xB0. A two-byte code above 0xFF, a bad second byte, a longer sequence, a stray
// continuation byte or a lead byte at the end all throw.
std::string utf8ToLatin1(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            const unsigned code = ((c & 0x1Fu) << 6) | (next & 0x3Fu);
            if ((next & 0xC0) != 0x80 || code > 0xFF) {
                throw std::runtime_error("character outside Latin-1 in \"" + text + "\"");
            }
            out.push_back(static_cast<char>(code));
            ++i;
        } else {
            throw std::runtime_error("character outside Latin-1 in \"" + text + "\"");
        }
    }
    return out;
}

SimMemory loadMemory(const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot open memory file " + path);
    }
    SimMemory memory;
    // Null until the first section header, so a measurement before any header fails.
    std::vector<SimMeasurement> *section = nullptr;
    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        std::string line;
        try {
            line = trim(utf8ToLatin1(raw));
        } catch (const std::exception &e) {
            // Rethrows the conversion error with the line number in front.
            fail(lineNumber, e.what());
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line == "[manual]") {
            section = &memory.manual;
            continue;
        }
        if (line == "[automatic]") {
            section = &memory.automatic;
            continue;
        }
        const auto fields = splitFields(line);
        // Every field is checked, the keyword included.
        for (const auto &field : fields) {
            if (!isWireSafe(field)) {
                fail(lineNumber, "\"&\" and tabs cannot be sent to the application");
            }
        }
        // splitFields gives at least one field here, because the trimmed line is not empty.
        if (fields[0] == "serial") {
            if (fields.size() != 2 || fields[1].empty()) {
                fail(lineNumber, "expected: serial | <number>");
            }
            memory.serialNumber = fields[1];
        } else if (fields[0] == "measurement") {
            if (!section) {
                fail(lineNumber, "measurement outside [manual] or [automatic]");
            }
            if (fields.size() != 6 || !isDeviceTime(fields[4]) || !isDeviceTime(fields[5])) {
                fail(lineNumber,
                     "expected: measurement | additional data | calibration | sensor | yy.MM.dd hh:mm:ss | "
                     "yy.MM.dd hh:mm:ss");
            }
            // Logs start empty and are filled by the log lines that follow.
            section->push_back(SimMeasurement {fields[1], fields[2], fields[3], fields[4], fields[5], {}});
        } else if (fields[0] == "log") {
            // A log belongs to the last measurement of the current section.
            if (!section || section->empty()) {
                fail(lineNumber, "log before its measurement");
            }
            if ((fields.size() != 4 && fields.size() != 6)
                || (fields[1] != "-" && !isDeviceTime(fields[1]))) {
                fail(lineNumber,
                     "expected: log | yy.MM.dd hh:mm:ss or - | moisture | temperature [| bulk | atro]");
            }
            // A time of "-" is stored empty, meaning the log carries no time; four fields leave
            // bulk and atro empty.
            SimLog log {fields[1] == "-" ? std::string() : fields[1], fields[2], fields[3], {}, {}};
            if (fields.size() == 6) {
                log.bulk = fields[4];
                log.atro = fields[5];
            }
            auto &logs = section->back().logs;
            // Every log must match the first log's choice of time and bulk columns, because the
            // simulator's column titles come from the first log only.
            if (!logs.empty()
                && (logs.front().time.empty() != log.time.empty()
                    || logs.front().bulk.empty() != log.bulk.empty())) {
                fail(lineNumber, "all logs of a measurement need the same columns");
            }
            logs.push_back(log);
        } else {
            fail(lineNumber, "unknown entry \"" + fields[0] + "\"");
        }
    }
    // A measurement without logs cannot be turned into blocks; this error names its additional
    // data, not a line.
    for (const auto *list : {&memory.manual, &memory.automatic}) {
        for (const auto &m : *list) {
            if (m.logs.empty()) {
                throw std::runtime_error("measurement \"" + m.additionalData + "\" has no logs");
            }
        }
    }
    if (memory.serialNumber.empty()) {
        throw std::runtime_error("memory file has no serial number");
    }
    return memory;
}
