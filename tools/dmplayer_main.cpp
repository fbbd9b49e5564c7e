// dmplayer.exe -identify -v FILE
// Plays FILE with mplayer: the sound outputs in order, the silent null output last,
// which plays in real time, so a preview lasts the file's length even on a machine
// without sound. Keeps the "ID_LENGTH=" line and the "A: ..." status lines (a few
// per second) and drops everything else. Keys on standard input are ignored.
#include <string>
#include <vector>

#include "common.h"
#include "engine.h"

using namespace vktools;

namespace {

constexpr double kStatusInterval = 0.25;

std::string CleanStatus(std::string line) {
    // The status line ends in "ESC[J" (clear to the end of the line) and blanks.
    size_t escape = line.find('\x1b');
    if (escape != std::string::npos) line.erase(escape);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.pop_back();
    size_t begin = 0;
    while (begin < line.size() && line[begin] == ' ') ++begin;
    return line.substr(begin);
}

int Run(int argc, char** argv) {
    if (argc < 2) {
        PrintError("usage: dmplayer.exe [-identify] [-v] FILE");
        return 2;
    }
    for (int i = 1; i < argc - 1; ++i) {
        std::string option = argv[i];
        if (option != "-identify" && option != "-v") {
            PrintError("unknown option " + option);
            return 2;
        }
    }
    std::string file = argv[argc - 1];

    auto mplayer = FindEngine("mplayer");
    if (!mplayer) {
        PrintError("cannot find mplayer (install the mplayer package)");
        return 1;
    }
    std::string reason = CheckReadable(file);
    if (!reason.empty()) {
        PrintError("cannot read " + file + ": " + reason);
        return 1;
    }

    EngineRun run;
    run.argv = {*mplayer,  "-noconfig",       "all",       "-noconsolecontrols",
                "-nolirc", "-identify",       "-msglevel", "all=-1:statusline=5:identify=5",
                "-ao",     "pulse,alsa,null", "-vo",       "null",
                "--",      PlainPath(file)};
    run.mergeStderr = true;

    // The length line is held until playback starts: a tag printed before it (the
    // clip info) may hold a line break and so a line that looks like it; the last one
    // before the first status line is mplayer's own.
    std::string lengthLine;
    bool lengthPrinted = false, sawStatus = false;
    std::string lastStatus, printedStatus;
    double printedAt = -1;
    auto printLength = [&]() {
        if (!lengthPrinted && !lengthLine.empty()) PrintLine(lengthLine);
        lengthPrinted = true;
    };
    run.onLine = [&](const std::string& line) {
        if (line.rfind("ID_LENGTH=", 0) == 0) {
            if (!sawStatus) lengthLine = line;
            return;
        }
        std::string status = CleanStatus(line);
        if (status.rfind("A:", 0) != 0) return;
        printLength();
        sawStatus = true;
        lastStatus = status;
        if (status != printedStatus && Now() - printedAt >= kStatusInterval) {
            PrintLine(status);
            printedStatus = status;
            printedAt = Now();
        }
    };
    if (Signals::Poll()) return StoppedExitCode(0, Signals::Stop());
    EngineResult result = RunEngine(run);
    if (!result.started) {
        PrintError("cannot start mplayer: " + result.startError);
        return 1;
    }
    printLength();
    if (!lastStatus.empty() && lastStatus != printedStatus) PrintLine(lastStatus);
    if (result.stopSignal) return StoppedExitCode(result.status, result.stopSignal);
    // mplayer ends with 0 even for a file it cannot play: it then shows no position.
    if (!sawStatus) {
        PrintError("cannot play " + file +
                   (lengthLine.empty() ? ": not a playable media file" : ""));
        return 1;
    }
    return result.status;
}

}  // namespace

int main(int argc, char** argv) {
    SetProgramName("dmplayer.exe");
    if (!Signals::Install()) return 1;
    return Run(argc, argv);
}
