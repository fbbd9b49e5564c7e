// Reading one line of tool output without the window: what it adds to the tool log and
// what it does to the progress gauge.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vk {

// One change of the gauge, in the order the line asks for them.
struct GaugeChange {
    enum class Field { Max, Value };
    Field field;
    int amount;
    bool operator==(const GaugeChange&) const = default;
};

// What one line says.
struct ToolLine {
    std::vector<std::string> log;    // lines to append to the tool log
    std::vector<GaugeChange> gauge;  // for the gauge, while converting
    // The same read as what the job has told: its length and elapsed time in whole
    // seconds, or how far it is in whole percent.
    std::optional<int> length, elapsed, percent;
    bool operator==(const ToolLine&) const = default;
};

// Applies the log rules (a length line of the player, the player's status up to its
// first "%") and the gauge rules: a "Duration: HH:MM:SS" line with "start:" sets the
// maximum in seconds, a "size= ... time=S" line the value in whole seconds, and an
// "Encoded: ... (P.P%) ... Elapsed:" line the maximum 100 and the value in whole percent.
ToolLine ParseToolLine(const std::string& line);

// A tool that finds no audio at all in its source (no media format knows its bytes, or
// its media hold no audio stream) ends with this status, its last line "TOOL: not
// audio: ...". A damaged file of an audio format is no such file: it fails.
inline constexpr int NotAudioExitCode = 3;
inline constexpr const char* NotAudioReason = "not audio: ";

// A length or progress line: what the gauge reads, never the reason of a failure.
bool TellsProgress(const std::string& line);

// The whole text is a floating-point number: optional blanks around it, a sign, digits
// with at most one decimal point, an optional exponent.
bool IsNumeric(const std::string& text);

}  // namespace vk
