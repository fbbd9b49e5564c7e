#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>

#include "common.h"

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

std::string RandomName(const std::string& ext) {
    static std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".vk-";
    for (int i = 0; i < 10; ++i) name += digits[generator() % 36];
    return ext.empty() ? name : name + "." + ext;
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
        *error = "cannot create a temporary folder in " + root + ": " + strerror(errno);
        return false;
    }
    path_ = pattern;
    return true;
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& outputPath, const PrivateDir& dir, std::string* error) {
    outputPath_ = outputPath;
    std::string folder = DirName(outputPath);
    std::string ext = Extension(outputPath);
    std::string engineName = ext.empty() ? "out" : "out." + ext;
    if (!TmpfileDisabled() && access("/proc/self/fd", X_OK) == 0) {
        fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            // The engine opens the unnamed file through a link that carries the
            // output's extension, from which it picks the container.
            enginePath_ = dir / engineName;
            if (symlink(("/proc/self/fd/" + std::to_string(fd_)).c_str(), enginePath_.c_str()) == 0)
                return true;
            *error = "cannot create a link in " + dir.Path() + ": " + strerror(errno);
            Discard();
            return false;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            *error = "cannot write into the output folder " + folder + ": " + strerror(errno);
            return false;
        }
    }
    std::string pattern = folder + "/.vk-XXXXXX";
    if (!ext.empty()) pattern += "." + ext;
    int suffix = ext.empty() ? 0 : static_cast<int>(ext.size()) + 1;
    fd_ = mkostemps(pattern.data(), suffix, O_CLOEXEC);
    if (fd_ < 0) {
        *error = "cannot write into the output folder " + folder + ": " + strerror(errno);
        return false;
    }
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
    fsync(fd_);
    if (!named_.empty()) {
        if (rename(named_.c_str(), outputPath_.c_str()) != 0) {
            *error = "cannot write " + outputPath_ + ": " + strerror(errno);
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
            *error = "cannot write into the output folder " + folder + ": " + strerror(errno);
            Discard();
            return false;
        }
        if (rename(name.c_str(), outputPath_.c_str()) != 0) {
            *error = "cannot write " + outputPath_ + ": " + strerror(errno);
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

}  // namespace vktools
