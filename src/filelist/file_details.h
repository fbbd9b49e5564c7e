// The details of the selected file: its ID3v1 block and its size.
#pragma once

#include <cstdint>
#include <string>

// The ID3v1 block (the last 128 bytes of a file), field by field. Text fields hold
// the block's bytes as they stand: nothing trimmed, zero bytes kept.
struct Id3v1Tag {
    std::string Tag;      // 3 bytes, "TAG"
    std::string Title;    // 30
    std::string Artist;   // 30
    std::string Album;    // 30
    std::string Year;     // 4
    std::string Comment;  // 30
    uint8_t Genre = 0;
};

// Decodes a file's ID3v1 block; a file shorter than 128 bytes or without "TAG"
// gives empty fields and genre 0. Raises the file-open error when it cannot be opened.
void ReadId3v1Tag(const std::string& path, Id3v1Tag& tag);

// The size of a file or folder in bytes, -1 when there is no entry of that name.
// Relative paths count from the current directory.
int64_t FileSizeOf(const std::string& path);

// A text field as it is shown: up to its first zero byte.
std::string FieldText(const std::string& field);
// "Filesize: " + size in MiB with two decimals (the locale's separator) + " MB".
std::string FileSizeLine(int64_t bytes);
