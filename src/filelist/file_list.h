// The file list grid: one row per music file.
#pragma once

#include <string>

// Appends a file: over a free last row (empty display name), else in a new row.
void AppendFileRow(const std::string& path, const std::string& sourceRoot);
// The file-name part of a path without its last extension.
std::string DisplayNameOf(const std::string& path);
