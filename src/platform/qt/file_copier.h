// Copies one file at a time (PlaceFileWhole: a copy, or a link where asked) on a thread of its own,
// so that the window stays live while the bytes go; hands how far it is (OnProgress) and its end
// (OnEnd) to the UI thread. Events are raised only while the UI thread processes messages.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/posix/file_link.h"

namespace vk {

class FileCopier {
public:
    FileCopier();
    ~FileCopier();  // stops a copy that still runs and waits for it: nothing is left
    FileCopier(const FileCopier&) = delete;
    FileCopier& operator=(const FileCopier&) = delete;

    // Raises "Cannot perform this operation when process is running" while running,
    // and "System Error.  Code: %d.\n<reason>" when the copy cannot start.
    void Run(const std::string& source, const std::string& output, LinkMode mode = LinkMode::Copy);
    // Stops the copy before its next piece, leaving the output as it was; no-op when
    // idle. Interrupt is the user's Skip, Terminate the batch's stop.
    void Interrupt();
    void Terminate();
    // Holds the copy before its next piece until Resume (or a stop); no-op when idle.
    void Pause();
    void Resume();
    bool Paused() const;

    bool Running() const;
    bool EndedByInterrupt() const;
    bool EndedByTerminate() const;
    // Why the last run copied the bytes where a link was asked for; empty when the link
    // was made, or none was asked for. Read it in OnEnd.
    const std::string& LinkFallback() const;

    // Percent of the source's bytes copied, at most once for each whole percent.
    std::function<void(int percent)> OnProgress;
    // Whether the whole file was put at the output; why not, unless it was stopped.
    std::function<void(bool copied, const std::string& error)> OnEnd;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vk
