#include "platform/qt/console_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/eventfd.h>

#include <QObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/posix/command_line.h"
#include "platform/posix/error.h"
#include "platform/posix/process_lookup.h"
#include "platform/posix/process_spawn.h"
#include "platform/qt/application.h"

namespace vk {

namespace {
constexpr size_t kPieceSize = 1024;
// Time a tool gets after SIGTERM (to finish or remove its output) before SIGKILL.
constexpr auto kTerminateGrace = std::chrono::milliseconds(300);
// After SIGKILL, how long the output may stay open (held by a process that left
// the group) before the reader gives up on it.
constexpr auto kOrphanedOutputWait = std::chrono::milliseconds(1000);
// Output interpreted per wake-up before the event loop gets its turn again, so a
// flood of output keeps the window responsive.
constexpr size_t kBytesPerTurn = 64 * 1024;

// The error raised when a run cannot start.
std::string StartErrorText(int code) {
    return "System Error.  Code: " + std::to_string(code) + ".\n" + SystemErrorText(code);
}

void Poke(int fd) {
    char byte = 0;
    ssize_t ignored = ::write(fd, &byte, 1);
    (void)ignored;
}
}  // namespace

// Lives on the UI thread. The run's threads wake it through an event counter that the
// UI thread's event loop watches: nothing but a system call crosses between threads
// outside the lock.
class ConsoleProcess::Impl : public QObject {
public:
    explicit Impl(ConsoleProcess* owner)
        : owner_(owner), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Impl() override {
        Abandon();
        notifier_.reset();
        CloseFd(wakeFd_);
    }

    void Run();
    void Terminate();
    void Interrupt();
    void Pause();
    void Resume();
    int WriteInput(const std::string& bytes);
    void Close(std::chrono::milliseconds grace);
    int EndSignal() {
        std::lock_guard<std::mutex> lock(mutex_);
        return endSignal_;
    }

    bool running_ = false;
    int64_t pid_ = 0;
    bool endedByTerminate_ = false;
    bool endedByInterrupt_ = false;
    bool paused_ = false;

private:
    void WatchWakeUps();
    void Signal();
    void ReadOutput();
    void WatchProcess();
    void KillAfterGrace();
    void PostWake();  // with mutex_ held
    void WakeAgain();
    void Dispatch();
    bool Interpret();
    void FeedPiece(const char* data, size_t size);
    void FinishRun();
    void Abandon();
    void CloseRunFds();

    ConsoleProcess* owner_;
    int wakeFd_;
    std::unique_ptr<QSocketNotifier> notifier_;

    // UI thread only.
    ConsoleLine line_;
    std::string pending_;  // taken from the queue, not yet interpreted
    size_t pendingPos_ = 0;
    bool dispatching_ = false;
    bool readerHandled_ = false;
    bool watcherHandled_ = false;
    int outFd_ = -1;       // output pipe, read end
    int inFd_ = -1;        // child's stdin, write end: kept open, written only with OpenInput
    int stopReadFd_ = -1;  // tells the reader to give up
    int stopWriteFd_ = -1;
    std::thread reader_;
    std::thread watcher_;
    std::thread killer_;

    // Shared with the run's threads, guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string queue_;
    bool readerDone_ = false;
    bool watcherDone_ = false;
    bool wakePosted_ = false;
    bool abandoned_ = false;
    uint32_t exitCode_ = 0;
    int endSignal_ = 0;  // the signal that ended the child, 0 when it exited
};

void ConsoleProcess::Impl::Run() {
    if (running_) throw Error("Cannot perform this operation when process is running");
    if (wakeFd_ < 0) throw Error(StartErrorText(EMFILE));
    WatchWakeUps();
    line_.Reset();

    std::vector<std::string> args = SplitCommandLine(owner_->CommandLine);
    // exec would see an empty name, or a name cut at a NUL byte, as these errors.
    if (args.empty() || args[0].empty()) throw Error(StartErrorText(ENOENT));
    for (const auto& a : args) {
        if (a.find('\0') != std::string::npos) throw Error(StartErrorText(EINVAL));
    }
    int outPipe[2] = {-1, -1}, inPipe[2] = {-1, -1}, stopPipe[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* p : {outPipe, inPipe, stopPipe}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
    };
    // A socket, so that writing to a child that has gone fails without SIGPIPE.
    const bool inputMade = owner_->OpenInput
                               ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inPipe) == 0
                               : pipe2(inPipe, O_CLOEXEC) == 0;
    if (pipe2(outPipe, O_CLOEXEC) != 0 || !inputMade || pipe2(stopPipe, O_CLOEXEC) != 0) {
        int code = errno;
        closeAll();
        throw Error(StartErrorText(code));
    }
    // The program's environment, and the mark that tells other copies of the program
    // that this tool is ours. Its output and errors share one pipe; its input is a
    // pipe that is never written.
    SpawnOptions options;
    options.stdinFd = inPipe[0];
    options.stdoutFd = outPipe[1];
    options.stderrFd = outPipe[1];
    options.newGroup = true;
    pid_t child = SpawnProcess(args, EnvironmentWith(InstanceVariable()), options);
    CloseFd(outPipe[1]);
    CloseFd(inPipe[0]);
    if (child < 0) {
        closeAll();
        throw Error(StartErrorText(-child));
    }

    pid_ = child;
    outFd_ = outPipe[0];
    inFd_ = inPipe[1];
    stopReadFd_ = stopPipe[0];
    stopWriteFd_ = stopPipe[1];
    pending_.clear();
    pendingPos_ = 0;
    readerHandled_ = false;
    watcherHandled_ = false;
    endedByTerminate_ = false;
    endedByInterrupt_ = false;
    paused_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.clear();
        readerDone_ = false;
        watcherDone_ = false;
        wakePosted_ = false;
        abandoned_ = false;
        exitCode_ = 0;
        endSignal_ = 0;
    }
    running_ = true;
    try {
        watcher_ = std::thread(&Impl::WatchProcess, this);
        reader_ = std::thread(&Impl::ReadOutput, this);
    } catch (const std::system_error& e) {
        Abandon();
        throw Error(StartErrorText(e.code().value()));
    }
}

void ConsoleProcess::Impl::Terminate() {
    if (!running_) throw Error("Process is not running");
    endedByTerminate_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (readerDone_ && watcherDone_) return;  // the end is already on its way
    }
    killpg(static_cast<pid_t>(pid_), SIGTERM);
    Resume();  // a stopped group takes the signal only once it goes on
    if (!killer_.joinable()) killer_ = std::thread(&Impl::KillAfterGrace, this);
}

void ConsoleProcess::Impl::Interrupt() {
    if (!running_) return;
    {
        // A run whose process has ended already is not interrupted by this: it ended
        // the way it ended.
        std::lock_guard<std::mutex> lock(mutex_);
        if (watcherDone_) return;
    }
    if (killpg(static_cast<pid_t>(pid_), SIGINT) == 0) endedByInterrupt_ = true;
    Resume();
}

void ConsoleProcess::Impl::Pause() {
    if (!running_ || paused_) return;
    {
        // A process that has ended stays ended; a group whose tool has gone holds
        // nothing of this run that could be stopped.
        std::lock_guard<std::mutex> lock(mutex_);
        if (watcherDone_) return;
    }
    if (killpg(static_cast<pid_t>(pid_), SIGSTOP) == 0) paused_ = true;
}

void ConsoleProcess::Impl::Resume() {
    if (!paused_) return;
    paused_ = false;
    // While the run is not over the group id is still the child's (see KillAfterGrace).
    if (running_) killpg(static_cast<pid_t>(pid_), SIGCONT);
}

int ConsoleProcess::Impl::WriteInput(const std::string& bytes) {
    if (!running_ || inFd_ < 0) return EPIPE;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(inFd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<size_t>(n);
    }
    return 0;
}

void ConsoleProcess::Impl::Close(std::chrono::milliseconds grace) {
    if (!running_) return;
    CloseFd(inFd_);
    Resume();  // a stopped child would never see its input end
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, grace, [this] { return readerDone_ && watcherDone_; });
    }
    Abandon();
}

void ConsoleProcess::Impl::ReadOutput() {
    char buffer[kPieceSize];
    for (;;) {
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {stopReadFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        if (fds[0].revents == 0) continue;
        ssize_t n = ::read(outFd_, buffer, sizeof buffer);
        if (n > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.append(buffer, static_cast<size_t>(n));
            PostWake();
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;  // every writer has closed the pipe
    }
    std::lock_guard<std::mutex> lock(mutex_);
    readerDone_ = true;
    changed_.notify_all();
    PostWake();
}

void ConsoleProcess::Impl::WatchProcess() {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(static_cast<pid_t>(pid_), &status, 0);
    } while (r < 0 && errno == EINTR);
    uint32_t code = 0;
    int signal = 0;
    if (r > 0) {
        if (WIFEXITED(status)) {
            code = static_cast<uint32_t>(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            signal = WTERMSIG(status);
            code = 128u + static_cast<uint32_t>(signal);
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    exitCode_ = code;
    endSignal_ = signal;
    watcherDone_ = true;
    changed_.notify_all();
    PostWake();
}

// Started by Terminate: the group had SIGTERM; whatever still runs after the grace
// gets SIGKILL, so that a tool or a child of it that ignores SIGTERM cannot keep the
// run alive.
void ConsoleProcess::Impl::KillAfterGrace() {
    std::unique_lock<std::mutex> lock(mutex_);
    auto over = [this] { return (readerDone_ && watcherDone_) || abandoned_; };
    if (changed_.wait_for(lock, kTerminateGrace, over)) return;
    // While the run is not over the group id cannot have been reused: the child is
    // not yet reaped, or a member of its group still holds the output open.
    killpg(static_cast<pid_t>(pid_), SIGKILL);
    auto readerOver = [this] { return readerDone_ || abandoned_; };
    if (changed_.wait_for(lock, kOrphanedOutputWait, readerOver)) return;
    // A process that left the group still holds the output: end the run without it.
    Poke(stopWriteFd_);
}

// Made on the UI thread, the first time a run starts there.
void ConsoleProcess::Impl::WatchWakeUps() {
    if (notifier_) return;
    notifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        uint64_t count = 0;
        ssize_t ignored = ::read(wakeFd_, &count, sizeof count);
        (void)ignored;
        Guard([this] { Dispatch(); });
    });
}

void ConsoleProcess::Impl::Signal() {
    const uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    (void)ignored;
}

void ConsoleProcess::Impl::PostWake() {
    if (wakePosted_ || abandoned_) return;
    wakePosted_ = true;
    Signal();
}

void ConsoleProcess::Impl::WakeAgain() {
    std::lock_guard<std::mutex> lock(mutex_);
    wakePosted_ = true;
    Signal();
}

void ConsoleProcess::Impl::Dispatch() {
    // A handler that processes messages must not interpret later output before the
    // piece it is handling is done: the outer dispatch carries on with it.
    if (!running_ || dispatching_) return;
    dispatching_ = true;
    bool ended = false;
    try {
        ended = Interpret();
    } catch (...) {
        // A failing OnRead goes to the error boundary; the rest and the end still follow.
        dispatching_ = false;
        WakeAgain();
        throw;
    }
    dispatching_ = false;
    if (!ended) return;
    FinishRun();
    uint32_t exitCode = exitCode_;
    // The runner is idle now: the handler may start the next run.
    if (owner_->OnTerminate) owner_->OnTerminate(exitCode);
}

// One piece through the console line. A failing OnRead does not cut the piece short:
// the piece's other lines are still raised, then the first failure goes on.
void ConsoleProcess::Impl::FeedPiece(const char* data, size_t size) {
    if (owner_->OnOutput) {
        owner_->OnOutput(data, size);
        return;
    }
    std::exception_ptr failure;
    line_.Feed(data, size, [&](const std::string& line, bool startsOnNewLine) {
        if (!owner_->OnRead) return;
        try {
            owner_->OnRead(line, startsOnNewLine);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

// Interprets queued output; true when both finishes have been handled.
bool ConsoleProcess::Impl::Interpret() {
    size_t budget = kBytesPerTurn;
    for (;;) {
        while (pendingPos_ < pending_.size()) {
            if (budget == 0) {
                WakeAgain();
                return false;
            }
            size_t at = pendingPos_;
            size_t n = std::min(kPieceSize, pending_.size() - at);
            pendingPos_ += n;
            budget -= std::min(budget, n);
            FeedPiece(pending_.data() + at, n);
        }
        pending_.clear();
        pendingPos_ = 0;
        bool readerDone, watcherDone;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.swap(queue_);
            readerDone = readerDone_;
            watcherDone = watcherDone_;
            if (pending_.empty()) wakePosted_ = false;  // the next output posts again
        }
        if (!pending_.empty()) continue;
        // Every byte the reader queued before its finish has been interpreted.
        if (readerDone && !readerHandled_) {
            readerHandled_ = true;
            if (!owner_->OnOutput)
                line_.Flush(owner_->OnRead);  // the piece is done: a failure costs nothing more
        }
        if (watcherDone) watcherHandled_ = true;
        return readerHandled_ && watcherHandled_;
    }
}

void ConsoleProcess::Impl::FinishRun() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;  // releases the killer; nothing more is posted for this run
        changed_.notify_all();
    }
    if (reader_.joinable()) reader_.join();
    if (watcher_.joinable()) watcher_.join();
    if (killer_.joinable()) killer_.join();
    CloseRunFds();
    running_ = false;
    paused_ = false;
}

// Ends a run without events: kills the group and joins the threads.
void ConsoleProcess::Impl::Abandon() {
    if (!running_) return;
    bool processGone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        processGone = readerDone_ && watcherDone_;
        changed_.notify_all();
    }
    if (!processGone) killpg(static_cast<pid_t>(pid_), SIGKILL);
    // SIGKILL ends stopped processes too; a member that left the group and was stopped
    // with it goes on and meets the end of its output.
    if (paused_ && !processGone) killpg(static_cast<pid_t>(pid_), SIGCONT);
    paused_ = false;
    Poke(stopWriteFd_);  // the reader stops even if someone outside holds the pipe
    if (reader_.joinable()) reader_.join();
    if (watcher_.joinable()) watcher_.join();
    if (killer_.joinable()) killer_.join();
    CloseRunFds();
    running_ = false;
}

void ConsoleProcess::Impl::CloseRunFds() {
    CloseFd(outFd_);
    CloseFd(inFd_);
    CloseFd(stopReadFd_);
    CloseFd(stopWriteFd_);
}

ConsoleProcess::ConsoleProcess() : impl_(std::make_unique<Impl>(this)) {}

ConsoleProcess::~ConsoleProcess() = default;

void ConsoleProcess::Run() { impl_->Run(); }

void ConsoleProcess::Terminate() { impl_->Terminate(); }

void ConsoleProcess::Interrupt() { impl_->Interrupt(); }

void ConsoleProcess::Pause() { impl_->Pause(); }

void ConsoleProcess::Resume() { impl_->Resume(); }

bool ConsoleProcess::Paused() const { return impl_->paused_; }

int ConsoleProcess::WriteInput(const std::string& bytes) { return impl_->WriteInput(bytes); }

void ConsoleProcess::Close(std::chrono::milliseconds grace) { impl_->Close(grace); }

bool ConsoleProcess::Running() const { return impl_->running_; }

int64_t ConsoleProcess::ProcessId() const { return impl_->pid_; }

bool ConsoleProcess::EndedByTerminate() const { return impl_->endedByTerminate_; }

bool ConsoleProcess::EndedByInterrupt() const { return impl_->endedByInterrupt_; }

int ConsoleProcess::EndSignal() const { return impl_->EndSignal(); }

}  // namespace vk
