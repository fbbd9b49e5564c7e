// The lines of a conversion tool that the program reads: a length, then progress in
// seconds, or progress in percent. Header-only, so that tests can feed these very lines
// to the program's output parser.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace vktools {

// The program reads a length as two digits each of hours, minutes and seconds:
// 99:59:59 is the longest it can take.
constexpr double kLongestShownLength = 359999.99;

// A length beyond what the program can take is shown as the longest it can, and
// every time of that job on the same scale, so that the gauge still runs from empty
// at the start to full at the end.
class TimeScale {
public:
    TimeScale() = default;
    explicit TimeScale(double length)
        : factor_(length > kLongestShownLength ? kLongestShownLength / length : 1.0) {}
    double operator()(double seconds) const { return seconds * factor_; }

private:
    double factor_ = 1.0;
};

// Duration: HH:MM:SS.cc, start: 0.000000 (a longer length is cut to 99:59:59.99).
inline std::string DurationLine(double seconds) {
    long long cs = std::llround(std::clamp(seconds, 0.0, kLongestShownLength) * 100);
    cs = std::min(cs, std::llround(kLongestShownLength * 100));
    char line[64];
    std::snprintf(line, sizeof line, "Duration: %02lld:%02lld:%02lld.%02lld, start: 0.000000",
                  cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
    return line;
}

inline std::string UnknownDurationLine() { return "Duration: N/A, start: 0.000000"; }

// size= NkB time=S.cc: whole kB, and a dot only after the seconds, because the reader
// takes the whole seconds between "time=" and the line's first dot.
inline std::string ProgressLine(long long bytes, double seconds) {
    char line[96];
    std::snprintf(line, sizeof line, "size= %lldkB time=%.2f", std::max(bytes, 0LL) / 1024,
                  std::max(seconds, 0.0));
    return line;
}

// Encoded: N KB (P.P%) Elapsed: S s, the percentage rounded down and kept in 0..100.
inline std::string EncodedLine(long long bytes, double percent, long long elapsedSeconds) {
    percent = std::clamp(percent, 0.0, 100.0);
    char line[96];
    std::snprintf(line, sizeof line, "Encoded: %lld KB (%.1f%%) Elapsed: %lld s",
                  std::max(bytes, 0LL) / 1024, std::floor(percent * 10) / 10, elapsedSeconds);
    return line;
}

}  // namespace vktools
