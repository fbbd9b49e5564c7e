#include "platform/posix/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/posix/error.h"

namespace vk {

namespace {
// Hidden files are named .vk-<pid>-XXXXXX[.ext], where <pid> is the process that
// writes them and XXXXXX six letters or digits.
constexpr const char* kHiddenPrefix = ".vk-";
constexpr size_t kRandomLength = 6;
// A stop is noticed and progress told after each piece.
constexpr size_t kPieceSize = size_t{8} << 20;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot + 1);
}

std::string HiddenStem() { return kHiddenPrefix + std::to_string(getpid()) + "-"; }

std::string RandomName(const std::string& ext) {
    static std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = HiddenStem();
    for (size_t i = 0; i < kRandomLength; ++i) name += digits[generator() % 36];
    return ext.empty() ? name : name + "." + ext;
}

// The writer of a hidden file; 0 when the name is not ours.
pid_t OwnerOfHidden(const std::string& name) {
    if (name.rfind(kHiddenPrefix, 0) != 0) return 0;
    const char* digits = name.c_str() + strlen(kHiddenPrefix);
    if (*digits < '1' || *digits > '9') return 0;
    char* end = nullptr;
    errno = 0;
    const long pid = strtol(digits, &end, 10);
    if (errno != 0 || pid <= 0 || pid > INT32_MAX || *end != '-') return 0;
    const char* random = end + 1;
    for (size_t i = 0; i < kRandomLength; ++i)
        if (!isalnum(static_cast<unsigned char>(random[i]))) return 0;
    const char after = random[kRandomLength];
    if (after != '\0' && after != '.') return 0;
    return static_cast<pid_t>(pid);
}

// Removes the hidden files that writers killed outright left in a folder. Only
// regular files of this user named as ours, whose writer is gone and whose lock nobody
// holds (a live writer holds it, also one whose process this system cannot see).
void SweepStale(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t pid = OwnerOfHidden(name);
        if (pid == 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
        const int fd =
            openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat named {};
        const bool stale = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                           opened.st_uid == getuid() &&
                           (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK);
        // The name must still be the file that was looked at.
        if (stale && fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            unlinkat(dirFd, name.c_str(), 0);
        close(fd);
    }
    closedir(dir);
}

// Tests force the hidden file that file systems without unnamed files need.
bool UnnamedFilesDisabled() {
    const char* value = getenv("VKTOOLS_NO_TMPFILE");
    return value && *value && std::string(value) != "0";
}

// Opens a source for reading: only a regular file, which ends (a pipe or a device
// may wait for ever). The type is checked before the open, which may itself wait or
// act on a device, and again on what was opened. -1 with `error` set when it cannot.
int OpenSource(const std::string& path, std::string* error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        *error = SystemErrorText(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? SystemErrorText(EISDIR) : "not a regular file";
        return -1;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = SystemErrorText(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "not a regular file";
        close(fd);
        return -1;
    }
    return fd;
}

// copy_file_range cannot copy between these files.
bool NoKernelCopy(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF;
}

// Copies what one read gives through `buffer`: the read's count, -1 with errno for a
// failed read. A failed write sets `problem`.
ssize_t CopyRead(int in, int out, std::vector<char>& buffer, std::string& problem) {
    buffer.resize(size_t{1} << 20);
    const ssize_t n = read(in, buffer.data(), buffer.size());
    for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            problem = w < 0 ? SystemErrorText(errno) : "nothing was written";
            break;
        }
        done += w;
    }
    return n;
}

// One piece of the copy: the bytes copied (0 at the end), or -1 with `problem` set.
ssize_t CopyPiece(int in, int out, bool& plain, std::vector<char>& buffer, std::string& problem) {
    for (;;) {
        if (!plain) {
            const ssize_t n = copy_file_range(in, nullptr, out, nullptr, kPieceSize, 0);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (!NoKernelCopy(errno)) {
                problem = SystemErrorText(errno);
                return -1;
            }
            plain = true;
        }
        size_t got = 0;
        while (got < kPieceSize) {
            const ssize_t n = CopyRead(in, out, buffer, problem);
            if (!problem.empty()) return -1;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                problem = SystemErrorText(errno);
                return -1;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(got);
    }
}
}  // namespace

void RemoveStaleWrites(const std::string& folder) { SweepStale(folder); }

std::string HiddenNameIn(const std::string& folder) { return folder + "/" + RandomName(""); }

WholeFile::~WholeFile() { Discard(); }

bool WholeFile::Create(const std::string& path, std::string* error) {
    Discard();
    path_ = path;
    const std::string folder = FolderOf(path);
    SweepStale(folder);
    if (!UnnamedFilesDisabled() && access("/proc/self/fd", X_OK) == 0) {
        fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            // Held until the end, also through the short-lived name given at commit.
            flock(fd_, LOCK_EX | LOCK_NB);
            return true;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            *error =
                "cannot write into the output folder " + folder + ": " + SystemErrorText(errno);
            return false;
        }
    }
    const std::string ext = ExtensionOf(path);
    std::string pattern = folder + "/" + HiddenStem() + std::string(kRandomLength, 'X');
    if (!ext.empty()) pattern += "." + ext;
    const int suffix = ext.empty() ? 0 : static_cast<int>(ext.size()) + 1;
    fd_ = mkostemps(pattern.data(), suffix, O_CLOEXEC);
    if (fd_ < 0) {
        *error = "cannot write into the output folder " + folder + ": " + SystemErrorText(errno);
        return false;
    }
    // Tells a sweep that the file is being written, whoever looks.
    flock(fd_, LOCK_EX | LOCK_NB);
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    hidden_ = pattern;
    return true;
}

int64_t WholeFile::Size() const {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

bool WholeFile::Commit(std::string* error) {
    if (fd_ < 0) {
        *error = "nothing was written";
        return false;
    }
    // Only a file that replaces another must be on disk before the rename: a crash then
    // leaves the old file or the new one whole. A new name risks nothing of the user's,
    // and a batch of short songs would spend a good part of its time waiting for the disk.
    struct stat existing {};
    if (lstat(path_.c_str(), &existing) == 0) fsync(fd_);
    if (!hidden_.empty()) {
        if (rename(hidden_.c_str(), path_.c_str()) != 0) {
            *error = "cannot write " + path_ + ": " + SystemErrorText(errno);
            Discard();
            return false;
        }
        hidden_.clear();
        Discard();
        return true;
    }
    // Give the unnamed file a hidden name, then move it over the output in one step.
    const std::string folder = FolderOf(path_);
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder + "/" + RandomName(ExtensionOf(path_));
        if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            *error =
                "cannot write into the output folder " + folder + ": " + SystemErrorText(errno);
            Discard();
            return false;
        }
        if (rename(name.c_str(), path_.c_str()) != 0) {
            *error = "cannot write " + path_ + ": " + SystemErrorText(errno);
            unlink(name.c_str());
            Discard();
            return false;
        }
        Discard();
        return true;
    }
    *error = "cannot find a free temporary name in " + folder;
    Discard();
    return false;
}

void WholeFile::Discard() {
    if (!hidden_.empty()) unlink(hidden_.c_str());
    hidden_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

CopyEnd CopyBytes(const std::string& source, WholeFile& into, std::string* error,
                  const std::function<bool()>& stopped,
                  const std::function<void(int64_t done, int64_t size)>& progress) {
    std::string problem;
    const int in = OpenSource(source, &problem);
    if (in < 0) {
        *error = "cannot read the source file " + source + ": " + problem;
        return CopyEnd::Failed;
    }
    struct stat st {};
    const int64_t size = fstat(in, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    bool plain = false;  // copy_file_range cannot copy between these files
    std::vector<char> buffer;
    int64_t done = 0;
    for (;;) {
        if (stopped && stopped()) {
            close(in);
            return CopyEnd::Stopped;
        }
        const ssize_t n = CopyPiece(in, into.Fd(), plain, buffer, problem);
        if (n <= 0) break;
        done += n;
        if (progress) progress(done, size);
    }
    // A source that changed size while it was copied is no copy of it.
    if (problem.empty() && (fstat(in, &st) != 0 || st.st_size != size || into.Size() != size))
        problem = std::to_string(into.Size()) + " bytes copied of " +
                  std::to_string(static_cast<long long>(st.st_size));
    close(in);
    if (problem.empty()) return CopyEnd::Copied;
    *error = "cannot copy " + source + ": " + problem + "; no output written";
    return CopyEnd::Failed;
}

CopyEnd CopyFileWhole(const std::string& source, const std::string& output, std::string* error,
                      const std::function<bool()>& stopped,
                      const std::function<void(int64_t done, int64_t size)>& progress) {
    WholeFile file;
    if (!file.Create(output, error)) return CopyEnd::Failed;
    const CopyEnd end = CopyBytes(source, file, error, stopped, progress);
    if (end != CopyEnd::Copied) return end;  // the file is discarded with `file`
    // A stop that came with the last piece still leaves nothing.
    if (stopped && stopped()) return CopyEnd::Stopped;
    return file.Commit(error) ? CopyEnd::Copied : CopyEnd::Failed;
}

}  // namespace vk
