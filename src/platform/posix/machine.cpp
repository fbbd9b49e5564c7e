/*
 * Small stateless wrappers over system calls; none reports a failure to its caller, which gets a
 * fallback value or silence instead.
 */
#include "platform/posix/machine.h"

#include <string.h>

#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include <ctime>

namespace vk {

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The fraction is cut, not rounded: 2 s and 345999999 ns give 2345.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

int TerminalWidth(int fd) {
    winsize size{};
    // The call can succeed with a width of 0, so that also falls through to 80.
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void WriteOut(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // A write may take only part: of 10 bytes with 4 taken, the next round sends 6 from offset
        // 4.
        done += static_cast<size_t>(n);
    }
}

std::string SignalName(int signal) {
    const char* name = ::strsignal(signal);
    return name ? name : "signal " + std::to_string(signal);
}

}  // namespace vk
