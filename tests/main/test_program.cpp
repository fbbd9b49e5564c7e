// The built program started as a user starts it: its command line, exit codes and
// output, and the music it adds at start-up. Mistakes end it before any window, also
// without a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <map>
#include <optional>
#include <thread>

#include "main/args_rules.h"
#include "support/support.h"

namespace {

using Env = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

// The program run without a shell, in `cwd`, with stdout and stderr into files.
class Program {
public:
    Program(const std::vector<std::string>& args, const Env& env, const std::string& cwd,
            const TempDir& logs, const std::string& program = AppDir() + "/varnalo-kesh")
        : outPath_(logs / "out"), errPath_(logs / "err") {
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const size_t eq = entry.find('=');
            if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [name, value] : env) {
            if (value)
                vars[name] = *value;
            else
                vars.erase(name);
        }
        std::vector<std::string> envStrings;
        for (const auto& [name, value] : vars) envStrings.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (std::string& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        const int rc = posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
        EXPECT_EQ(rc, 0) << "cannot start " << argv[0];
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    int Pid() const { return pid_; }
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) return true;
        Ended(status);
        return false;
    }
    // The exit status (128 + signal when killed); -1 when it did not end in time.
    int Wait(std::chrono::seconds deadline = std::chrono::seconds(30)) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (Running()) {
            if (std::chrono::steady_clock::now() > until) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }
    std::string Out() const { return ReadFile(outPath_); }
    std::string Err() const { return ReadFile(errPath_); }

private:
    void Ended(int status) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
    }
    std::string outPath_, errPath_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// Waits until `done`, the program running all the while.
bool WhileRunningUntil(Program& program, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        if (!program.Running()) return false;
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string CwdOf(int pid) {
    char buf[PATH_MAX + 1];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), buf, PATH_MAX);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeDirs(Home() + "/Documents");
        MakeDirs(Home() + "/.config");
    }
    std::string Home() { return tmp_ / "home"; }
    std::string Settings() { return Home() + "/.config/VarnaloKesh.txt"; }
    // A private home; `display` false: neither an X nor a Wayland display, nor a
    // platform plugin chosen.
    Env Environment(bool display) {
        Env env = {{"HOME", Home()},
                   {"XDG_CONFIG_HOME", Home() + "/.config"},
                   {"XDG_DOCUMENTS_DIR", std::nullopt},
                   {"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt}};
        env["QT_QPA_PLATFORM"] =
            display ? std::optional<std::string>("offscreen") : std::optional<std::string>();
        return env;
    }
    // The Source line of the settings the program saved at its close.
    std::string SavedSource() {
        if (!FileExists(Settings())) return "(no settings file)";
        const std::string text = ReadFile(Settings());
        const size_t at = text.find("Source:      ");
        if (at == std::string::npos) return "(no Source line)";
        const size_t start = at + 13;
        return text.substr(start, text.find("\r\n", start) - start);
    }
    static bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

    TempDir tmp_;
    TempDir logs_;
};

struct EndCase {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string out, err;
};

// Help, the version and mistakes: printed, with their exit codes, before any window and
// without a display.
TEST_F(ProgramTest, EndsBeforeAnyWindowWithoutADisplay) {
    const std::string tryHelp = "Try 'varnalo-kesh --help' for more information.\n";
    const std::string music = tmp_ / "Music";
    MakeDirs(music);
    const EndCase cases[] = {
        {"help", {"--help"}, 0, vk::UsageText(), ""},
        {"version", {"--version"}, 0, "Varnalo Kesh 1.3.1\n", ""},
        {"an unknown option",
         {music, "--frobnicate"},
         2,
         "",
         "varnalo-kesh: unknown option '--frobnicate'\n" + tryHelp},
        {"a missing path",
         {music, "gone\xE9 -x.mp3"},
         2,
         "",
         "varnalo-kesh: cannot add 'gone\xE9 -x.mp3': no such file or folder\n"},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        Program program(c.args, Environment(false), tmp_.Path(), logs_);
        EXPECT_EQ(program.Wait(), c.exitCode);
        EXPECT_EQ(program.Out(), c.out);
        EXPECT_EQ(program.Err(), c.err);
        EXPECT_FALSE(FileExists(Home() + "/Documents/My Music")) << "the window's start-up ran";
        EXPECT_FALSE(FileExists(Settings())) << "the window's close ran";
    }
}

// The window is a part of its own beside the program. A program whose part is gone
// still answers without a window, and says why no window comes.
TEST_F(ProgramTest, WithoutItsWindowPartSaysWhyAndStillAnswers) {
    const std::string alone = tmp_ / "alone";
    MakeDirs(alone);
    WriteFile(alone + "/varnalo-kesh", ReadFile(AppDir() + "/varnalo-kesh"));
    ASSERT_EQ(chmod((alone + "/varnalo-kesh").c_str(), 0755), 0);
    {
        Program window({}, Environment(true), tmp_.Path(), logs_, alone + "/varnalo-kesh");
        EXPECT_EQ(window.Wait(), 1);
        EXPECT_NE(window.Err().find("varnalo-kesh: the window cannot start: "), std::string::npos)
            << window.Err();
        EXPECT_NE(window.Err().find("parts/varnalo-kesh-window.so"), std::string::npos)
            << window.Err();
    }
    Program version({"--version"}, Environment(false), tmp_.Path(), logs_, alone + "/varnalo-kesh");
    EXPECT_EQ(version.Wait(), 0);
    EXPECT_EQ(version.Out(), "Varnalo Kesh 1.3.1\n");
}

// Without paths the start-up is as ever: the default folders, step 1, and the settings
// saved at the close name the default source folder.
TEST_F(ProgramTest, WithoutPathsStartsAsEver) {
    Program program({}, Environment(true), tmp_.Path(), logs_);
    // Start-up has made the default folders; the close on SIGTERM is in place before it.
    ASSERT_TRUE(WhileRunningUntil(program, [&] {
        return FileExists(Home() + "/Documents/My Music/Varnalo");
    })) << program.Err();
    kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Err();
    EXPECT_EQ(SavedSource(), Home() + "/Documents/My Music/");
    EXPECT_EQ(program.Out(), "");
}

// Files and folders, relative or absolute, odd names included, are added as a drop
// adds them: the files, then each folder. A folder add enters the folder (it becomes
// the current folder) and makes it the source folder, which the close saves.
TEST_F(ProgramTest, PathsAreAddedAtStartUp) {
    const std::string music = tmp_ / "Music";
    const std::string odd = tmp_ / "-caf\xE9 \"live\"";
    WriteFile(music + "/a.mp3", "audio");
    WriteFile(music + "/Rock/b.flac", "audio");
    WriteFile(odd + "/c.ogg", "audio");
    WriteFile(tmp_ / "x.wav", "audio");
    // Relative to the folder it starts in; "--" before a name beginning with '-'.
    Program program({"Music", "x.wav", "--", "-caf\xE9 \"live\"/"}, Environment(true), tmp_.Path(),
                    logs_);
    ASSERT_TRUE(WhileRunningUntil(program, [&] { return CwdOf(program.Pid()) == odd; }))
        << "the last folder was not entered; cwd " << CwdOf(program.Pid()) << "\n"
        << program.Err();
    kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Err();
    EXPECT_EQ(SavedSource(), odd + "/");
    EXPECT_EQ(program.Out(), "");
}

}  // namespace
