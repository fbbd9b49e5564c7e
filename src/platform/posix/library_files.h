// What keeping a converted copy of a library needs of the file system: moving and
// removing files, telling a file by its content, and which file system a folder is on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vk {

// Renames `from` to `to`, replacing a file there; 0 when done, else the system's
// error number. Never copies: across file systems it fails with EXDEV.
int RenamePath(const std::string& from, const std::string& to);
// Removes a file (not a folder); 0 when done, else the system's error number.
int RemoveFile(const std::string& path);

// What tells a file by its content without reading it whole: its size and a hash of
// its first and last 64 KiB (all of it when it is shorter). A file renamed or moved
// keeps it. Nothing when the file cannot be read.
struct ContentId {
    int64_t size = 0;
    uint64_t hash = 0;
    bool operator==(const ContentId&) const = default;
};
std::optional<ContentId> ContentIdOf(const std::string& path);

// The mount table of this process (/proc/self/mounts) as text; empty when unreadable.
std::string ReadMountTable();
// The path with every link and "." or ".." resolved, as far as it exists: the part
// below the deepest existing folder is added as it is written.
std::string ResolvedPath(const std::string& path);

// The wall clock, in nanoseconds since the epoch (as file times are).
int64_t WallClockNs();

// inotify's per-user limit of watches (fs.inotify.max_user_watches); nothing when
// unknown.
std::optional<int64_t> MaxUserWatches();

}  // namespace vk
