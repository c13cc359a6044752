#pragma once

#include <string>
#include <vector>

// What the simulated meter holds in its two memories. Texts are kept as they go on the wire
// (Latin-1: the degree sign is 0xB0, the superscript three 0xB3).
struct SimLog
{
    std::string time; // "yy.MM.dd hh:mm:ss", empty when the log carries no time of its own
    std::string moisture;
    std::string temperature;
    std::string bulk; // empty when the log has no bulk/atro values
    std::string atro;
};

struct SimMeasurement
{
    std::string additionalData;
    std::string calibration;
    std::string sensor;
    std::string start; // "yy.MM.dd hh:mm:ss"
    std::string end;
    std::vector<SimLog> logs;
};

struct SimMemory
{
    std::string serialNumber;
    std::vector<SimMeasurement> manual;
    std::vector<SimMeasurement> automatic;
};

// Reads a memory file (UTF-8 text, format in default_memory.txt). Throws std::runtime_error
// naming the line of the first problem.
SimMemory loadMemory(const std::string &path);

// UTF-8 to Latin-1; throws std::runtime_error for characters above U+00FF or broken UTF-8.
std::string utf8ToLatin1(const std::string &text);
