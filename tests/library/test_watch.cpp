// --watch with real inotify on a temporary library: the first run, changes applied as
// they come (a file still being written is never taken half), a stop by SIGTERM that
// leaves nothing partial, and a restart that catches up with what changed meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "library/mirror_fixture.h"

namespace fs = std::filesystem;
using namespace mirror_test;
using namespace std::chrono_literals;

namespace {

class Watch : public CommandLineBatch {
protected:
    std::string Lib() { return tmp / "lib/"; }
    std::string Out() { return tmp / "out/"; }
    std::unique_ptr<Running> Start() {
        return std::make_unique<Running>(
            std::vector<std::string>{"--convert", "--watch", "--settle", "1", "--dest", Out(),
                                     Lib()},
            Environment(Home()));
    }
};

// Waits until `done` holds, looking twice a second.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds deadline = 20s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(500ms);
    }
    return done();
}

bool There(const std::string& path) { return fs::exists(path); }

// No file the batch writes is left half or hidden in the mirror.
void NothingPartial(const std::string& out) {
    for (const auto& e : fs::recursive_directory_iterator(out)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == ".varnalo-kesh-mirror" || name[0] != '.') << e.path();
    }
}

// Runs the program in a user namespace of its own whose limit of inotify watches is
// `watches`: the kernel's limit, met as a user with a small one meets it. Its standard
// error goes to `err`. nullopt where the machine allows no user namespace.
std::optional<int> RunWithWatches(int watches, std::vector<std::string> args,
                                  std::vector<std::string> env, const std::string& err) {
    args.insert(args.begin(), Program());
    auto argv = Pointers(args);
    auto envp = Pointers(env);
    // Made before the fork: the child calls only what is safe between fork and exec.
    const std::string uidMap = "0 " + std::to_string(getuid()) + " 1\n";
    const std::string gidMap = "0 " + std::to_string(getgid()) + " 1\n";
    const std::string limit = std::to_string(watches) + "\n";
    const pid_t pid = fork();
    if (pid == 0) {
        const auto put = [](const char* path, const std::string& text) {
            const int fd = open(path, O_WRONLY | O_CLOEXEC);
            const bool ok =
                fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) close(fd);
            return ok;
        };
        if (unshare(CLONE_NEWUSER) != 0) _exit(77);
        put("/proc/self/setgroups", "deny\n");
        if (!put("/proc/self/uid_map", uidMap) || !put("/proc/self/gid_map", gidMap) ||
            !put("/proc/sys/user/max_inotify_watches", limit))
            _exit(77);
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd < 0 || null < 0) _exit(78);
        dup2(null, 0);
        dup2(null, 1);
        dup2(fd, 2);
        alarm(60);  // kept across exec: a watch that never ends is killed
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST_F(Watch, ChangesAreAppliedAsTheyComeAndARestartCatchesUp) {
    Tone(Lib() + "A/a.flac", 0.5);
    Tone(tmp / "new.flac", 2.0);
    auto watch = Start();
    ASSERT_TRUE(Eventually([&] { return There(Out() + "A/a.mp3"); }));

    // A file copied in slowly: its first half, a pause shorter than the settle time,
    // then the rest. Its output is the whole song.
    const std::string bytes = ReadFile(tmp / "new.flac");
    WriteFile(Lib() + "B/new.flac", bytes.substr(0, bytes.size() / 2));
    std::this_thread::sleep_for(600ms);
    {
        std::ofstream rest(Lib() + "B/new.flac", std::ios::binary | std::ios::app);
        rest << bytes.substr(bytes.size() / 2);
    }
    ASSERT_TRUE(Eventually([&] { return There(Out() + "B/new.mp3"); }));
    EXPECT_NEAR(Seconds(Out() + "B/new.mp3"), 2.0, 0.08);

    fs::rename(Lib() + "A/a.flac", Lib() + "A/renamed.flac");
    ASSERT_TRUE(Eventually([&] { return There(Out() + "A/renamed.mp3"); }));
    EXPECT_FALSE(There(Out() + "A/a.mp3"));
    EXPECT_NEAR(Seconds(Out() + "A/renamed.mp3"), 0.5, 0.08);

    fs::remove(Lib() + "B/new.flac");
    ASSERT_TRUE(Eventually([&] { return !There(Out() + "B"); }));

    // A folder made after the start is watched too.
    Tone(Lib() + "C/D/x.flac", 0.4);
    ASSERT_TRUE(Eventually([&] { return There(Out() + "C/D/x.mp3"); }));

    kill(watch->Pid(), SIGTERM);
    const Result first = watch->Wait(20s);
    EXPECT_EQ(first.code, 0) << first.err;
    // One line per change.
    for (const std::string& line :
         {Lib() + "B/new.flac: ok", Out() + "A/a.mp3: moved to " + Out() + "A/renamed.mp3",
          Out() + "B/new.mp3: removed", Lib() + "C/D/x.flac: ok",
          std::string("varnalo-kesh: the watch ended")})
        EXPECT_NE(first.err.find(line + "\n"), std::string::npos) << line << "\n" << first.err;
    // Files that were there are not named again and again.
    EXPECT_EQ(first.err.find(": skipped: exists"), std::string::npos) << first.err;
    NothingPartial(Out());

    // While it is down, the library changes; a restart catches up.
    fs::remove(Lib() + "C/D/x.flac");
    Tone(Lib() + "A/late.flac", 0.3);
    watch = Start();
    ASSERT_TRUE(Eventually([&] { return There(Out() + "A/late.mp3") && !There(Out() + "C"); }));
    kill(watch->Pid(), SIGINT);
    const Result second = watch->Wait(20s);
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(MirrorFiles(Out()), (std::set<std::string>{"A/late.mp3", "A/renamed.mp3"}));
    NothingPartial(Out());
}

TEST_F(Watch, NeedsAFolderAndSaysWhenTheWatchesDoNotSuffice) {
    Tone(tmp / "one.flac", 0.2);
    const Result file = Run({"--convert", "--watch", "--dest", Out(), tmp / "one.flac"});
    EXPECT_EQ(file.code, 2);
    EXPECT_EQ(file.err, "varnalo-kesh: --watch needs a folder to watch\n");

    // A library of more folders than the kernel lets the user watch: the watch stops
    // before it converts anything and says what to raise. The system-wide figure the
    // program reads first is large, so this is the kernel refusing a watch.
    for (int i = 1; i <= 12; ++i) MakeDirs(Lib() + "d" + std::to_string(i));
    Tone(Lib() + "d1/a.flac", 0.2);
    const std::string err = tmp / "watch.err";
    const std::optional<int> code = RunWithWatches(
        5, {"--convert", "--watch", "--dest", Out(), Lib()}, Environment(Home()), err);
    if (!code) GTEST_SKIP() << "no user namespace here to lower the limit of watches in";
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(ReadFile(err),
              "varnalo-kesh: --watch needs one inotify watch per folder: the library has 13 "
              "folders, but fs.inotify.max_user_watches is 5; raise it (as root: sysctl "
              "fs.inotify.max_user_watches=524288, and in /etc/sysctl.d/ to keep it)\n");
    EXPECT_FALSE(fs::exists(Out()));
}

}  // namespace
