// The application object's handling of termination signals.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cerrno>
#include <csignal>

#include "platform/qt/application.h"

using namespace vk;

namespace {

// A signal lands between a failing call and the look at its errno: the handler leaves
// errno as it found it, also when its own write fails because its pipe is full (no
// message has been handled since the signals arrived).
TEST(TerminationSignals, TheHandlerLeavesErrnoAsItWas) {
    int handled = 0;
    OnTerminationSignals([&](int) { ++handled; });
    // More signals than the pipe to the message loop holds bytes: the later writes fail.
    for (int i = 0; i < 70000; ++i) std::raise(SIGHUP);
    for (const int before : {EDOM, EINTR, 0}) {
        errno = before;
        std::raise(SIGTERM);
        EXPECT_EQ(errno, before);
    }
    // The signals that fitted still reach the handler through the message loop.
    QElapsedTimer clock;
    clock.start();
    while (handled == 0 && clock.elapsed() < 5000) ProcessMessages();
    EXPECT_GT(handled, 0);
}

}  // namespace
