// When a watch of the library looks again, and what it says about its limits. A
// change is taken once the library has been quiet for the settle time: a burst of
// changes (a whole album copied in) is one run, and a file still being written is
// not taken half.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vk {

class WatchSchedule {
public:
    explicit WatchSchedule(int64_t settleMs) : settleMs_(settleMs) {}
    // A change was seen at `nowMs` (a monotonic clock).
    void Changed(int64_t nowMs);
    // A run left files that were still changing: look again a settle time later.
    void Deferred(int64_t nowMs) { Changed(nowMs); }
    // A look is due: something changed, and nothing since the settle time.
    bool Due(int64_t nowMs) const { return pending_ && nowMs - lastChangeMs_ >= settleMs_; }
    void Looked() { pending_ = false; }
    // How long to wait for changes before the next turn: until a look is due, at most
    // `turnMs`.
    int WaitMs(int64_t nowMs, int turnMs) const;

private:
    int64_t settleMs_;
    bool pending_ = false;
    int64_t lastChangeMs_ = 0;
};

// Why `folders` folders cannot all be watched with the user's limit of watches; empty
// when they can or the limit is not known.
std::string WatchLimitProblem(int64_t folders, std::optional<int64_t> limit);

}  // namespace vk
