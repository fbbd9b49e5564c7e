// The file list grid stringgrid2: one row per music file.
#pragma once

#include <string>
#include <unordered_set>

namespace vk {

// The file list's columns; columns 5 to 10 are never written.
enum class FileColumn {
    Number = 0,  // "00001*"
    Name = 1,    // the display name
    Path = 2,    // the full path
    Root = 3,    // the folder the add started from, ending in '/'
    Part = 4,    // a CUE sheet's track: its part of the file (PartText); empty: the whole file
};

// Appends a file: over a free last row (empty display name), else in a new row.
void AppendFileRow(const std::string& path, const std::string& sourceRoot);
// Appends a row that the music adds make: a whole file or a track of a sheet.
struct ListedMusic;
void AppendMusicRow(const ListedMusic& music, const std::string& sourceRoot);

// "Delete Selected": removes the selected row; the last row is emptied instead.
void button7Click();

// The files on the list, told apart as files (another name of a listed file is the
// same file): an add passes over a file that is listed already.
class ListedFiles {
public:
    ListedFiles();  // the list as it is now
    // True (and the file counts as listed from now on) when it was not listed yet. The
    // tracks of one file are told apart by where they begin (`partStart`).
    bool Add(const std::string& path, const std::string& partStart = "");

private:
    std::unordered_set<std::string> ids_;
};

}  // namespace vk
