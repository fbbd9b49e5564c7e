/*
 * Splits a raw ID3v1 block into its fixed-width fields and turns those and a byte count into
 * display lines. DecodeId3v1 keeps the fields' padding; DetailLines cuts it at the first NUL
 * through FieldText when the text is made.
 */
#include "filelist/id3v1.h"

#include <cstdio>

namespace vk {

Id3v1Tag DecodeId3v1(const std::string& block) {
    Id3v1Tag tag;
    if (static_cast<int64_t>(block.size()) < Id3v1BlockSize || block.compare(0, 3, "TAG") != 0)
        return tag;
    tag.Tag = block.substr(0, 3);
    tag.Title = block.substr(3, 30);
    tag.Artist = block.substr(33, 30);
    tag.Album = block.substr(63, 30);
    tag.Year = block.substr(93, 4);
    tag.Comment = block.substr(97, 30);
    // Through uint8_t, so a byte above 127 does not turn negative where char is signed.
    tag.Genre = static_cast<uint8_t>(block[127]);
    return tag;
}

// A field filled to its last byte has no NUL; npos then keeps it whole.
std::string FieldText(const std::string& field) { return field.substr(0, field.find('\0')); }

std::string FileSizeText(int64_t bytes) {
    // printf follows the user's numeric locale, so the decimal separator is theirs.
    char size[64];
    std::snprintf(size, sizeof size, "%3.2f", static_cast<double>(bytes) / 1048576.0);
    return std::string(size) + " MB";
}

std::string FileSizeLine(int64_t bytes) { return "Filesize: " + FileSizeText(bytes); }

std::vector<std::string> DetailLines(const Id3v1Tag& tag, int64_t bytes) {
    return {"Title: " + FieldText(tag.Title), "Author: " + FieldText(tag.Artist),
            "Album: " + FieldText(tag.Album), "Comment: " + FieldText(tag.Comment),
            FileSizeLine(bytes)};
}

}  // namespace vk
