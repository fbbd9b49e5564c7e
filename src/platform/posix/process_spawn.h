// Starting a program the way every tool is started: no shell and no PATH lookup,
// standard handles as given, dying with the thread that started it.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

namespace vk {

struct SpawnOptions {
    int stdinFd = -1;                 // -1: /dev/null
    int stdoutFd = -1;                // -1: /dev/null
    int stderrFd = -1;                // -1: /dev/null
    std::vector<int> keepFds;         // further descriptors the program keeps open
    bool newGroup = false;            // its own process group, led by itself
    int parentDeathSignal = SIGKILL;  // sent to it when the starting thread ends
};

// Starts argv[0] (a path, run as given) with `env` as its environment, every signal
// at its default and none blocked. Returns its pid, or -errno when it could not be
// started (the program missing, not executable, ...).
pid_t SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const SpawnOptions& options);

// This process's environment.
std::vector<std::string> CurrentEnvironment();
// This process's environment with `entry` ("NAME=value") put in place of any entry of
// that name.
std::vector<std::string> EnvironmentWith(const std::string& entry);

// Closes a descriptor and marks it closed (-1); a closed one is left alone.
void CloseFd(int& fd);

}  // namespace vk
