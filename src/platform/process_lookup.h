// Lookup of the user's own processes by executable name, and closing them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Processes of the current user whose name (/proc/PID/comm) equals `name` without
// regard to case (A-Z), in ascending pid order; the program's own process left out.
std::vector<int64_t> FindProcessesByName(const std::string& name);
// Closes the first such process: SIGTERM, up to `graceMs` for it to end, then SIGKILL.
// Returns false when there was none.
bool CloseProcessByName(const std::string& name, int graceMs);
