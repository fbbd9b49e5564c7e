// Lookup of the user's own processes by executable name, and closing them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vk {

// Processes of the current user whose name (/proc/PID/comm) equals `name` without
// regard to case (A-Z), in ascending pid order; the program's own process left out.
std::vector<int64_t> FindProcessesByName(const std::string& name);
// Closes the first such process: SIGTERM, up to `graceMs` for it to end, then SIGKILL.
// Returns false when there was none.
bool CloseProcessByName(const std::string& name, int graceMs);

// "pid:start time" of this process. Every tool the program starts carries it in the
// variable VARNALO_KESH_INSTANCE, so that another copy of the program can tell whose
// tool it is.
std::string InstanceMark();
// "VARNALO_KESH_INSTANCE=" + InstanceMark(), for a child's environment.
std::string InstanceVariable();
// Whether a process belongs to another copy of the program that still runs: its
// instance mark names a live process other than this one.
bool BelongsToOtherInstance(int64_t pid);
// Closes the first process of that name that belongs to no other running copy of the
// program (this one's, an orphan's, anyone else's): SIGTERM, up to `graceMs`, SIGKILL.
// Returns false when there was none.
bool CloseStrayProcessByName(const std::string& name, int graceMs);

}  // namespace vk
