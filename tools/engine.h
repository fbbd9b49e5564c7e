// Running one engine (ffmpeg, ffprobe, mencoder, mplayer) under a tool: no shell,
// in the tool's own process group, killed by the kernel if the tool dies, stop
// signals passed on, its output handed over line by line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vktools {

struct EngineRun {
    // argv[0] is the engine's full path.
    std::vector<std::string> argv;
    // Standard error joins standard output in one stream (onLine gets both).
    bool mergeStderr = false;
    // Descriptors the engine keeps open (-1 stands for none).
    std::vector<int> inheritFds;
    std::function<void(const std::string&)> onLine;     // a standard output line
    std::function<void(const std::string&)> onErrLine;  // a standard error line
    std::function<void()> onTick;                       // about every 100 ms
};

struct EngineResult {
    bool started = false;
    std::string startError;  // why it did not start
    int status = 0;          // exit code, or 128 + signal when killed by one
    int stopSignal = 0;      // the stop signal the tool received meanwhile
};

// Runs the engine until it ends. A stop signal is passed on (SIGINT as SIGINT,
// otherwise SIGTERM); an engine that has not ended 0.7 s after SIGINT or 0.3 s
// after SIGTERM is killed.
EngineResult RunEngine(const EngineRun& run);

}  // namespace vktools
