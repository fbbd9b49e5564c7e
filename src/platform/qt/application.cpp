#include "platform/qt/application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <csignal>

namespace vk {

namespace {
std::string appTitle;
MessageBoxHook messageBoxHook;
// Shows a modal box where there is a window; a program without one has none.
void (*modalMessageBox)(const std::string& title, const std::string& text) = nullptr;
}  // namespace

ConsoleApplication::ConsoleApplication(int& argc, char** argv)
    : app_(std::make_unique<QCoreApplication>(argc, argv)) {}

ConsoleApplication::~ConsoleApplication() = default;

void Application::RunWhenStarted(std::function<void()> call) {
    QTimer::singleShot(0, QCoreApplication::instance(), [call = std::move(call)] { Guard(call); });
}

void Application::SetTitle(const std::string& title) {
    // Not made the toolkit's application display name: the toolkit would append that
    // to the title of every window but the main one ("Varnalo Kesh - Varnalo Kesh
    // 1.3.1"), while each message box and dialog carries exactly the title it is given.
    appTitle = title;
}

std::string Application::Title() { return appTitle; }

namespace {
// A loop that calls ProcessMessages once per item (a folder add appends one row per
// call) would otherwise paint the window for every item, which costs far more than
// the item itself. Inside ProcessMessages, a window repaints at most once per
// interval; a repaint asked for sooner is held back and delivered when the
// interval ends, so the last state always reaches the screen.
class PaintThrottle : public QObject {
public:
    static constexpr int kIntervalMs = 40;
    bool active = false;

    PaintThrottle() {
        release_.setSingleShot(true);
        QObject::connect(&release_, &QTimer::timeout, this, &PaintThrottle::Release);
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (!active || event->type() != QEvent::UpdateRequest || !target->isWidgetType())
            return false;
        if (!sincePaint_.isValid() || sincePaint_.elapsed() >= kIntervalMs) {
            sincePaint_.start();
            return false;
        }
        for (const QPointer<QObject>& held : held_)
            if (held == target) return true;
        held_.emplace_back(target);
        if (!release_.isActive())
            release_.start(std::max(1, kIntervalMs - static_cast<int>(sincePaint_.elapsed())));
        return true;
    }

private:
    void Release() {
        std::vector<QPointer<QObject>> held;
        held.swap(held_);
        for (const QPointer<QObject>& target : held)
            if (target)
                // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the queue deletes it
                QCoreApplication::postEvent(target, new QEvent(QEvent::UpdateRequest),
                                            Qt::LowEventPriority);
    }

    QElapsedTimer sincePaint_;
    QTimer release_;
    std::vector<QPointer<QObject>> held_;
};

QPointer<PaintThrottle> paintThrottle;  // owned by the application object
}  // namespace

// Holds paints to one per interval while it lives; nests.
class ThrottledPaints {
public:
    ThrottledPaints() {
        if (!paintThrottle && QCoreApplication::instance()) {
            // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): its parent is set next
            paintThrottle = new PaintThrottle;
            paintThrottle->setParent(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(paintThrottle);
        }
        if (paintThrottle) {
            outer_ = paintThrottle->active;
            paintThrottle->active = true;
        }
    }
    ~ThrottledPaints() {
        if (paintThrottle) paintThrottle->active = outer_;
    }
    ThrottledPaints(const ThrottledPaints&) = delete;
    ThrottledPaints& operator=(const ThrottledPaints&) = delete;

private:
    bool outer_ = false;
};

void ProcessMessages() {
    ThrottledPaints throttled;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitWhile(const bool& flag, const std::function<void()>& eachTurn) {
    // A timer wakes the blocking wait at least every 100 ms; any other event
    // (the tool's output or end) wakes it at once.
    QTimer tick;
    tick.setInterval(100);
    tick.start();
    QElapsedTimer turn;
    bool firstTurn = true;
    // A tool's output moves the gauge many times a second; the window need not
    // repaint more often than the eye can follow.
    ThrottledPaints throttled;
    while (flag) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!flag) break;
        if (eachTurn && (firstTurn || turn.elapsed() >= 100)) {
            eachTurn();
            turn.start();
            firstTurn = false;
        }
    }
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void Guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
    } catch (...) {
        ShowErrorMessage("Unknown error");
    }
}

void ShowErrorMessage(const std::string& text) {
    try {
        ShowMessageBox(appTitle, text);
    } catch (...) {
        // An error while reporting an error has nowhere left to go.
    }
}

void ShowMessageBox(const std::string& title, const std::string& text) {
    if (messageBoxHook) {
        messageBoxHook(title, text);
        return;
    }
    if (modalMessageBox) {
        modalMessageBox(title, text);
        return;
    }
    ssize_t ignored = ::write(STDERR_FILENO, (text + "\n").data(), text.size() + 1);
    (void)ignored;
}

void SetModalMessageBox(void (*show)(const std::string& title, const std::string& text)) {
    modalMessageBox = show;
}

void SetMessageBoxHook(MessageBoxHook hook) { messageBoxHook = std::move(hook); }

namespace {
std::string executableFolderOverride;
}

void SetExecutableFolder(const std::string& folder) { executableFolderOverride = folder; }

std::string ExecutableFolder() {
    if (!executableFolderOverride.empty()) return executableFolderOverride;
    // The real path of the running program, bytes as they stand.
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    std::string exe =
        n > 0 ? std::string(buf, static_cast<size_t>(n))
              : QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    return exe.substr(0, exe.rfind('/') + 1);
}

namespace {
int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int signal) {
    // The interrupted code may be about to read errno: a full pipe must not change it.
    const int savedErrno = errno;
    const char c = static_cast<char>(signal);
    ssize_t ignored = ::write(signalPipe[1], &c, 1);
    (void)ignored;
    errno = savedErrno;
}
}  // namespace

void OnTerminationSignals(const std::function<void(int signal)>& handler) {
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the application object owns it
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [handler] {
        char numbers[16];
        ssize_t n;
        while ((n = ::read(signalPipe[0], numbers, sizeof numbers)) > 0)
            for (ssize_t i = 0; i < n; ++i) handler(static_cast<unsigned char>(numbers[i]));
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

namespace {
int stopPipe[2] = {-1, -1};
QPointer<QSocketNotifier> stopNotifier;

void OnStopSignal(int /*signal*/) {
    const int savedErrno = errno;
    const char c = 1;
    ssize_t ignored = ::write(stopPipe[1], &c, 1);
    (void)ignored;
    errno = savedErrno;
}

// A job-control shell of this session could let the program go on: its parent is in
// the same session, in another process group (the shell that started it).
bool ShellCanContinue() {
    const pid_t parent = getppid();
    return getsid(parent) == getsid(0) && getpgid(parent) != getpgrp();
}
}  // namespace

void OnTerminalStops(std::function<void()> stopping, std::function<void()> goingOn) {
    if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    delete stopNotifier;  // NOLINT(cppcoreguidelines-owning-memory): made here
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the application object owns it
    auto* notifier =
        new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    stopNotifier = notifier;
    QObject::connect(stopNotifier, &QSocketNotifier::activated,
                     [stopping = std::move(stopping), goingOn = std::move(goingOn)] {
                         char bytes[16];
                         bool asked = false;
                         while (::read(stopPipe[0], bytes, sizeof bytes) > 0) asked = true;
                         if (!asked || !ShellCanContinue()) return;
                         Guard(stopping);
                         // Stops here, every thread; returns once continued.
                         ::raise(SIGSTOP);
                         Guard(goingOn);
                     });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTSTP, &action, nullptr);
}

void EndTerminalStops() {
    ::signal(SIGTSTP, SIG_DFL);
    delete stopNotifier;  // NOLINT(cppcoreguidelines-owning-memory): made by OnTerminalStops
}

}  // namespace vk
