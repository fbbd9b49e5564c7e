// Stopping a conversion tool mid-file: Skip's interrupt, termination and forced
// termination of its process group, the tool alone killed, and the program dying.
// Nothing may run on afterwards, and the output path holds no file or the old one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <regex>
#include <thread>

#include "output_checks.h"
#include "support/locale_and_names.h"
#include "support/support.h"
#include "tool_fixture.h"

extern char** environ;

using namespace tooltest;

namespace {

using Clock = std::chrono::steady_clock;

// How far a tool's output says it is: seconds of audio, or a percentage for WMA.
double Progress(const std::string& output) {
    static const std::regex time(R"(time=(\d+\.\d\d))"), percent(R"(\((\d+\.\d)%\))");
    double last = 0;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), time);
         it != std::sregex_iterator(); ++it)
        last = std::stod((*it)[1]);
    for (auto it = std::sregex_iterator(output.begin(), output.end(), percent);
         it != std::sregex_iterator(); ++it)
        last = std::stod((*it)[1]);
    return last;
}

// A tool started from a parent process of its own, which ends when told to: the
// program dying under a running tool.
class ToolWithOwnParent {
public:
    explicit ToolWithOwnParent(const std::vector<std::string>& argv) {
        int outPipe[2], pidPipe[2], releasePipe[2];
        if (pipe2(outPipe, O_CLOEXEC) || pipe2(pidPipe, O_CLOEXEC) || pipe2(releasePipe, O_CLOEXEC))
            throw std::runtime_error("pipe failed");
        std::vector<std::string> copy = argv;
        std::vector<char*> args;
        for (auto& a : copy) args.push_back(a.data());
        args.push_back(nullptr);
        // Marked as this test program's tool, as the program marks its own, so that
        // other tests closing stray tools by name leave it alone.
        MarkedEnvironment env;
        parent_ = fork();
        if (parent_ == 0) {
            // Only async-signal-safe calls from here: the test process has threads.
            close(outPipe[0]);
            close(pidPipe[0]);
            close(releasePipe[1]);
            pid_t tool = fork();
            if (tool == 0) {
                setpgid(0, 0);
                dup2(outPipe[1], 1);
                dup2(outPipe[1], 2);
                dup2(releasePipe[0], 0);  // open and silent, like the program's
                execve(args[0], args.data(), env.data());
                _exit(127);
            }
            ssize_t ignored = write(pidPipe[1], &tool, sizeof tool);
            (void)ignored;
            char c;
            while (read(releasePipe[0], &c, 1) < 0) {
            }
            _exit(0);
        }
        close(outPipe[1]);
        close(pidPipe[1]);
        close(releasePipe[0]);
        out_ = outPipe[0];
        release_ = releasePipe[1];
        if (read(pidPipe[0], &tool_, sizeof tool_) != sizeof tool_) tool_ = -1;
        close(pidPipe[0]);
    }
    ~ToolWithOwnParent() {
        if (tool_ > 0) kill(-tool_, SIGKILL);
        EndParent();
        close(out_);
    }
    pid_t Tool() const { return tool_; }
    void EndParent() {
        if (release_ >= 0) close(release_);
        release_ = -1;
        if (parent_ > 0) waitpid(parent_, nullptr, 0);
        parent_ = -1;
    }
    // Reads until the output closes or the deadline passes.
    bool ReadUntil(const std::function<bool(const std::string&)>& done,
                   std::chrono::milliseconds deadline) {
        auto end = Clock::now() + deadline;
        char buffer[4096];
        while (!done(output_) && Clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) {
                closed_ = true;
                return done(output_);
            }
            output_.append(buffer, static_cast<size_t>(n));
        }
        return done(output_);
    }
    bool Closed() const { return closed_; }
    const std::string& Output() const { return output_; }

private:
    pid_t parent_ = -1, tool_ = -1;
    int out_ = -1, release_ = -1;
    bool closed_ = false;
    std::string output_;
};

enum class Way {
    InterruptGroup,          // Skip
    TerminateGroup,          // a polite termination of the group
    KillGroup,               // the program's forced termination
    KillToolOnly,            // the tool dies alone: its engine must follow
    InterruptOverExisting,   // the old output survives an interrupted replacement
    InterruptWithNamedTemp,  // the fallback where a folder has no unnamed files
};

const char* Name(Way way) {
    switch (way) {
        case Way::InterruptGroup:
            return "interrupt to the group";
        case Way::TerminateGroup:
            return "SIGTERM to the group";
        case Way::KillGroup:
            return "SIGKILL to the group";
        case Way::KillToolOnly:
            return "SIGKILL to the tool alone";
        case Way::InterruptOverExisting:
            return "interrupt while replacing an existing file";
        case Way::InterruptWithNamedTemp:
            return "interrupt with a named temporary file";
    }
    return "";
}

class ToolStop : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        codec = LoadCodec(GetParam());
        // 20 minutes at a low rate: small, quick to make, and far longer to encode
        // than the tests wait.
        source = temp / "long source.flac";
        Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=1200", "-c:a",
                "flac", source});
    }
    std::vector<std::string> Command(const std::string& output) {
        return JobCommand(codec, 8, false, source, output);
    }
    TempDir temp;
    CodecDef codec;
    std::string source;
};

TEST_P(ToolStop, MidFileLeavesNothingRunningAndNoPartialFile) {
    const std::string old = "the previous output, not audio";
    // The tools' private temporary folders (dummy video, links) go here.
    const std::string privateTmp = temp / "tmp";
    MakeDirs(privateTmp);
    for (Way way : {Way::InterruptGroup, Way::TerminateGroup, Way::KillGroup, Way::KillToolOnly,
                    Way::InterruptOverExisting, Way::InterruptWithNamedTemp}) {
        SCOPED_TRACE(Name(way));
        std::string folder = temp / ("way" + std::to_string(static_cast<int>(way)));
        MakeDirs(folder);
        std::string output = folder + "/out." + codec.ext;
        if (way == Way::InterruptOverExisting) WriteFile(output, old);
        ToolProcess::Options options;
        options.env["TMPDIR"] = privateTmp;
        if (way == Way::InterruptWithNamedTemp) options.env["VKTOOLS_NO_TMPFILE"] = "1";
        ToolProcess tool(Command(output), options);

        // Mid-file: the tool has reported progress and runs on.
        ASSERT_TRUE(WaitUntil(
            [&] {
                tool.ReadFor(10ms);
                return Progress(tool.Output()) > 0 || LiveMembers(tool.Pid()).empty();
            },
            30s))
            << tool.Output();
        ASSERT_FALSE(LiveMembers(tool.Pid()).empty()) << "ended before the stop:\n"
                                                      << tool.Output();
        if (way == Way::InterruptWithNamedTemp) {
            // The hidden temporary file is there while the engine writes.
            EXPECT_EQ(ListDir(folder).size(), 1u);
        }
        if (way == Way::InterruptOverExisting) {
            EXPECT_EQ(ReadFile(output), old);
        }

        int expectedCode = -1;
        switch (way) {
            case Way::InterruptGroup:
            case Way::InterruptOverExisting:
            case Way::InterruptWithNamedTemp:
                tool.SignalGroup(SIGINT);
                break;
            case Way::TerminateGroup:
                tool.SignalGroup(SIGTERM);
                break;
            case Way::KillGroup:
                tool.SignalGroup(SIGKILL);
                expectedCode = 128 + SIGKILL;
                break;
            case Way::KillToolOnly:
                tool.SignalTool(SIGKILL);
                expectedCode = 128 + SIGKILL;
                break;
        }
        // The guard only keeps a tool that ignores the signal from hanging the test; one
        // that converted on to the end instead exits 0, which the checks below catch.
        int code = tool.Wait(10s);
        ASSERT_NE(code, -1) << "the tool runs on after the signal";
        if (expectedCode >= 0)
            EXPECT_EQ(code, expectedCode);
        else
            EXPECT_NE(code, 0);
        EXPECT_TRUE(WaitUntil([&] { return LiveMembers(tool.Pid()).empty(); }, 2s))
            << "a process of the tool runs on";
        // A killed tool leaves its private folder, which the next tool run removes.
        bool killed = way == Way::KillGroup || way == Way::KillToolOnly;
        EXPECT_EQ(ListDir(privateTmp).size(), killed ? 1u : 0u);
        if (way == Way::InterruptOverExisting) {
            EXPECT_EQ(ListDir(folder), std::vector<std::string>{"out." + codec.ext});
            EXPECT_EQ(ReadFile(output), old);
        } else {
            EXPECT_FALSE(Exists(output));
            EXPECT_TRUE(ListDir(folder).empty()) << "left: " << ListDir(folder).front();
        }
        if (way == Way::InterruptGroup || way == Way::TerminateGroup) {
            EXPECT_NE(tool.Output().find("no output written"), std::string::npos) << tool.Output();
        }
        if (way == Way::InterruptGroup) {
            // Fed to the output parser, the lines so far set the gauge's maximum to the
            // length (20 minutes) or to 100 percent, and its value somewhere inside.
            ParserGauge gauge;
            gauge.Reset();
            gauge.Feed(tool.Lines());
            EXPECT_EQ(gauge.Max(), codec.tool == "wencoder" ? 100 : 1200);
            bool inside = false;
            for (int value : gauge.Values()) inside = inside || (value > 0 && value < gauge.Max());
            EXPECT_TRUE(inside) << tool.Output();
        }
    }
}

TEST_P(ToolStop, AHiddenFileLeftByAKilledToolIsRemovedByTheNextRun) {
    // Where the output folder has no unnamed files, the engine writes a hidden named
    // file, which a SIGKILL leaves behind; the next tool writing there removes it, and
    // only it.
    const std::string folder = temp / "out";
    MakeDirs(folder);
    ToolProcess::Options options;
    options.env["VKTOOLS_NO_TMPFILE"] = "1";
    options.env["TMPDIR"] = temp / "tmp";
    MakeDirs(options.env["TMPDIR"]);
    ToolProcess killed(Command(folder + "/long." + codec.ext), options);
    ASSERT_TRUE(WaitUntil(
        [&] {
            killed.ReadFor(10ms);
            return Progress(killed.Output()) > 0 || LiveMembers(killed.Pid()).empty();
        },
        30s))
        << killed.Output();
    ASSERT_FALSE(LiveMembers(killed.Pid()).empty()) << "ended before the kill:\n"
                                                    << killed.Output();
    const std::vector<std::string> hidden = ListDir(folder);
    const std::regex ours("^\\.vk-" + std::to_string(killed.Pid()) + "-[A-Za-z0-9]{6}\\." +
                          codec.ext + "$");
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_TRUE(std::regex_match(hidden[0], ours)) << hidden[0];
    killed.SignalGroup(SIGKILL);
    ASSERT_EQ(killed.Wait(5s), 128 + SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return LiveMembers(killed.Pid()).empty(); }, 2s));
    ASSERT_EQ(ListDir(folder), hidden) << "the kill leaves the hidden file";

    // Files the sweep must leave alone: a live tool's (this test stands in for it), one
    // whose writer holds its lock though its process is not seen here (another
    // machine's), and names or kinds of file that are not ours.
    const std::string dead = std::to_string(killed.Pid());
    const std::string live = ".vk-" + std::to_string(getpid()) + "-Ab12cd." + codec.ext;
    const std::string locked = ".vk-" + dead + "-lock3d." + codec.ext;
    const std::vector<std::string> others = {
        ".vk-" + dead + "-toolong." + codec.ext,  // seven random letters
        ".vk-" + dead + "." + codec.ext,          // no random part
        ".vk-0" + dead + "-abcdef." + codec.ext,  // a leading zero
        "vk-" + dead + "-abcdef." + codec.ext,    // not hidden
        ".vk-" + dead + "-a_cdef." + codec.ext,   // not a letter or digit
    };
    WriteFile(folder + "/" + live, "a live tool's file");
    WriteFile(folder + "/" + locked, "written from elsewhere");
    for (const auto& name : others) WriteFile(folder + "/" + name, "the user's own file");
    const std::string link = ".vk-" + dead + "-symlnk." + codec.ext;
    const std::string subfolder = ".vk-" + dead + "-folder";
    ASSERT_EQ(symlink(source.c_str(), (folder + "/" + link).c_str()), 0);
    MakeDirs(folder + "/" + subfolder);
    int lockFd = open((folder + "/" + locked).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(flock(lockFd, LOCK_EX), 0);

    std::string wav = temp / "short.wav";
    Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", wav});
    std::string output = folder + "/short." + codec.ext;
    ToolProcess next(JobCommand(codec, 8, false, wav, output), options);
    EXPECT_EQ(next.Wait(60s), 0) << next.Output();
    close(lockFd);
    MediaInfo info = ProbeMedia(output);
    EXPECT_TRUE(info.ok) << info.error;
    EXPECT_NEAR(info.duration, 1.0, 0.1);

    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {live, locked, link, subfolder, "short." + codec.ext});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListDir(folder), expected);
}

TEST_P(ToolStop, EndsWhenTheProgramDies) {
    std::string output = temp / ("out." + codec.ext);
    ToolWithOwnParent tool(Command(output));
    ASSERT_GT(tool.Tool(), 0);
    ASSERT_TRUE(tool.ReadUntil([](const std::string& out) { return Progress(out) > 0; }, 30s))
        << tool.Output();
    tool.EndParent();
    EXPECT_TRUE(WaitUntil([&] { return LiveMembers(tool.Tool()).empty(); }, 10s))
        << "the tool or its engine outlived the program";
    tool.ReadUntil([&](const std::string&) { return tool.Closed(); }, 2s);
    EXPECT_NE(tool.Output().find("no output written"), std::string::npos) << tool.Output();
    EXPECT_FALSE(Exists(output));
    EXPECT_EQ(ListDir(temp.Path()), std::vector<std::string>{"long source.flac"});
}

std::string KindName(const ::testing::TestParamInfo<std::string>& info) {
    return RowName(info.param);
}

// One format of each tool kind.
INSTANTIATE_TEST_SUITE_P(EachToolKind, ToolStop,
                         ::testing::Values("MP3", "LAME MP3 (mencoder)", "WMA"), KindName);

}  // namespace
