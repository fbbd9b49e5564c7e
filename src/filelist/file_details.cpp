#include "filelist/file_details.h"

#include <cstdio>

#include "main/main_window.h"
#include "platform/files.h"
#include "playback/preview.h"

namespace {
constexpr int64_t kBlockSize = 128;
}

void ReadId3v1Tag(const std::string& path, Id3v1Tag& tag) {
    tag = Id3v1Tag{};
    const std::string block = ReadFileTail(path, kBlockSize);
    if (static_cast<int64_t>(block.size()) < kBlockSize || block.compare(0, 3, "TAG") != 0) return;
    tag.Tag = block.substr(0, 3);
    tag.Title = block.substr(3, 30);
    tag.Artist = block.substr(33, 30);
    tag.Album = block.substr(63, 30);
    tag.Year = block.substr(93, 4);
    tag.Comment = block.substr(97, 30);
    tag.Genre = static_cast<uint8_t>(block[127]);
}

int64_t FileSizeOf(const std::string& path) { return FileSizeOf64(path); }

std::string FieldText(const std::string& field) { return field.substr(0, field.find('\0')); }

std::string FileSizeLine(int64_t bytes) {
    // printf follows the user's numeric locale, so the decimal separator is theirs.
    char size[64];
    std::snprintf(size, sizeof size, "%3.2f", static_cast<double>(bytes) / 1048576.0);
    return std::string("Filesize: ") + size + " MB";
}

void TForm1::stringgrid2Click() {
    // Taking the focus off the grid: the arrow keys no longer move its selection.
    stringgrid2.SetEnabled(false);
    stringgrid2.SetEnabled(true);
    status.Clear();
    userpicked = true;
    const std::string path = stringgrid2.Cell(2, stringgrid2.Row());
    if (!path.empty()) {
        Id3v1Tag tag;
        ReadId3v1Tag(path, tag);
        status.Add("Title: " + FieldText(tag.Title));
        status.Add("Author: " + FieldText(tag.Artist));
        status.Add("Album: " + FieldText(tag.Album));
        status.Add("Comment: " + FieldText(tag.Comment));
        status.Add(FileSizeLine(FileSizeOf(path)));
    }
    if (toolrunning) PlayFile(stringgrid2.Cell(2, stringgrid2.Row()));
}
