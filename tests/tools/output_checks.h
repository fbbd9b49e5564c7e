// What the tools print, checked two ways: every line against the exact shapes, and
// the lines fed through the program's output parser, which moves a gauge.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vk {
class Gauge;
}

namespace tooltest {

// The lines of an encoder that reports seconds (ffmpeg and mencoder kinds): one
// length line first, then progress lines with non-decreasing time, the last one at
// about `length`. Failures are reported as test failures.
void ExpectTimeShapes(const std::vector<std::string>& lines, double length);
// The lines of the WMA encoder: "Encoded: ... Elapsed: ..." lines with non-decreasing
// percentages, the last at 100.0%.
void ExpectPercentShapes(const std::vector<std::string>& lines);

// The seconds of a "Duration: HH:MM:SS.cc, start: 0.000000" line; -1 for another line.
double DurationOf(const std::string& line);

// The program's output parser in step 3, on a form of its own.
class ParserGauge {
public:
    ParserGauge();
    ~ParserGauge();
    // A fresh job: the gauge as the window opens (maximum 300, value 0).
    void Reset();
    void Feed(const std::vector<std::string>& lines);
    int Max() const;
    int Value() const;
    const std::vector<int>& Values() const { return values_; }  // after each line

private:
    std::unique_ptr<vk::Gauge> gauge_;
    std::vector<int> values_;
};

}  // namespace tooltest
