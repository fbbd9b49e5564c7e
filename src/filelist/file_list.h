// The file list grid stringgrid2: one row per music file.
#pragma once

#include <string>

namespace vk {

// The file list's columns; columns 4 to 10 are never written.
enum class FileColumn {
    Number = 0,  // "00001*"
    Name = 1,    // the display name
    Path = 2,    // the full path
    Root = 3,    // the folder the add started from, ending in '/'
};

// Appends a file: over a free last row (empty display name), else in a new row.
void AppendFileRow(const std::string& path, const std::string& sourceRoot);

}  // namespace vk
