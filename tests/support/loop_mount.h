// File systems of a given kind for tests: an image file made with mkfs and mounted
// through a loop device in a temporary folder, unmounted and removed at the end. Where
// the machine cannot (no root, no loop devices, no mkfs), the mount says why and the
// test skips with that reason.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/process_spawn.h"

namespace loop_test {

// The program's path in the system's folders; empty when it is not there.
inline std::string SystemProgram(const std::string& name) {
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
        if (access((std::string(dir) + name).c_str(), X_OK) == 0) return dir + name;
    return "";
}

// Runs a system program to its end with its output in `output`; its exit status, or -1
// when it is not there.
inline int RunSystem(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::vector<std::string> argv = args;
    argv[0] = SystemProgram(args[0]);
    if (argv[0].empty()) return -1;
    char name[] = "/tmp/vk-run.XXXXXX";
    const int fd = mkstemp(name);
    vk::SpawnOptions options;
    options.stdoutFd = fd;
    options.stderrFd = fd;
    const pid_t pid = vk::SpawnProcess(argv, vk::CurrentEnvironment(), options);
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    if (output) {
        output->clear();
        lseek(fd, 0, SEEK_SET);
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            output->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    unlink(name);
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LoopMount {
public:
    // `kind` is "xfs" (made with reflink) or "ext4".
    explicit LoopMount(const std::string& kind) {
        char made[] = "/tmp/vk-loop.XXXXXX";
        if (!mkdtemp(made)) {
            why_ = "no temporary folder";
            return;
        }
        root_ = made;
        dir_ = root_ + "/mnt";
        std::filesystem::create_directory(dir_);
        const std::string image = root_ + "/image";
        // XFS takes 300 MB at least; the image file is sparse.
        std::ofstream(image, std::ios::binary).flush();
        if (truncate(image.c_str(), 320LL << 20) != 0) {
            why_ = "cannot make an image file";
            return;
        }
        std::string said;
        const std::vector<std::string> mkfs =
            kind == "xfs" ? std::vector<std::string>{"mkfs.xfs", "-q", "-m", "reflink=1", image}
                          : std::vector<std::string>{"mkfs.ext4", "-q", "-F", image};
        if (RunSystem(mkfs, &said) != 0) {
            why_ = "cannot make an " + kind + " file system (" + mkfs[0] + "): " + said;
            return;
        }
        if (geteuid() != 0) {
            why_ = "loop mounts need root";
            return;
        }
        if (RunSystem({"mount", "-o", "loop", image, dir_}, &said) != 0) {
            why_ = "cannot mount an " + kind + " image through a loop device: " + said;
            return;
        }
        mounted_ = true;
    }
    ~LoopMount() {
        if (mounted_) RunSystem({"umount", dir_});
        if (!root_.empty()) std::filesystem::remove_all(root_);
    }
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    // The mounted file system's root.
    const std::string& Dir() const { return dir_; }

private:
    std::string root_, dir_, why_;
    bool mounted_ = false;
};

// Whether every extent of the file is shared with another file, as filefrag tells.
inline bool SharesAllExtents(const std::string& path) {
    std::string said;
    if (RunSystem({"filefrag", "-v", path}, &said) != 0) return false;
    size_t extents = 0, shared = 0;
    for (size_t at = 0; (at = said.find('\n', at)) != std::string::npos; ++at) {
        const size_t end = said.find('\n', at + 1);
        const std::string line = said.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        if (line.find(':') == std::string::npos || line.find("..") == std::string::npos) continue;
        ++extents;
        if (line.find("shared") != std::string::npos) ++shared;
    }
    return extents > 0 && shared == extents;
}

}  // namespace loop_test
