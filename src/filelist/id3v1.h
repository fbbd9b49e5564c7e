// The details panel's lines from a file's ID3v1 block and its size, without the window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vk {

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

inline constexpr int64_t Id3v1BlockSize = 128;

// Decodes the last bytes of a file (all of it when it is shorter than the block): a
// file shorter than the block, or without "TAG", gives empty fields and genre 0.
Id3v1Tag DecodeId3v1(const std::string& lastBytes);

// A text field as it is shown: up to its first zero byte.
std::string FieldText(const std::string& field);
// The size in MiB with two decimals (the locale's separator) + " MB", and the panel's
// line of it: "Filesize: " before it.
std::string FileSizeText(int64_t bytes);
std::string FileSizeLine(int64_t bytes);
// The panel's lines: title, author, album, comment, size.
std::vector<std::string> DetailLines(const Id3v1Tag& tag, int64_t bytes);

}  // namespace vk
