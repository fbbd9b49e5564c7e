/*
 * Reads a file's size and modification time, and keeps a source size as decimal text in an
 * extended attribute of an output.
 */
#include "platform/posix/file_stamp.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <charconv>

namespace vk {

namespace {
constexpr const char* kSourceSize = "user.vk.source_size";
}

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<int64_t> SourceSizeMark(const std::string& output) {
    // Any int64_t fits, at 20 characters at the most; a longer value makes getxattr fail and
    // counts as no record.
    char text[32];
    const ssize_t n = getxattr(output.c_str(), kSourceSize, text, sizeof text);
    if (n <= 0) return std::nullopt;
    int64_t size = 0;
    const auto [end, ec] = std::from_chars(text, text + n, size);
    // The whole value must be one number: "12x" is refused.
    if (ec != std::errc() || end != text + n || size < 0) return std::nullopt;
    return size;
}

bool MarkSourceSize(const std::string& output, int64_t size) {
    const std::string text = std::to_string(size);
    return setxattr(output.c_str(), kSourceSize, text.data(), text.size(), 0) == 0;
}

}  // namespace vk
