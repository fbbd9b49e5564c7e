#include "filelist/file_details.h"

#include "filelist/details_rules.h"
#include "filelist/file_list.h"
#include "filelist/list_window.h"
#include "platform/posix/files.h"

namespace vk {

void ReadId3v1Tag(const std::string& path, Id3v1Tag& tag) {
    tag = DecodeId3v1(ReadFileTail(path, Id3v1BlockSize));
}

int64_t FileSizeOf(const std::string& path) { return FileSizeOf64(path); }

void stringgrid2Click() {
    ListWindow& w = TheListWindow();
    StringGrid& stringgrid2 = w.stringgrid2;
    ListBox& status = w.status;
    // The grid keeps the keyboard focus: the keys go on moving its selection.
    status.Clear();
    w.userpicked = true;
    const std::string path = stringgrid2.Cell(FileColumn::Path, stringgrid2.Row());
    const std::optional<TrackPart> part =
        PartOfText(stringgrid2.Cell(FileColumn::Part, stringgrid2.Row()));
    if (!path.empty() && part) {
        // A track of a sheet: its own tags and length, not the album file's.
        for (const std::string& line : TrackDetailLines(path, *part, FileSizeOf(path)))
            status.Add(line);
    } else if (!path.empty()) {
        Id3v1Tag tag;
        ReadId3v1Tag(path, tag);
        for (const std::string& line : FileDetailLines(path, tag, FileSizeOf(path)))
            status.Add(line);
    }
    if (w.toolrunning)
        w.play(stringgrid2.Cell(FileColumn::Path, stringgrid2.Row()),
               stringgrid2.Cell(FileColumn::Part, stringgrid2.Row()));
}

}  // namespace vk
