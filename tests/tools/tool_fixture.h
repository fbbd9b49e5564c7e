// Helpers for the tool tests: running a tool as the program does, the shipped codec
// definitions, generated audio and what ffprobe reads from a file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tooltest {

using namespace std::chrono_literals;

// <app>/tools/<name>. Other tests close tool processes by name; to run these tests
// beside them, VK_TEST_TOOLS_DIR can name a folder with copies of the tools whose
// program names carry the suffix VK_TEST_TOOL_SUFFIX ("dffmpeg.exe-t").
std::string ToolPath(const std::string& name);

// A running tool: its own process group, standard output and standard error on one
// pipe, standard input an open pipe that is never written, as the program runs it.
class ToolProcess {
public:
    struct Options {
        std::string cwd;                         // empty: the test's own
        std::map<std::string, std::string> env;  // overrides of the environment
    };
    explicit ToolProcess(const std::vector<std::string>& argv);
    ToolProcess(const std::vector<std::string>& argv, const Options& options);
    ~ToolProcess();  // kills the group if it still runs
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    pid_t Pid() const { return pid_; }  // also the process group
    void SignalGroup(int sig) const;
    void SignalTool(int sig) const;
    void WriteStdin(const std::string& bytes) const;
    void CloseStdin();
    // Reads output until it holds `text` (`times` times); false when the deadline passes
    // or it ends first.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds deadline,
                       size_t times = 1);
    // Reads what comes within `time`.
    void ReadFor(std::chrono::milliseconds time);
    // Reads until the output closes and the process ends. The exit code, 128 + the
    // signal when killed, -1 when the deadline passed.
    int Wait(std::chrono::milliseconds deadline);
    const std::string& Output() const { return output_; }
    std::vector<std::string> Lines() const;  // output split at line feeds

private:
    bool ReadSome(int timeoutMs);
    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
    int status_ = -1;
    std::string output_;
};

// Starts all, waits for all; the exit codes in order.
std::vector<int> RunAll(const std::vector<ToolProcess*>& runs, std::chrono::milliseconds deadline);

// A codec definition as shipped (the plain-text source in codecs/).
struct CodecDef {
    std::string name, tool, code, ext;
    std::string engine;  // "light": the job's command line carries --light
};
CodecDef LoadCodec(const std::string& name);
std::vector<std::string> ShippedFormatNames();

// The template with its placeholders filled for a quality step and a channel mode,
// the way the job builder does it (first occurrence only, trimmed after each).
std::string FillTemplate(const CodecDef& codec, int step, bool mono);
std::vector<std::string> SplitBlanks(const std::string& text);
// The tool's argument list for one job, as the command line splits.
std::vector<std::string> JobCommand(const CodecDef& codec, int step, bool mono,
                                    const std::string& source, const std::string& output);

// What ffprobe reads from the first audio stream.
struct MediaInfo {
    bool ok = false;
    std::string codec;
    int channels = 0;
    int rate = 0;
    long bitrate = 0;  // the stream's, 0 when unknown
    double duration = 0;
    std::string error;
};
MediaInfo ProbeMedia(const std::string& path);
// Probes many files side by side.
std::vector<MediaInfo> ProbeAll(const std::vector<std::string>& paths);

// What the engine comparisons read of a file: its first audio stream (as ProbeMedia
// reads it), its tags (as ProbedTags lists them), the codecs of its attached pictures
// ("codec,attached_pic" a line) and its decoded samples (as Decoded gives them).
struct Examined {
    MediaInfo media;
    std::map<std::string, std::string> tags;
    std::string covers;
    std::string decoded;
};
// Examines many files side by side: one ffprobe a file, one ffmpeg decoding them all.
std::vector<Examined> ExamineAll(const std::vector<std::string>& paths);

// Runs ffmpeg to make test audio; throws when it fails.
void Ffmpeg(const std::vector<std::string>& args);
// The decoded samples of a file's first audio stream, as 32-bit integers per channel.
std::string Decoded(const std::string& path);

// Processes of a process group that have not ended (zombies count as ended).
std::vector<pid_t> LiveMembers(pid_t group);
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline);

// Names in a folder, hidden ones included, sorted.
std::vector<std::string> ListDir(const std::string& path);
bool Exists(const std::string& path);

}  // namespace tooltest
