// The file list grid: one row per music file. Columns: 0 row number, 1 display
// name, 2 path, 3 source root (the folder the add started from, ending in '/').
#pragma once

#include <string>

// Appends a file: over a free last row (empty display name), else in a new row.
void AppendFileRow(const std::string& path, const std::string& sourceRoot);
// The file-name part of a path (after the last '/') without its last extension.
std::string DisplayNameOf(const std::string& path);
