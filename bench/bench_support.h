// What the benchmark drivers share: plain loops of command lines, medians, and a
// large music tree.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Gives the benchmark drivers a large file tree to work on and ways to time child processes.
// BuildTree makes the tree through Mkdir and Touch, which end the program with status 2 on
// failure, so a driver never measures a partial tree. RunAll and FindSeconds both start children
// with posix_spawnp and wait for them. FindSeconds times itself, while callers of RunAll hold
// their own clock around it.
extern char** environ;

namespace bench {

// Sorts its own copy, so the caller's timings keep their order. An even count averages the middle
// two: 10, 1, 3, 2 gives 2.5. The vector must hold at least one value.
inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs every command line, at most `atOnce` at a time, as xargs -P does; output and
// errors go to /dev/null. False when one fails.
inline bool RunAll(const std::vector<std::vector<std::string>>& commands, int atOnce) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    bool ok = true;
    int running = 0;
    size_t next = 0;
    while (next < commands.size() || running > 0) {
        // Tops up the free slots before waiting. `atOnce` must be at least 1, or nothing starts
        // and the outer loop never ends.
        while (running < atOnce && next < commands.size()) {
            std::vector<char*> argv;
            for (const std::string& a : commands[next])
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            pid_t pid = 0;
            if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
                ok = false;
            else
                ++running;
            // Moves on even when the start failed, so a bad command is not tried again and the
            // rest still run.
            ++next;
        }
        int status = 0;
        // Takes whichever child ends first, so the caller must have no other children running.
        if (running > 0 && wait(&status) > 0) {
            --running;
            // A child killed by a signal counts as failed too.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Runs `program` with `args`, its standard error into `log`, and waits; returns the wall
// time in seconds, with the last line it printed (the batch's summary) in `lastLine`.
inline double RunProgram(const std::string& program, std::vector<std::string> args,
                         const std::string& log, std::string* lastLine) {
    const auto start = Clock::now();
    args.insert(args.begin(), program);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(127);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double took = Seconds(start);
    std::ifstream in(log, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    *lastLine = text.substr(text.rfind('\n') + 1);
    return took;
}

// Empties a file that already exists.
inline void Touch(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
    ::close(fd);
}

// An existing folder is accepted, but parents are not made, so callers must create from the top
// down.
inline void Mkdir(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(path.c_str());
        std::exit(2);
    }
}

// Artist folders, each with album folders; every album holds its tracks and a cover.
// Returns the number of music files made.
inline int BuildTree(const std::string& root, int files, int folders) {
    Mkdir(root);
    // With 100000 files and 5000 folders: 100 artists with 49 albums each make 4900 albums, and
    // 100 + 4900 is 5000 folders. Each album gets 20 tracks.
    const int artists = std::max(1, folders / 50);
    const int albumsPerArtist = std::max(0, folders / artists - 1);
    const int albums = artists * albumsPerArtist;
    const int perAlbum = albums > 0 ? files / albums : 0;
    int made = 0;
    const char* exts[] = {".mp3", ".flac", ".ogg", ".m4a", ".wav"};
    for (int a = 0; a < artists; ++a) {
        std::string artist = root + "/Artist " + std::to_string(a);
        Mkdir(artist);
        for (int b = 0; b < albumsPerArtist; ++b) {
            std::string album = artist + "/Album " + std::to_string(b);
            Mkdir(album);
            Touch(album + "/cover.jpg");
            // The first album also takes the remainder of the division: 20 + 2000 tracks in that
            // example.
            int count = perAlbum + (a == 0 && b == 0 ? files - perAlbum * albums : 0);
            for (int t = 0; t < count; ++t, ++made)
                Touch(album + "/" + std::to_string(t + 1) + " - Track title number " +
                      std::to_string(t) + exts[t % 5]);
        }
    }
    // Adds files only when there are no albums, as with `folders` at 1; they then all lie in the
    // root.
    for (; made < files; ++made) Touch(root + "/loose " + std::to_string(made) + ".mp3");
    return made;
}

// Wall time of `find root -type f`, output to /dev/null; the best of three runs.
inline double FindSeconds(const std::string& root) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"find", root.c_str(), "-type", "f", nullptr};
        pid_t pid = 0;
        auto start = Clock::now();
        int rc = posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawnp returns the error number itself, hence strerror(rc) and not perror.
        if (rc != 0) {
            std::fprintf(stderr, "cannot start find: %s\n", std::strerror(rc));
            std::exit(2);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        best = std::min(best, Seconds(start));
    }
    return best;
}

}  // namespace bench
