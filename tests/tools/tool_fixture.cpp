/*
 * Runs command line tools as child processes for the tests and turns their output into values a
 * test can compare. A ToolProcess starts its program in the constructor, but its output_ grows
 * just while a waiting or reading method runs, so a test calls Wait, ReadFor or WaitForOutput
 * before it looks at Output or Lines. LoadCodec, FillTemplate and JobCommand lead from a codec's
 * text file to the argument list that such a process takes. ProbeAll and ExamineAll start their
 * processes first and collect the results afterwards, in the order of the paths.
 */
#include "tool_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/posix/command_line.h"
#include "platform/posix/process_lookup.h"
#include "support/support.h"

using namespace vk;

extern char** environ;

namespace tooltest {

namespace {

using Clock = std::chrono::steady_clock;

// Stops at 0 once the end has passed: poll takes a negative timeout as "wait forever", so a late
// caller would hang.
int MsLeft(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

// Strips blanks and control characters, so a carriage return at a line's end goes too. The
// unsigned comparison keeps UTF-8 bytes, which are negative where char is signed.
std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return text.substr(begin, end - begin);
}

std::string ReplaceFirst(std::string text, const std::string& what, const std::string& with) {
    size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

// Changes ASCII letters alone, whatever the locale; UTF-8 bytes pass through.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The profile prefix of the WMA kind by bitrate; 144 and 176 share the step below.
std::string ProfilePrefix(int kbps) {
    // Holds the multiples of 16 from 32 to 192, that is steps 2 to 12; at() throws
    // std::out_of_range for any other bitrate.
    static const std::map<int, std::string> prefixes = {
        {32, "20_22_"},   {48, "32_44_"},   {64, "48_44_"},   {80, "64_44_"},
        {96, "80_44_"},   {112, "96_48_"},  {128, "128_44_"}, {144, "128_44_"},
        {160, "160_44_"}, {176, "160_44_"}, {192, "192_44_"}};
    return prefixes.at(kbps);
}

}  // namespace

std::string ToolPath(const std::string& name) {
    const char* dir = getenv("VK_TEST_TOOLS_DIR");
    const char* suffix = getenv("VK_TEST_TOOL_SUFFIX");
    // A variable that is set but empty counts as unset here.
    std::string path = (dir && *dir ? std::string(dir) : AppDir() + "/tools") + "/" + name;
    // The suffix goes on program names alone: with "-t", dffmpeg.exe becomes dffmpeg.exe-t, while
    // wmcmd.vbs keeps its name.
    if (suffix && name.size() > 4 && name.substr(name.size() - 4) == ".exe") path += suffix;
    return path;
}

ToolProcess::ToolProcess(const std::vector<std::string>& argv) : ToolProcess(argv, Options{}) {}

// argv needs at least the program's name, which posix_spawnp looks up in PATH when it has no
// slash.
ToolProcess::ToolProcess(const std::vector<std::string>& argv, const Options& options) {
    int outPipe[2], inPipe[2];
    // Close-on-exec keeps these ends out of other children started meanwhile. One that inherited
    // the write end would hold this tool's output open after the tool had ended. The dup2 actions
    // below give the child its own copies without that flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 2);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 stands for a new group numbered like the child's pid, which is why kill(-pid_)
    // reaches the tool and the children that stay in its group.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Blocked and ignored signals are passed on through exec. Without this reset, a test program
    // that ignores SIGPIPE, say, would start tools that ignore it as well.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The group, mask and defaults set above count only when their flags are named here.
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        // Leaves out inherited entries that options.env replaces, so that the child doesn't get
        // two entries for such a key.
        if (!options.env.count(key)) envStrings.push_back(entry);
    }
    for (const auto& [key, value] : options.env) envStrings.push_back(key + "=" + value);
    // Marked as this test program's own tool, so that other tests closing stray tools
    // by name leave it alone.
    if (!options.env.count("VARNALO_KESH_INSTANCE")) envStrings.push_back(InstanceVariable());
    // Both arrays point into the strings of envStrings and argCopy, so neither vector may change
    // between here and the spawn.
    std::vector<char*> envp, args;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);

    int rc = posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent has to drop its copy of the write end, or read would never report the end of the
    // output.
    close(outPipe[1]);
    close(inPipe[0]);
    out_ = outPipe[0];
    in_ = inPipe[1];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

ToolProcess::~ToolProcess() {
    // A status_ of 0 or more means that Wait has already reaped the tool; its pid may then belong
    // to another process and must not be signalled.
    if (pid_ > 0 && status_ < 0) {
        kill(-pid_, SIGKILL);
        // Reaps the killed tool so that no zombie stays behind.
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
}

void ToolProcess::SignalGroup(int sig) const { kill(-pid_, sig); }
// Reaches the tool but not its children. Call it before Wait has returned an exit code, as the pid
// is free for reuse after that.
void ToolProcess::SignalTool(int sig) const { kill(pid_, sig); }

void ToolProcess::WriteStdin(const std::string& bytes) const {
    ssize_t ignored = write(in_, bytes.data(), bytes.size());
    (void)ignored;
}

// Takes in at most one chunk. False means that the output has ended; a timeout gives true, so the
// loops that call this look at out_ and the clock instead of the result.
bool ToolProcess::ReadSome(int timeoutMs) {
    if (out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    // A closed pipe also wakes poll, and the read below then returns 0.
    if (poll(&p, 1, timeoutMs) <= 0) return true;
    char buffer[65536];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) {
        close(out_);
        // -1 marks the end of the output for the reading loops and keeps the destructor from
        // closing the descriptor twice.
        out_ = -1;
        return false;
    }
    output_.append(buffer, static_cast<size_t>(n));
    return true;
}

// Gives the tool the end of its input. A second call does nothing.
void ToolProcess::CloseStdin() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

// Counts in all the output gathered so far, not just in what arrives during this call. The text
// must not be empty, because the search moves on by its length.
bool ToolProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds deadline,
                                size_t times) {
    auto end = Clock::now() + deadline;
    const auto count = [&] {
        size_t found = 0;
        // Matches don't overlap: "aa" is found once in "aaa".
        for (size_t at = output_.find(text); at != std::string::npos;
             at = output_.find(text, at + text.size()))
            ++found;
        return found;
    };
    // Counting comes before the checks for deadline and end, so text that is already there, or
    // that came in the last chunk, still succeeds.
    while (count() < times) {
        if (Clock::now() >= end || out_ < 0) return false;
        ReadSome(std::min(MsLeft(end), 50));
    }
    return true;
}

void ToolProcess::ReadFor(std::chrono::milliseconds time) {
    auto end = Clock::now() + time;
    while (out_ >= 0 && Clock::now() < end) ReadSome(std::min(MsLeft(end), 50));
}

// Reads before it reaps: a tool whose pipe is full blocks in its write and can't end until someone
// reads. After -1 the process is left running, and Wait can be called again; once the exit code is
// known, later calls return it at once.
int ToolProcess::Wait(std::chrono::milliseconds deadline) {
    auto end = Clock::now() + deadline;
    while (out_ >= 0 && Clock::now() < end) ReadSome(std::min(MsLeft(end), 50));
    while (status_ < 0) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A tool killed by SIGKILL, signal 9, gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // Checked after waitpid, so a tool that has ended still yields its code when a child of it
        // held the output open until the deadline.
        if (Clock::now() >= end) return -1;
        std::this_thread::sleep_for(5ms);
    }
    return status_;
}

// A last line without a line feed counts, a line feed at the very end adds no empty line, and
// carriage returns stay.
std::vector<std::string> ToolProcess::Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(output_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The processes have been running since they were constructed, and the deadline covers them
// together: if the first takes 40 s of 60 s, the second has 20 s left. A run's output isn't read
// before its turn, so a tool that fills its pipe stalls until then.
std::vector<int> RunAll(const std::vector<ToolProcess*>& runs, std::chrono::milliseconds deadline) {
    auto end = Clock::now() + deadline;
    std::vector<int> codes;
    for (ToolProcess* run : runs)
        codes.push_back(run->Wait(std::chrono::milliseconds(MsLeft(end))));
    return codes;
}

// Where several lines set the same field, the last one wins; a field without a line stays empty.
CodecDef LoadCodec(const std::string& name) {
    CodecDef codec;
    codec.name = name;
    std::string text = ReadFile(SourceDir() + "/codecs/" + name + ".txt");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find("ool=") != std::string::npos)
            codec.tool = Trim(ReplaceFirst(line, "tool=", ""));
        if (line.find("ode=") != std::string::npos)
            codec.code = Trim(ReplaceFirst(line, "code=", ""));
        if (line.find("xt=") != std::string::npos) codec.ext = Trim(ReplaceFirst(line, "ext=", ""));
        // Unlike the other keys, this one has to open the line, blanks aside: "  engine=light"
        // gives "light".
        if (Trim(line).rfind("engine=", 0) == 0) codec.engine = Trim(Trim(line).substr(7));
    }
    return codec;
}

std::vector<std::string> ShippedFormatNames() {
    std::vector<std::string> names;
    for (const auto& file : ListDir(SourceDir() + "/codecs")) {
        // CMakeLists.txt has the same extension but is no codec. The names come out sorted, as
        // ListDir sorts, and without extension, as LoadCodec takes them.
        if (file.size() > 4 && file.substr(file.size() - 4) == ".txt" && file != "CMakeLists.txt")
            names.push_back(file.substr(0, file.size() - 4));
    }
    return names;
}

std::string FillTemplate(const CodecDef& codec, int step, bool mono) {
    std::string tool = Lower(codec.tool), text = codec.code;
    // Step 8 stands for 128 kbps.
    std::string kbps = std::to_string(step * 16), channels = mono ? "1" : "2";
    // Stays empty for an unknown tool kind, and the template then comes back as it was.
    std::vector<std::pair<std::string, std::string>> substitutions;
    if (tool == "mencoder")
        substitutions = {{"$ac", channels}, {"$abr", kbps}, {"$vol", "3"}, {"$vm1:", ""}};
    else if (tool == "ffmpeg")
        substitutions = {{"$ac", channels}, {"$abr", kbps}, {"$vol", "256"}, {"$vm2", ""}};
    else if (tool == "wencoder")
        substitutions = {{"$abr", ProfilePrefix(step * 16) + channels}, {"$vm3", "0"}};
    // A placeholder that the template lacks is skipped silently. For wencoder, step 4 in mono
    // turns $abr into "48_44_1", and step 8 in stereo into "128_44_2".
    for (const auto& [what, with] : substitutions) text = Trim(ReplaceFirst(text, what, with));
    return text;
}

// Splits at any run of white space and knows no quotes, so a quoted path with a blank falls apart;
// JobCommand uses SplitCommandLine instead.
std::vector<std::string> SplitBlanks(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::vector<std::string> JobCommand(const CodecDef& codec, int step, bool mono,
                                    const std::string& source, const std::string& output) {
    // The command line text as the job builder writes it, split as the runner does.
    std::string tool = Lower(codec.tool), args = FillTemplate(codec, step, mono), line;
    // As the job builder adds it after the template.
    if (tool == "ffmpeg" && codec.engine == "light") args += " --light";
    // The kind is compared in lower case. An empty one, from a codec file without a tool line,
    // ends in the throw below.
    if (tool == "ffmpeg")
        line = QuoteArgument(ToolPath("dffmpeg.exe")) + " -i " + QuoteArgument(source) + " " +
               args + " " + QuoteArgument(output);
    else if (tool == "mencoder")
        line = QuoteArgument(ToolPath("dmencoder.exe")) + " " + QuoteArgument(source) + " " + args +
               " -o " + QuoteArgument(output);
    else if (tool == "wencoder")
        line = QuoteArgument(ToolPath("dcscript.exe")) + " " +
               QuoteArgument(ToolPath("wmcmd.vbs")) + " -input " + QuoteArgument(source) + " " +
               args + " -output " + QuoteArgument(output);
    else
        throw std::runtime_error("unknown tool kind " + codec.tool);
    return SplitCommandLine(line);
}

MediaInfo ProbeMedia(const std::string& path) { return ProbeAll({path}).front(); }

std::vector<MediaInfo> ProbeAll(const std::vector<std::string>& paths) {
    // Pointers, because a ToolProcess can't be copied or moved. The first loop starts all the
    // probes, and the second waits for them one by one.
    std::vector<std::unique_ptr<ToolProcess>> probes;
    for (const auto& path : paths)
        probes.push_back(std::make_unique<ToolProcess>(std::vector<std::string>{
            "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
            "stream=codec_name,channels,sample_rate,bit_rate:format=duration", "-of",
            "default=noprint_wrappers=1", "file:" + path}));
    std::vector<MediaInfo> infos;
    for (auto& probe : probes) {
        MediaInfo info;
        // A probe that overruns gives -1, so ok is false, and the destructor kills it.
        int code = probe->Wait(30s);
        info.ok = code == 0;
        for (const auto& line : probe->Lines()) {
            size_t eq = line.find('=');
            if (eq == std::string::npos) {
                // Standard error shares the pipe, so lines that aren't key=value are taken as
                // messages.
                info.error += line;
                continue;
            }
            std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "codec_name") info.codec = value;
            if (key == "channels") info.channels = std::atoi(value.c_str());
            if (key == "sample_rate") info.rate = std::atoi(value.c_str());
            // A value such as "N/A" is read as 0, the mark for an unknown bitrate.
            if (key == "bit_rate") info.bitrate = std::atol(value.c_str());
            if (key == "duration") info.duration = std::atof(value.c_str());
        }
        // ffprobe also ends with 0 for a file that has no audio stream, so the exit code alone
        // isn't enough.
        if (info.codec.empty()) info.ok = false;
        infos.push_back(info);
    }
    return infos;
}

namespace {

// Reads one ffprobe run's streams and format ("-of default": a [STREAM] or [FORMAT]
// section of key=value lines each) into what ProbeMedia, ProbedTags and the list of
// attached pictures read: the first audio stream, every tag with its key in lower case
// (the format's last, so they win), each video stream's codec and picture flag.
void ReadProbe(const ToolProcess& probe, int code, Examined& e) {
    e.media.ok = code == 0;
    // The keys of the section being read. They are used at its closing line, when all are in, so
    // their order doesn't matter; a missing key reads as an empty string, and as 0 once converted.
    std::map<std::string, std::string> fields;
    bool audio = false;
    for (const std::string& line : probe.Lines()) {
        if (line == "[STREAM]" || line == "[FORMAT]") {
            fields.clear();
        } else if (line == "[/STREAM]") {
            if (fields["codec_type"] == "audio" && !audio) {
                audio = true;
                e.media.codec = fields["codec_name"];
                e.media.channels = std::atoi(fields["channels"].c_str());
                e.media.rate = std::atoi(fields["sample_rate"].c_str());
                e.media.bitrate = std::atol(fields["bit_rate"].c_str());
            }
            if (fields["codec_type"] == "video")
                e.covers += fields["codec_name"] + "," + fields["DISPOSITION:attached_pic"] + "\n";
        } else if (line == "[/FORMAT]") {
            e.media.duration = std::atof(fields["duration"].c_str());
        } else if (const size_t eq = line.find('='); eq == std::string::npos) {
            e.media.error += line;
        } else {
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            // "TAG:ARTIST" is stored as "artist". Streams and format share one map, where a later
            // value replaces an earlier one.
            if (key.rfind("TAG:", 0) == 0) e.tags[Lower(key.substr(4))] = value;
            fields[key] = value;
        }
    }
    if (e.media.codec.empty()) e.media.ok = false;
}

}  // namespace

std::vector<Examined> ExamineAll(const std::vector<std::string>& paths) {
    std::vector<std::unique_ptr<ToolProcess>> probes;
    const std::string entries =
        "stream=codec_type,codec_name,channels,sample_rate,bit_rate:stream_disposition="
        "attached_pic:stream_tags:format=duration:format_tags";
    for (const auto& path : paths)
        probes.push_back(std::make_unique<ToolProcess>(std::vector<std::string>{
            "ffprobe", "-v", "error", "-show_entries", entries, "-of", "default", "file:" + path}));
    // Declared before the decoder and so destroyed after it: an ffmpeg that is still running is
    // killed before the folder object goes.
    TempDir raw;
    std::vector<std::string> decode = {"ffmpeg", "-v", "error", "-nostdin"};
    // All inputs come before the first output, as ffmpeg applies options to the file that follows
    // them. Input 1 is then mapped as "1:a:0" into the file named "1".
    for (const auto& path : paths) decode.insert(decode.end(), {"-i", "file:" + path});
    for (size_t i = 0; i < paths.size(); ++i)
        decode.insert(decode.end(), {"-map", std::to_string(i) + ":a:0", "-f", "s32le", "-c:a",
                                     "pcm_s32le", raw / std::to_string(i)});
    ToolProcess decoder(decode);
    std::vector<Examined> all(paths.size());
    // The decoder runs on while the probes are collected.
    for (size_t i = 0; i < paths.size(); ++i) ReadProbe(*probes[i], probes[i]->Wait(30s), all[i]);
    const int code = decoder.Wait(60s);
    std::string names;
    for (const auto& path : paths) names += " " + path;
    // Fails the test but doesn't stop it; the paths are named because one ffmpeg run covers them
    // all.
    EXPECT_EQ(code, 0) << names << "\n" << decoder.Output();
    // A file that ffmpeg didn't write leaves decoded empty.
    for (size_t i = 0; i < paths.size(); ++i)
        if (Exists(raw / std::to_string(i))) all[i].decoded = ReadFile(raw / std::to_string(i));
    return all;
}

void Ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffmpeg",    "-hide_banner", "-nostdin",
                                     "-loglevel", "error",        "-y"};
    // The caller's arguments come last, since they end with the output file.
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    if (RunProgram(argv, &output, 120000) != 0)
        throw std::runtime_error("ffmpeg failed: " + output);
}

std::vector<pid_t> LiveMembers(pid_t group) {
    std::vector<pid_t> members;
    DIR* proc = opendir("/proc");
    if (!proc) return members;
    while (dirent* entry = readdir(proc)) {
        pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        // Entries that aren't processes, such as "meminfo", become 0 here.
        if (pid <= 0) continue;
        // A process may end between the listing and the read (ESRCH): it is no member.
        const std::string path = "/proc/" + std::string(entry->d_name) + "/stat";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // One read is enough, as the fields needed stand near the start of the line.
        char buffer[1024];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (got <= 0) continue;
        const std::string stat(buffer, static_cast<size_t>(got));
        // The program name stands in parentheses and may itself hold blanks or ")", so the fields
        // are counted from the last one: "12 (a) b) S 1 12" gives state S, parent 1, group 12.
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        long ppid = 0, pgrp = 0;
        rest >> state >> ppid >> pgrp;
        if (pgrp == group && state != 'Z' && state != 'X') members.push_back(pid);
    }
    closedir(proc);
    return members;
}

// Asks at least once, even with a deadline of 0, and then about every 10 ms, so done must stand
// being called repeatedly. It reads no tool's output meanwhile.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    auto end = Clock::now() + deadline;
    while (!done()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A folder that can't be opened gives an empty list, just like an empty one.
std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    // readdir promises no order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The samples are raw, without a header and with the channels interleaved: one second of 44100 Hz
// stereo takes 44100 * 2 * 4 = 352800 bytes. A failed run is reported, and what was captured is
// still returned.
std::string Decoded(const std::string& path) {
    std::string out;
    EXPECT_EQ(RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", "file:" + path, "-map",
                          "0:a:0", "-f", "s32le", "-c:a", "pcm_s32le", "-"},
                         &out, 60000),
              0)
        << path;
    return out;
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat doesn't follow links, so a symbolic link whose target is gone still exists. Any error
    // counts as absent.
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace tooltest
