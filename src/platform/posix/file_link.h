// Files the batch copies rather than converts can be put at their outputs as links:
// a clone of the data where the file system shares blocks between files (XFS with
// reflink, Btrfs), or a hard link where source and output share a file system.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/posix/whole_file.h"

namespace vk {

// How a copied file is put at its output.
enum class LinkMode { Copy, Reflink, Hard };

// How placing a file ended; `fallback` says why the link asked for could not be made
// when the bytes were copied instead (empty otherwise).
struct PlaceEnd {
    CopyEnd end = CopyEnd::Failed;
    std::string fallback;
};

// Puts `source` at `output` as `mode` asks. The output appears only whole, by a rename
// over what was there: an output that is a link of some file is replaced, never written
// into. Where the link cannot be made the bytes are copied (CopyFileWhole), and the end
// says why. On failure `error` says why and the output is as it was.
PlaceEnd PlaceFileWhole(const std::string& source, const std::string& output, LinkMode mode,
                        std::string* error, const std::function<bool()>& stopped,
                        const std::function<void(int64_t done, int64_t size)>& progress = {});

// Before a file is changed in place: a file that has other names (hard links) gets a
// copy of its own under this name, so that the change never reaches the others. True
// when there is nothing to do; false, with the reason, when it cannot be done.
bool SeparateLinks(const std::string& path, std::string* error);

// Whether `other` is a regular file (no symbolic link) that is another name of the file
// at `path`: the same device and inode through a different folder entry.
bool OtherNameOf(const std::string& other, const std::string& path);

}  // namespace vk
