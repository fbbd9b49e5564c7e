/*
 * Computes how long a watch may sleep before its next look, and words the message for too low an
 * inotify limit.
 */
#include "library/watch_rules.h"

#include <algorithm>

#include "platform/posix/strutil.h"

namespace vk {

void WatchSchedule::Changed(int64_t nowMs) {
    pending_ = true;
    lastChangeMs_ = nowMs;
}

int WatchSchedule::WaitMs(int64_t nowMs, int turnMs) const {
    if (!pending_) return turnMs;
    // With a settle time of 2000, a change at 10000 leaves 1500 at 10500; an overdue look gives 0,
    // not a negative wait.
    const int64_t left = lastChangeMs_ + settleMs_ - nowMs;
    return static_cast<int>(std::clamp<int64_t>(left, 0, turnMs));
}

std::string WatchLimitProblem(int64_t folders, std::optional<int64_t> limit) {
    if (!limit || folders <= *limit) return "";
    // Room for the library to grow, and for the watches other programs hold.
    int64_t suggested = 524288;
    while (suggested < folders * 2) suggested *= 2;
    // For 300000 folders the suggestion doubles once, to 1048576.
    return "--watch needs one inotify watch per folder: the library has " + IntToStr(folders) +
           " folders, but fs.inotify.max_user_watches is " + IntToStr(*limit) +
           "; raise it (as root: sysctl fs.inotify.max_user_watches=" + IntToStr(suggested) +
           ", and in /etc/sysctl.d/ to keep it)";
}

}  // namespace vk
