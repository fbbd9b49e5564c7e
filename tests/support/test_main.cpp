// Test main: a QApplication on the offscreen platform (unless a display is asked
// for), a private runtime folder, and no chatter from the offscreen plugin.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/qt/application.h"
#include "support/support.h"

using namespace vk;

namespace {
QtMessageHandler previousHandler = nullptr;

void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains("This plugin does not support")) return;
    if (previousHandler) previousHandler(type, context, message);
}
}  // namespace

int main(int argc, char** argv) {
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A private runtime folder, removed again at the end: a test run leaves nothing in
    // the system's temporary folder.
    std::unique_ptr<TempDir> runtime;
    if (!getenv("XDG_RUNTIME_DIR")) {
        runtime = std::make_unique<TempDir>();
        chmod(runtime->Path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime->Path().c_str(), 1);
    }
    previousHandler = qInstallMessageHandler(QuietHandler);
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        Application app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (runtime) unsetenv("XDG_RUNTIME_DIR");
    return result;
}
