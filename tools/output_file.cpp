#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include "common.h"
#include "platform/posix/error.h"

namespace vktools {

namespace {
constexpr const char* kDirPrefix = "vktool-";

std::string TempRoot() {
    const char* tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Removes a folder and the plain entries in it (the private folders hold no others).
void RemoveFlat(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") unlink((path + "/" + name).c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// Private folders are named vktool-<pid>-XXXXXX: those of tools that no longer run
// (killed outright) are removed.
void SweepStale(const std::string& root) {
    DIR* dir = opendir(root.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.rfind(kDirPrefix, 0) != 0) continue;
        char* end = nullptr;
        long pid = strtol(name.c_str() + strlen(kDirPrefix), &end, 10);
        if (pid <= 0 || *end != '-') continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::string path = root + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
            RemoveFlat(path);
    }
    closedir(dir);
}

// Hidden files in an output folder are named .vk-<pid>-XXXXXX[.ext], where <pid> is
// the tool that writes them and XXXXXX six letters or digits.
constexpr const char* kHiddenPrefix = ".vk-";
constexpr size_t kRandomLength = 6;

std::string HiddenStem() { return kHiddenPrefix + std::to_string(getpid()) + "-"; }

std::string RandomName(const std::string& ext) {
    static std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = HiddenStem();
    for (size_t i = 0; i < kRandomLength; ++i) name += digits[generator() % 36];
    return ext.empty() ? name : name + "." + ext;
}

// The writing tool of a hidden file in an output folder; 0 when the name is not ours.
pid_t OwnerOfHidden(const std::string& name) {
    if (name.rfind(kHiddenPrefix, 0) != 0) return 0;
    const char* digits = name.c_str() + strlen(kHiddenPrefix);
    if (*digits < '1' || *digits > '9') return 0;
    char* end = nullptr;
    errno = 0;
    long pid = strtol(digits, &end, 10);
    if (errno != 0 || pid <= 0 || pid > INT32_MAX || *end != '-') return 0;
    const char* random = end + 1;
    for (size_t i = 0; i < kRandomLength; ++i)
        if (!isalnum(static_cast<unsigned char>(random[i]))) return 0;
    char after = random[kRandomLength];
    if (after != '\0' && after != '.') return 0;
    return static_cast<pid_t>(pid);
}

// Removes the hidden files that tools killed outright left in an output folder. Only
// regular files of this user named as ours, whose tool is gone and whose lock nobody
// holds (a live writer holds it, also one whose process this system cannot see).
void SweepStaleOutputs(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    int dirFd = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        pid_t pid = OwnerOfHidden(name);
        if (pid == 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
        int fd =
            openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened, named;
        bool stale = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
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

bool TmpfileDisabled() {
    const char* value = getenv("VKTOOLS_NO_TMPFILE");
    return value && *value && std::string(value) != "0";
}
}  // namespace

PrivateDir::~PrivateDir() {
    if (!path_.empty()) RemoveFlat(path_);
}

bool PrivateDir::Create(std::string* error) {
    std::string root = TempRoot();
    SweepStale(root);
    std::string pattern = root + "/" + kDirPrefix + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        *error = "cannot create a temporary folder in " + root + ": " + vk::SystemErrorText(errno);
        return false;
    }
    path_ = pattern;
    return true;
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& outputPath, const PrivateDir& dir, std::string* error,
                        const std::string& role) {
    outputPath_ = outputPath;
    std::string folder = DirName(outputPath);
    std::string ext = Extension(outputPath);
    std::string engineName = ext.empty() ? role : role + "." + ext;
    SweepStaleOutputs(folder);
    if (!TmpfileDisabled() && access("/proc/self/fd", X_OK) == 0) {
        fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            // Held until the end, also through the short-lived name given at commit.
            flock(fd_, LOCK_EX | LOCK_NB);
            // The engine opens the unnamed file through a link that carries the
            // output's extension, from which it picks the container.
            enginePath_ = dir / engineName;
            if (symlink(("/proc/self/fd/" + std::to_string(fd_)).c_str(), enginePath_.c_str()) == 0)
                return true;
            *error = "cannot create a link in " + dir.Path() + ": " + vk::SystemErrorText(errno);
            Discard();
            return false;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            *error =
                "cannot write into the output folder " + folder + ": " + vk::SystemErrorText(errno);
            return false;
        }
    }
    std::string pattern = folder + "/" + HiddenStem() + std::string(kRandomLength, 'X');
    if (!ext.empty()) pattern += "." + ext;
    int suffix = ext.empty() ? 0 : static_cast<int>(ext.size()) + 1;
    fd_ = mkostemps(pattern.data(), suffix, O_CLOEXEC);
    if (fd_ < 0) {
        *error =
            "cannot write into the output folder " + folder + ": " + vk::SystemErrorText(errno);
        return false;
    }
    // Tells a sweep that the file is being written, whoever looks.
    flock(fd_, LOCK_EX | LOCK_NB);
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    named_ = pattern;
    enginePath_ = named_;
    return true;
}

long long OutputFile::Size() const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
    return static_cast<long long>(st.st_size);
}

bool OutputFile::Commit(std::string* error) {
    if (fd_ < 0) {
        *error = "nothing was written";
        return false;
    }
    // Only a file that replaces another must be on disk before the rename: a crash then
    // leaves the old file or the new one whole. A new name risks nothing of the user's,
    // and a batch of short songs would spend a good part of its time waiting for the disk.
    struct stat existing;
    if (lstat(outputPath_.c_str(), &existing) == 0) fsync(fd_);
    if (!named_.empty()) {
        if (rename(named_.c_str(), outputPath_.c_str()) != 0) {
            *error = "cannot write " + outputPath_ + ": " + vk::SystemErrorText(errno);
            Discard();
            return false;
        }
        named_.clear();
        Discard();
        return true;
    }
    // Give the unnamed file a hidden name, then move it over the output in one step.
    std::string folder = DirName(outputPath_);
    std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "/" + RandomName(Extension(outputPath_));
        if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            *error =
                "cannot write into the output folder " + folder + ": " + vk::SystemErrorText(errno);
            Discard();
            return false;
        }
        if (rename(name.c_str(), outputPath_.c_str()) != 0) {
            *error = "cannot write " + outputPath_ + ": " + vk::SystemErrorText(errno);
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

void OutputFile::Discard() {
    if (!named_.empty()) unlink(named_.c_str());
    named_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool PrepareOutput(const std::string& outputPath, PrivateDir& dir, OutputFile& out) {
    std::string error;
    if (dir.Create(&error) && out.Create(outputPath, dir, &error)) return true;
    PrintError(error);
    return false;
}

}  // namespace vktools
