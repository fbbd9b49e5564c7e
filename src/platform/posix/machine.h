// What the machine offers the program: processors and a clock.
#pragma once

#include <cstdint>
#include <string>

namespace vk {

// The processors this process may run on (its affinity), at least 1.
int UsableProcessors();
// Milliseconds on a monotonic clock.
int64_t MonotonicMs();
// The standard streams' descriptors.
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// Whether a descriptor is a terminal, and the terminal's width in columns (80 when it
// does not say).
bool IsTerminal(int fd);
int TerminalWidth(int fd);
// The system's name of a signal ("Killed" for 9).
std::string SignalName(int signal);
// Writes all of `bytes` to a descriptor; errors (the reader gone) are ignored.
void WriteOut(int fd, const std::string& bytes);

}  // namespace vk
