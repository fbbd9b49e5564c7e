// fakeplayer: a stand-in player for preview and shutdown tests, installed in a test's
// tools folder as dmplayer.exe (or under any other tool's name).
//
//   fakeplayer [ARG]... FILE
//
// Appends "start ARG... FILE" (the arguments joined by one blank) to the file named by
// $FAKEPLAYER_RECORD, prints an identify line and a status line as the player does,
// and "plays" for a while: the time in milliseconds given by FILE's first line when it
// reads "ms=N", else $FAKEPLAYER_MS, else 200. Then it appends "end FILE" and exits 0.
// Without $FAKEPLAYER_MS a FILE that cannot be opened ends at once with exit 0, as the
// player does; with it, the tool runs that long all the same (an encoder's output file
// does not exist yet).
// SIGTERM appends "term FILE" and, when $FAKEPLAYER_WATCH names a path, a line
// "watch exists" or "watch missing" telling whether that path exists at that moment;
// then the tool exits with 1. Each line is appended in one write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace {
const char* recordPath = nullptr;
const char* watchPath = nullptr;
std::string termLine;  // built before the handler is installed

void Append(const std::string& line) {
    if (!recordPath) return;
    int fd = open(recordPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

// Async-signal-safe: open, write, close, stat and _exit only.
void OnSigterm(int) {
    if (recordPath) {
        int fd = open(recordPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ssize_t ignored = write(fd, termLine.data(), termLine.size());
            if (watchPath) {
                struct stat st;
                const char* text = stat(watchPath, &st) == 0 ? "watch exists\n" : "watch missing\n";
                ignored = write(fd, text, strlen(text));
            }
            (void)ignored;
            close(fd);
        }
    }
    _exit(1);
}

void Print(const std::string& text) {
    ssize_t ignored = write(1, text.data(), text.size());
    (void)ignored;
}

void SleepMs(long ms) {
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
}  // namespace

int main(int argc, char** argv) {
    recordPath = getenv("FAKEPLAYER_RECORD");
    watchPath = getenv("FAKEPLAYER_WATCH");
    const std::string file = argc > 1 ? argv[argc - 1] : "";
    termLine = "term " + file + "\n";
    struct sigaction action {};
    action.sa_handler = OnSigterm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);

    std::string line = "start";
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    Append(line + "\n");

    const char* env = getenv("FAKEPLAYER_MS");
    long ms = env ? atol(env) : 200;
    std::ifstream in(file, std::ios::binary);
    if (in) {
        std::string first;
        if (std::getline(in, first) && first.rfind("ms=", 0) == 0) ms = atol(first.c_str() + 3);
    } else if (!env) {
        Print("Failed to open " + file + ".\n");
        return 0;
    }

    char text[160];
    snprintf(text, sizeof text, "ID_LENGTH=%.2f\n", ms / 1000.0);
    Print(text);
    snprintf(text, sizeof text, "A:   0.0 (00.0) of %.1f (%04.1f)  0.1%% \x1b[J\r", ms / 1000.0,
             ms / 1000.0);
    Print(text);
    SleepMs(ms);
    snprintf(text, sizeof text, "A:   %.1f (%04.1f) of %.1f (%04.1f)  0.2%% \x1b[J\r\n",
             ms / 1000.0, ms / 1000.0, ms / 1000.0, ms / 1000.0);
    Print(text);
    Append("end " + file + "\n");
    return 0;
}
