/*
 * Checks tool output in two independent ways. The Expect functions match lines against strict
 * patterns and carry the last time or percentage forward, testing both order and final value.
 * ParserGauge runs lines through ParseToolLine and applies the resulting changes to a real gauge.
 * Its state carries over between Feed calls, so each new job needs Reset first.
 */
#include "output_checks.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/qt/controls.h"
#include "toolproc/output_rules.h"

using namespace vk;

namespace tooltest {

namespace {
const std::regex kDuration(R"(^Duration: (\d\d):(\d\d):(\d\d)\.(\d\d), start: 0\.000000$)");
const std::regex kProgress(R"(^size= (\d+)kB time=(\d+\.\d\d)$)");
const std::regex kEncoded(R"(^Encoded: (\d+) KB \((\d+\.\d)%\) Elapsed: (\d+) s$)");
}  // namespace

double DurationOf(const std::string& line) {
    std::smatch m;
    if (!std::regex_match(line, m, kDuration)) return -1;
    // "00:01:02.50" gives 0 + 60 + 2 + 50 / 100.0 = 62.5.
    return std::stoi(m[1]) * 3600.0 + std::stoi(m[2]) * 60.0 + std::stoi(m[3]) +
           std::stoi(m[4]) / 100.0;
}

void ExpectTimeShapes(const std::vector<std::string>& lines, double length) {
    // Guards lines[0] below; a failure leaves only this helper, and the calling test runs on.
    ASSERT_GE(lines.size(), 2u) << "expected a length line and progress lines";
    EXPECT_NEAR(DurationOf(lines[0]), length, 0.015) << "first line: " << lines[0];
    double last = -1;
    int progress = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(lines[i], m, kProgress)) {
            ADD_FAILURE() << "line " << i << " has no known shape: " << lines[i];
            continue;
        }
        double time = std::stod(m[2]);
        EXPECT_GE(time, last) << "time went back: " << lines[i];
        last = time;
        ++progress;
    }
    EXPECT_GE(progress, 1);
    EXPECT_NEAR(last, length, 0.5) << "the last progress line is not at the end";
}

void ExpectPercentShapes(const std::vector<std::string>& lines) {
    ASSERT_GE(lines.size(), 1u);
    double last = -1;
    for (const auto& line : lines) {
        std::smatch m;
        if (!std::regex_match(line, m, kEncoded)) {
            ADD_FAILURE() << "line has no known shape: " << line;
            continue;
        }
        double percent = std::stod(m[2]);
        EXPECT_GE(percent, last) << line;
        EXPECT_LE(percent, 100.0) << line;
        last = percent;
    }
    // Exact comparison works because "100.0" parses to exactly 100; with no matching line, last
    // stays -1 and fails here.
    EXPECT_EQ(last, 100.0) << "the last line is not at 100%";
}

ParserGauge::ParserGauge() : gauge_(std::make_unique<Gauge>(nullptr)) {}

// Defined here, where Gauge is a complete type, as unique_ptr needs to delete it.
ParserGauge::~ParserGauge() = default;

void ParserGauge::Reset() {
    gauge_->SetMax(300);
    gauge_->SetValue(0);
    values_.clear();
}

void ParserGauge::Feed(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        // Binding to the member keeps the temporary result alive for the whole loop.
        for (const GaugeChange& change : ParseToolLine(line).gauge) {
            if (change.field == GaugeChange::Field::Max)
                gauge_->SetMax(change.amount);
            else
                gauge_->SetValue(change.amount);
        }
        // Recorded even when the line changed nothing, so entries stay in step with lines.
        values_.push_back(Value());
    }
}

int ParserGauge::Max() const { return gauge_->Max(); }
int ParserGauge::Value() const { return gauge_->Value(); }

}  // namespace tooltest
