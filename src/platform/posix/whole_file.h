// A file that appears under its name only whole. It is written as an unnamed file in
// its folder (O_TMPFILE), which gets the name once it is complete; a writer killed
// outright leaves nothing behind. On file systems without unnamed files a hidden
// ".vk-<pid>-XXXXXX.<ext>" file in the folder takes its place; the next writer in that
// folder removes those whose writer is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vk {

class WholeFile {
public:
    WholeFile() = default;
    ~WholeFile();  // discards what was not committed
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Opens the file to write for `path`; also removes the hidden files that killed
    // writers left in its folder. False, with the reason in `error`, when it cannot.
    bool Create(const std::string& path, std::string* error);
    // The file being written, open for reading and writing; -1 when none.
    int Fd() const { return fd_; }
    // The hidden file's name; empty for an unnamed file (or none).
    const std::string& HiddenPath() const { return hidden_; }
    int64_t Size() const;
    // Puts the written file at the path, replacing what was there.
    bool Commit(std::string* error);
    void Discard();

private:
    std::string path_;
    std::string hidden_;
    int fd_ = -1;
};

// Removes the hidden files that writers killed outright left in `folder`, as the next
// writer there would: after a tool that died before it put its output in place.
void RemoveStaleWrites(const std::string& folder);

// A name for a hidden file in `folder` (no slash at its end) as the writers give theirs,
// ".vk-<pid>-XXXXXX": the next writer there removes it should this process die first.
// It may be taken already.
std::string HiddenNameIn(const std::string& folder);

// How a copy ended.
enum class CopyEnd { Copied, Failed, Stopped };

// Copies the bytes of `source` into `into`, a piece at a time. `stopped` is asked
// before each piece; `progress` hears the bytes copied so far and the source's size
// after each. On failure `error` says why; the caller discards `into`.
CopyEnd CopyBytes(const std::string& source, WholeFile& into, std::string* error,
                  const std::function<bool()>& stopped,
                  const std::function<void(int64_t done, int64_t size)>& progress = {});

// A whole copy of `source` at `output`: it appears only complete, replacing what was
// there; a stop or a failure leaves the output as it was and nothing beside it.
CopyEnd CopyFileWhole(const std::string& source, const std::string& output, std::string* error,
                      const std::function<bool()>& stopped,
                      const std::function<void(int64_t done, int64_t size)>& progress = {});

}  // namespace vk
