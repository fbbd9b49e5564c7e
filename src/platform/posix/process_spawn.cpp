#include "platform/posix/process_spawn.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace vk {

// Sanitizers keep state per thread that a child sharing the program's memory would
// corrupt; under them the child is an ordinary fork, which reports exec's error
// through a pipe.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VK_SPAWN_BY_FORK 1
#endif

namespace {
// What the child needs between clone and exec, and where it leaves exec's error.
struct ChildStart {
    char* const* argv;
    char* const* envp;
    const SpawnOptions* options;
    pid_t parent;
    volatile int error;
    int errorPipe;  // by fork only: where exec's error goes
};

[[noreturn]] void ChildFailed(ChildStart* start, int error) {
    start->error = error;
    if (start->errorPipe >= 0) {
        ssize_t ignored = write(start->errorPipe, &error, sizeof error);
        (void)ignored;
    }
    _exit(127);
}

// The child between clone and exec. It shares the program's memory (CLONE_VM, so
// the start costs no copy of a large address space) while the starting thread
// waits (CLONE_VFORK): system calls only, no heap, no locks.
int ExecChild(void* arg) {
    auto* start = static_cast<ChildStart*>(arg);
    const SpawnOptions& o = *start->options;
    // Signal handlers of the program must not run here, and its ignored signals must
    // not reach the child (an ignored SIGINT would survive exec). All signals are
    // blocked by the parent across the clone.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) sigaction(s, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // Its own group, so that a stop reaches its children too and nothing else.
    if (o.newGroup) setpgid(0, 0);
    // Dies with the starter; the "parent" is the thread that cloned it.
    if (o.parentDeathSignal != 0) prctl(PR_SET_PDEATHSIG, o.parentDeathSignal);
    if (getppid() != start->parent) ChildFailed(start, ESRCH);

    // The handles are lifted clear of 0-2 before they are placed there (a program
    // started with a closed standard handle gets its pipes there).
    auto lift = [](int fd) {
        if (fd < 0) fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        return fd >= 0 && fd < 3 ? fcntl(fd, F_DUPFD_CLOEXEC, 3) : fd;
    };
    const int in = lift(o.stdinFd), out = lift(o.stdoutFd), err = lift(o.stderrFd);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        ChildFailed(start, errno);
    for (const int fd : o.keepFds)
        if (fd >= 0 && fcntl(fd, F_SETFD, 0) < 0) ChildFailed(start, errno);
    execve(start->argv[0], start->argv, start->envp);
    ChildFailed(start, errno);
}
}  // namespace

pid_t SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const SpawnOptions& options) {
    if (argv.empty()) return -ENOENT;
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

#ifdef VK_SPAWN_BY_FORK
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) return -errno;
    ChildStart start{args.data(), envp.data(), &options, getpid(), 0, errorPipe[1]};
    const pid_t child = fork();
    if (child == 0) ExecChild(&start);
    const int forkError = errno;
    close(errorPipe[1]);
    if (child < 0) {
        close(errorPipe[0]);
        return -forkError;
    }
    int error = 0;
    ssize_t got;
    do got = read(errorPipe[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(errorPipe[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -error;
    }
    return child;
#else
    constexpr size_t kStackSize = 64 * 1024;
    void* stack = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return -errno;
    ChildStart start{args.data(), envp.data(), &options, getpid(), 0, -1};
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    // Returns once the child has exec'd or died.
    const pid_t child = clone(ExecChild, static_cast<char*>(stack) + kStackSize,
                              CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    munmap(stack, kStackSize);
    if (child < 0) return -cloneError;
    if (start.error != 0) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -start.error;
    }
    return child;
#endif
}

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    return env;
}

std::vector<std::string> EnvironmentWith(const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, name.c_str(), name.size()) != 0) env.emplace_back(*e);
    env.push_back(entry);
    return env;
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace vk
