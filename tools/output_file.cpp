/*
 * Prepares what an engine needs before it can write: a private temporary folder for the run and a
 * file that does not yet bear the output's name. PrepareOutput makes the folder first, since the
 * link to an unnamed file is put there. Creating the folder also sweeps out those of dead
 * processes, found by the pid in their names. The destructors remove the folder and discard the
 * file.
 */
#include "output_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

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
            // unlink removes no directories, so a folder that holds one survives the rmdir below.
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
        // "vktool-4321-ab12CD" gives 4321 and leaves `end` at the second dash; names of another
        // form are left alone.
        long pid = strtol(name.c_str() + strlen(kDirPrefix), &end, 10);
        if (pid <= 0 || *end != '-') continue;
        // Signal 0 only probes the process. ESRCH alone proves it gone; EPERM means it runs under
        // another user.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::string path = root + "/" + name;
        struct stat st;
        // lstat does not follow a link, so only a real folder of this user is emptied.
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
            RemoveFlat(path);
    }
    closedir(dir);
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
    // mkdtemp has filled in the X's in place. The path is kept only on success, so the destructor
    // never removes a folder this object did not make.
    path_ = pattern;
    return true;
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& outputPath, const PrivateDir& dir, std::string* error,
                        const std::string& role) {
    if (!file_.Create(outputPath, error)) return false;
    if (!file_.HiddenPath().empty()) {
        enginePath_ = file_.HiddenPath();
        return true;
    }
    // The engine opens the unnamed file through a link that carries the output's
    // extension, from which it picks the container.
    const std::string ext = Extension(outputPath);
    enginePath_ = dir / (ext.empty() ? role : role + "." + ext);
    // /proc/self means whichever process opens the link, so the engine must inherit the descriptor
    // under the same number.
    if (symlink(("/proc/self/fd/" + std::to_string(file_.Fd())).c_str(), enginePath_.c_str()) == 0)
        return true;
    *error = "cannot create a link in " + dir.Path() + ": " + vk::SystemErrorText(errno);
    Discard();
    return false;
}

bool PrepareOutput(const std::string& outputPath, PrivateDir& dir, OutputFile& out) {
    std::string error;
    if (dir.Create(&error) && out.Create(outputPath, dir, &error)) return true;
    PrintError(error);
    return false;
}

}  // namespace vktools
