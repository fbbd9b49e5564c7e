#include "platform/posix/library_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/posix/strutil.h"

namespace vk {

int RenamePath(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

namespace {
constexpr int64_t kEdge = 64 * 1024;

// Reads `count` bytes at `offset` into `into`; false on a short or failed read.
bool ReadAt(int fd, int64_t offset, size_t count, std::string& into) {
    into.resize(count);
    size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(fd, into.data() + done, count - done, static_cast<off_t>(offset) + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

std::optional<ContentId> ContentIdOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st;
    std::optional<ContentId> id;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const int64_t size = st.st_size;
        std::string bytes;
        bool read = false;
        if (size <= 2 * kEdge) {
            read = ReadAt(fd, 0, static_cast<size_t>(size), bytes);
        } else {
            std::string tail;
            read = ReadAt(fd, 0, kEdge, bytes) && ReadAt(fd, size - kEdge, kEdge, tail);
            bytes += tail;
        }
        if (read) id = ContentId{size, XXH3_64bits(bytes.data(), bytes.size())};
    }
    ::close(fd);
    return id;
}

std::string ReadMountTable() {
    const int fd = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

std::string ResolvedPath(const std::string& path) {
    std::string existing = path;
    std::string rest;
    for (;;) {
        char resolved[PATH_MAX];
        if (::realpath(existing.c_str(), resolved)) {
            std::string result = resolved;
            if (!rest.empty()) result = IncludeTrailingSlash(result) + rest;
            return result;
        }
        while (existing.size() > 1 && existing.back() == '/') existing.pop_back();
        const size_t slash = existing.rfind('/');
        if (slash == std::string::npos || existing.size() <= 1) return path;
        const std::string last = existing.substr(slash + 1);
        rest = rest.empty() ? last : last + "/" + rest;
        existing.resize(slash == 0 ? 1 : slash);
    }
}

int64_t WallClockNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::optional<int64_t> MaxUserWatches() {
    const int fd = ::open("/proc/sys/fs/inotify/max_user_watches", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[32];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    text[n] = '\0';
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || value <= 0) return std::nullopt;
    return value;
}

}  // namespace vk
