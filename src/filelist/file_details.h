// The details panel: the selected file's ID3v1 block and size, read from disk.
#pragma once

#include <cstdint>
#include <string>

#include "filelist/id3v1.h"

namespace vk {

// Decodes a file's ID3v1 block. Raises the file-open error when it cannot be opened,
// and refuses a pipe, socket or device without waiting on it.
void ReadId3v1Tag(const std::string& path, Id3v1Tag& tag);

// The size of a file or folder in bytes, -1 when there is no entry of that name.
// Relative paths count from the current directory.
int64_t FileSizeOf(const std::string& path);

// A click on the file list (or a change of its row): the row's details go to the
// details list, the row counts as picked, and a running preview plays it.
void stringgrid2Click();

}  // namespace vk
