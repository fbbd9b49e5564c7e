// Shared ground of the stand-in tool programs: messages, the output shapes the
// program reads, paths handed to engines, and the stop signals.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/files.h"
#include "platform/posix/process_spawn.h"
#include "platform/posix/text_lines.h"

#include "output_lines.h"

namespace vktools {

// The platform layer's Qt-free part serves the tools as it serves the program.
using vk::CloseFd;
using vk::LineSplitter;
using vk::SameFile;

// The name used in messages ("dffmpeg.exe").
void SetProgramName(const std::string& name);
const std::string& ProgramName();

// Writes one line (a line feed is added) to standard output, unbuffered, so that the
// reader sees it at once. Write errors are ignored: the reader may be gone.
void PrintLine(const std::string& line);
// "<program>: <message>" on standard output, where the program reads the console.
void PrintError(const std::string& message);
// "<program>: note: <message>": what a job that goes through left out, which the
// program shows on the file's line.
void PrintNote(const std::string& message);

// The full path of an engine found in PATH, or nothing.
std::optional<std::string> FindEngine(const std::string& name);

// A path handed to ffmpeg or ffprobe: the file protocol, so that no name is taken
// for another protocol, an option or a pipe.
std::string FfmpegUrl(const std::string& path);
// A path handed to mplayer or mencoder: relative paths start with "./", so that a
// leading dash or a "proto://" prefix keeps its plain meaning.
std::string PlainPath(const std::string& path);

// Folder part ("." when there is none) and name part of a path.
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);
// The extension after the last dot of the name part, without the dot; empty if none.
std::string Extension(const std::string& path);

// Empty when the path is a regular file (links followed) that can be opened for
// reading, else the reason.
std::string CheckReadable(const std::string& path);

// Stop signals. SIGINT, SIGTERM, SIGHUP and SIGCHLD are blocked and read from a
// signalfd; SIGPIPE is ignored. The tool also gets SIGTERM when its parent dies.
class Signals {
public:
    // Call first thing in main. Returns false when the parent is already gone.
    static bool Install();
    static int Fd();
    // Reads what has arrived. Returns the stop signal (SIGINT or SIGTERM; SIGHUP
    // counts as SIGTERM), 0 while none came. A later SIGTERM overrides a SIGINT.
    static int Poll();
    static int Stop();
};

// Monotonic seconds.
double Now();

// Exit code of a run stopped by `stopSignal`: the engine's own code when it is not
// 0, else 128 + the signal.
int StoppedExitCode(int engineStatus, int stopSignal);

}  // namespace vktools
