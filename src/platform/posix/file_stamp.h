// What "--existing update" compares: a file's size and change time, and the size its
// source had when an output was made, kept with the output itself (an extended
// attribute, "user.vk.source_size": it moves and is copied with the file, and needs no
// index that could fall out of step).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vk {

struct FileStamp {
    int64_t size = 0;
    int64_t mtimeNs = 0;  // last modification, nanoseconds since the epoch
    bool operator==(const FileStamp&) const = default;
};

// Nothing when the path names no file (links are followed).
std::optional<FileStamp> StampOf(const std::string& path);

// The source size recorded on an output; nothing when none was recorded, or the file
// system keeps no extended attributes.
std::optional<int64_t> SourceSizeMark(const std::string& output);
// Records the source size on an output; false when the file system cannot keep it (the
// update then goes by the times alone).
bool MarkSourceSize(const std::string& output, int64_t size);

}  // namespace vk
