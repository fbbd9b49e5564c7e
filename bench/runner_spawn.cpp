// What the runner adds to a tool run: a tool that ends at once, run N times (200 by
// default) through Run -> WaitWhile(running) -> OnTerminate, against the same tool
// started N times by a plain posix_spawn + waitpid loop.
//
//   runner_spawn [--runs N]
//
// Prints the mean and median time per run of both and their difference; exits with
// 1 when the runner adds more than 5 ms per run.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/command_line.h"
#include "platform/qt/application.h"
#include "platform/qt/console_process.h"
#include "support/support.h"

using namespace vk;

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;
constexpr double kTargetMs = 5.0;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
    double mean = 0;
    double median = 0;
};

Stats Summarise(std::vector<double> times) {
    Stats s;
    for (double t : times) s.mean += t;
    s.mean /= static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    s.median = times[times.size() / 2];
    return s;
}

double PlainRun(const std::string& tool) {
    char* argv[] = {const_cast<char*>(tool.c_str()), nullptr};
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ) != 0) {
        std::perror("posix_spawn");
        std::exit(2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return Ms(Clock::now() - start);
}

double RunnerRun(ConsoleProcess& runner, bool& running) {
    auto start = Clock::now();
    running = true;
    runner.Run();
    WaitWhile(running);
    return Ms(Clock::now() - start);
}
}  // namespace

int main(int argc, char** argv) {
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!getenv("XDG_RUNTIME_DIR")) {
        std::string dir = "/tmp/vk-runtime-XXXXXX";
        if (mkdtemp(dir.data())) setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    int runs = 200;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    }
    Application app(argc, argv);

    const std::string tool = FakesDir() + "/faketool";
    ConsoleProcess runner;
    bool running = false;
    runner.CommandLine = QuoteArgument(tool);
    runner.OnTerminate = [&](uint32_t) { running = false; };

    // Warm both paths up (page cache, first thread creation), then alternate them in
    // blocks so that drifting machine load falls on both alike.
    for (int i = 0; i < 5; ++i) {
        PlainRun(tool);
        RunnerRun(runner, running);
    }
    std::vector<double> plain, viaRunner;
    const int block = 20;
    for (int done = 0; done < runs; done += block) {
        int n = std::min(block, runs - done);
        for (int i = 0; i < n; ++i) plain.push_back(PlainRun(tool));
        for (int i = 0; i < n; ++i) viaRunner.push_back(RunnerRun(runner, running));
    }

    Stats p = Summarise(plain), r = Summarise(viaRunner);
    double difference = r.mean - p.mean;
    std::printf("runs: %d each\n", runs);
    std::printf("plain posix_spawn + waitpid:           mean %7.3f ms, median %7.3f ms\n", p.mean,
                p.median);
    std::printf("runner Run -> WaitWhile -> OnTerminate: mean %7.3f ms, median %7.3f ms\n", r.mean,
                r.median);
    std::printf("difference (mean): %+.3f ms per run (target: at most %.0f ms) -> %s\n", difference,
                kTargetMs, difference <= kTargetMs ? "met" : "MISSED");
    return difference <= kTargetMs ? 0 : 1;
}
