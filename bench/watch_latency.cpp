// watch_latency: --watch on a library, a 3-minute FLAC (pink noise: as large as music)
// copied in a piece every 50 ms, as a copy from a slow stick goes, and the time from its
// last write to its whole output in the mirror. Rounds copy new songs; medians are
// printed.
//
//   watch_latency [--seconds N] [--rounds N]
//
// Target: at most 10 s from the last write (the watch's settle time, 3 s, included).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/posix/files.h"
#include "support/support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
    int seconds = 180, rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--seconds") seconds = std::atoi(argv[i + 1]);
        if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    }
    TempDir tmp;
    const std::string library = tmp / "lib/";
    const std::string dest = tmp / "out/";
    fs::create_directories(library + "Album");
    const std::string song = tmp / "song.flac";
    if (RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "anoisesrc=color=pink:amplitude=0.3:duration=" + std::to_string(seconds), "-ac",
                    "2", song}) != 0)
        return 1;
    const std::string bytes = vk::ReadFileBytes(song);
    setenv("HOME", (tmp / "home").c_str(), 1);
    bench::Mkdir(tmp / "home");
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open((tmp / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(127);
        const std::string program = AppDir() + "/varnalo-kesh";
        execl(program.c_str(), program.c_str(), "--convert", "--watch", "--format", "mp3",
              "--quality", "128", "--stereo", "--dest", dest.c_str(), library.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(1s);  // the first run, over an empty library
    std::vector<double> latency;
    for (int round = 0; round < rounds; ++round) {
        const std::string name = "Album/song " + std::to_string(round + 1);
        const int out =
            open((library + name + ".flac").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        constexpr size_t kPiece = 256 * 1024;
        for (size_t at = 0; at < bytes.size(); at += kPiece) {
            const size_t n = std::min(kPiece, bytes.size() - at);
            if (write(out, bytes.data() + at, n) != static_cast<ssize_t>(n)) return 1;
            std::this_thread::sleep_for(50ms);
        }
        close(out);
        const auto written = bench::Clock::now();
        while (!fs::exists(dest + name + ".mp3") && bench::Seconds(written) < 60)
            std::this_thread::sleep_for(20ms);
        latency.push_back(bench::Seconds(written));
        std::printf("round %d: %.1f MB copied in pieces; its MP3 %.2f s after the last write\n",
                    round + 1, static_cast<double>(bytes.size()) / 1e6, latency.back());
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::printf(
        "a %d s FLAC to its MP3: %.2f s after its last write (median), target <= 10 s;"
        " the watch ended with %d\n",
        seconds, bench::Median(latency), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
