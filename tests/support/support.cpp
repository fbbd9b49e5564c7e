/*
 * Gives tests their scratch folders and files, runs outside programs, reads ffprobe and loudgain
 * output, and drives the Qt event loop. RunProgram is the base of the media helpers: SharedMedia,
 * ProbedTags and LoudgainTable build an argument list, pass it there and work on the captured text
 * or the status. RunProgram and StartStrayTool both start their child with a MarkedEnvironment.
 * The two event helpers need a live Qt application; StartStrayTool uses one of them, so it needs
 * it too.
 */
#include "support/support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/posix/process_lookup.h"
#include "platform/posix/process_spawn.h"

extern char** environ;

// The pointers lead into the buffers of strings_, so that vector must not change after this loop.
// A copied object would point into the strings of another one, which is why copying is deleted.
// The closing null marks the end of the list for exec.
MarkedEnvironment::MarkedEnvironment() : strings_(vk::EnvironmentWith(vk::InstanceVariable())) {
    for (auto& entry : strings_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
}

TempDir::TempDir() {
    // mkdtemp writes the chosen letters over the six X in place, so it needs this writable string,
    // which afterwards holds the real path.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vk-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything removable again (tests take rights away).
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator enters a folder only at its next increment, so rights added here count
        // before its content is read. is_directory follows links; without the symlink test, a
        // link's target outside the temporary folder would get its rights changed.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    // The iterator yields only what lies below path_, so the folder itself gets its rights here;
    // removing its entries needs write and search rights on it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& relative) const { return path_ + "/" + relative; }

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

void WriteFile(const std::string& path, const std::string& bytes) {
    // A bare file name such as "a.txt" has an empty parent, and there is no folder to make for it.
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the child's joined output until the pipe ends or the time is up, then reaps the child.
// Throws when the program cannot be started; a program that runs and fails is reported by the
// returned status alone.
int RunProgram(const std::vector<std::string>& argv, std::string* output, int timeoutMs) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on 1 and 2 lose the close-on-exec flag, while both original pipe ends keep it
    // and vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Marked, so that a program that another test starts meanwhile does not take a tool
    // run here for a stray one of its own and close it.
    MarkedEnvironment env;
    pid_t pid = 0;
    // The spawn call returns its error number instead of setting errno, hence strerror(rc) below.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end: while it stays open, read never reports the end of
    // the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    std::string out;
    char buf[4096];
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        int left = timeoutMs - static_cast<int>(timer.elapsed());
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        // A timeout or an interrupted poll goes back to the top, where the time left is worked out
        // anew, so waits in several pieces still add up to one limit.
        if (poll(&p, 1, left) <= 0) continue;
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = out;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Death by a signal gives 128 plus its number: a run killed at the time limit gives 128 + 9 =
    // 137.
    return 128 + WTERMSIG(status);
}

std::string SharedMedia(const std::string& name, const std::vector<std::string>& args) {
    // FNV-1a over the arguments, each ended by a zero byte: a file for each recipe.
    uint64_t hash = 14695981039346656037ULL;
    for (const std::string& arg : args) {
        // The zero byte keeps the borders between arguments in the hash: without it, "ab", "c" and
        // "a", "bc" would feed in the same bytes.
        for (const char c : arg + '\0') {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ULL;
        }
    }
    // Sixteen hex digits and the closing zero.
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    const std::string folder = std::string(VK_BINARY_DIR) + "/tests/media";
    const std::string path = folder + "/" + key + "-" + name;
    // A file under this path is complete, because it only gets there by the rename below, so its
    // presence is enough to reuse it.
    if (access(path.c_str(), F_OK) == 0) return path;
    MakeDirs(folder);
    // Made under a name of its own and renamed whole: another test making the same file
    // meanwhile renames an equal one over it, and no test sees half of either.
    static std::atomic<int> made{0};
    // The process id separates test programs running side by side, the counter separates calls
    // within one. The name stays at the end because ffmpeg picks the container from the extension.
    const std::string part =
        folder + "/.part-" + std::to_string(getpid()) + "-" + std::to_string(++made) + "-" + name;
    std::vector<std::string> argv = {"ffmpeg",    "-hide_banner", "-nostdin",
                                     "-loglevel", "error",        "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The "file:" prefix stops ffmpeg from taking a colon in the path as the end of a protocol
    // name.
    argv.push_back("file:" + part);
    std::string output;
    if (RunProgram(argv, &output, 120000) != 0) {
        std::remove(part.c_str());
        throw std::runtime_error("ffmpeg failed to make " + name + ": " + output);
    }
    if (std::rename(part.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot put " + name + " in place: " + std::strerror(errno));
    return path;
}

std::map<std::string, std::string> ProbedTags(const std::string& path) {
    std::string out;
    RunProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags", "-of",
                "default=noprint_wrappers=1", "file:" + path},
               &out);
    std::map<std::string, std::string> tags;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("TAG:", 0) != 0) continue;
        // The first '=' splits the line, so a value may hold more of them: "TAG:TITLE=a=b" has it
        // at 9, giving the key "title" from 5 letters after "TAG:" and the value "a=b". When a key
        // comes twice, the later line wins.
        const size_t eq = line.find('=');
        std::string key = line.substr(4, eq - 4);
        for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        tags[key] = line.substr(eq + 1);
    }
    return tags;
}

std::map<std::string, double> LoudgainTable(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {"loudgain", "-a", "-O", "-q"};
    argv.insert(argv.end(), files.begin(), files.end());
    std::string out;
    EXPECT_EQ(RunProgram(argv, &out), 0) << out;
    std::map<std::string, double> table;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        // Skips the heading row and anything that is not a table row.
        if (tab == std::string::npos || line.rfind("File\t", 0) == 0) continue;
        std::string name = line.substr(0, tab);
        // Without a '/', rfind gives npos, and npos + 1 wraps to 0, so a plain name such as
        // "Album" stays whole. Files of the same name in different folders share one entry.
        name = name.substr(name.rfind('/') + 1);
        // strtod stops at the first character that cannot belong to the number, so just the column
        // after the name is read.
        table[name] = std::strtod(line.c_str() + tab + 1, nullptr);
    }
    return table;
}

double LoudgainAlbum(const std::vector<std::string>& files) {
    const std::map<std::string, double> table = LoudgainTable(files);
    const auto album = table.find("Album");
    if (album != table.end()) return album->second;
    ADD_FAILURE() << "loudgain gave no album line";
    return 0;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // deadline of zero.
    while (!done()) {
        if (timer.elapsed() > deadline.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(1000);
    }
    return true;
}

void HandleWaitingEvents() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // Bounded by rounds, not time: a handler that keeps posting must not hang the test.
    for (int round = 0; round < 100000; ++round) {
        QCoreApplication::sendPostedEvents();
        // Without the flag to wait for more events this call does not block, and it returns false
        // once it found nothing to handle, which ends the loop.
        if (!dispatcher->processEvents(QEventLoop::AllEvents)) return;
    }
    ADD_FAILURE() << "events kept coming";
}

pid_t StartStrayTool(const std::string& folder, const std::string& name,
                     const std::vector<std::string>& commands) {
    const std::string path = folder + "/" + name;
    MakeDirs(folder);
    // copy_file carries the permission bits over, so the copy can be executed like its source.
    if (!std::filesystem::exists(path)) std::filesystem::copy_file(FakesDir() + "/faketool", path);
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), commands.begin(), commands.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    MarkedEnvironment env;
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, args.data(), env.data()) != 0) return -1;
    // Until exec the child runs under the test program's name.
    const bool named = PumpUntil(
        [&] {
            // Looks for this very pid, since other processes may run under the same name.
            const std::vector<int64_t> found = vk::FindProcessesByName(name);
            return std::find(found.begin(), found.end(), int64_t{pid}) != found.end();
        },
        std::chrono::seconds(10));
    if (!named) {
        kill(pid, SIGKILL);
        // Reaps the killed child here, because the caller gets -1 and has no pid to wait for.
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// These paths are macros that the build must define, fixed when the tests are compiled.
std::string FakesDir() { return VK_FAKES_DIR; }
std::string AppDir() { return VK_APP_DIR; }
std::string SourceDir() { return VK_SOURCE_DIR; }
