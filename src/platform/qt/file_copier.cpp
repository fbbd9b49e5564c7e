#include "platform/qt/file_copier.h"

#include <QObject>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/posix/error.h"
#include "platform/posix/file_link.h"

namespace vk {

// Lives on the UI thread; the copy's thread hands it the progress and the end as
// queued calls, which run when the UI thread processes messages.
class FileCopier::Impl : public QObject {
public:
    explicit Impl(FileCopier* owner) : owner_(owner) {}
    ~Impl() override {
        // Nothing of the copy may outlive the object its calls are queued for.
        Halt();
        Join();
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void Run(const std::string& source, const std::string& output, LinkMode mode) {
        if (running_) throw Error("Cannot perform this operation when process is running");
        Join();
        stop_ = false;
        SetPaused(false);
        interrupted_ = terminated_ = false;
        fallback_.clear();
        running_ = true;
        try {
            thread_ = std::thread([this, source, output, mode] { Copy(source, output, mode); });
        } catch (const std::system_error& e) {
            running_ = false;
            throw Error("System Error.  Code: " + std::to_string(e.code().value()) + ".\n" +
                        SystemErrorText(e.code().value()));
        }
    }

    void Stop(bool& by) {
        if (!running_) return;
        by = true;
        Halt();
    }

    void SetPaused(bool paused) {
        {
            const std::lock_guard<std::mutex> lock(pauseMutex_);
            paused_ = paused && running_;
        }
        pauseChanged_.notify_all();
    }
    bool Paused() const {
        const std::lock_guard<std::mutex> lock(pauseMutex_);
        return paused_;
    }

    bool running_ = false;
    bool interrupted_ = false;
    bool terminated_ = false;
    std::string fallback_;

private:
    // A stop also ends a pause: the copy ends before its next piece.
    void Halt() {
        {
            const std::lock_guard<std::mutex> lock(pauseMutex_);
            stop_ = true;
            paused_ = false;
        }
        pauseChanged_.notify_all();
    }

    // On the copy's thread, before each piece: waits out a pause.
    bool Stopped() {
        std::unique_lock<std::mutex> lock(pauseMutex_);
        pauseChanged_.wait(lock, [this] { return !paused_ || stop_.load(); });
        return stop_.load();
    }

    // On the copy's thread.
    void Copy(const std::string& source, const std::string& output, LinkMode mode) {
        std::string error;
        int shown = -1;
        const PlaceEnd placed = PlaceFileWhole(
            source, output, mode, &error, [this] { return Stopped(); },
            [this, &shown](int64_t done, int64_t size) {
                const int percent =
                    size > 0 ? static_cast<int>(std::min<int64_t>(100, done * 100 / size)) : 100;
                if (percent == shown) return;
                shown = percent;
                QMetaObject::invokeMethod(
                    this, [this, percent] { Progress(percent); }, Qt::QueuedConnection);
            });
        QMetaObject::invokeMethod(
            this,
            [this, end = placed.end, error, fallback = placed.fallback] {
                fallback_ = fallback;
                Finish(end, error);
            },
            Qt::QueuedConnection);
    }

    void Progress(int percent) {
        if (running_ && owner_->OnProgress) owner_->OnProgress(percent);
    }

    void Finish(CopyEnd end, const std::string& error) {
        Join();
        running_ = false;
        SetPaused(false);
        if (owner_->OnEnd)
            owner_->OnEnd(end == CopyEnd::Copied, end == CopyEnd::Failed ? error : std::string());
    }

    void Join() {
        if (thread_.joinable()) thread_.join();
    }

    FileCopier* owner_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex pauseMutex_;
    std::condition_variable pauseChanged_;
    bool paused_ = false;  // guarded by pauseMutex_
};

FileCopier::FileCopier() : impl_(std::make_unique<Impl>(this)) {}
FileCopier::~FileCopier() = default;

void FileCopier::Run(const std::string& source, const std::string& output, LinkMode mode) {
    impl_->Run(source, output, mode);
}
void FileCopier::Interrupt() { impl_->Stop(impl_->interrupted_); }
void FileCopier::Terminate() { impl_->Stop(impl_->terminated_); }
void FileCopier::Pause() { impl_->SetPaused(true); }
void FileCopier::Resume() { impl_->SetPaused(false); }
bool FileCopier::Paused() const { return impl_->Paused(); }
bool FileCopier::Running() const { return impl_->running_; }
bool FileCopier::EndedByInterrupt() const { return impl_->interrupted_; }
bool FileCopier::EndedByTerminate() const { return impl_->terminated_; }
const std::string& FileCopier::LinkFallback() const { return impl_->fallback_; }

}  // namespace vk
