// Music that arrives as paths (dropped onto the window, or named on the command line):
// how it splits into one file add and the folder adds.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vk {

// What a path names when it arrives.
enum class PathKind {
    Missing,  // gone (or never there)
    Folder,   // a folder, also through a link
    File,     // anything else; the file add itself refuses pipes, sockets and devices
};

// A drop split as the two buttons would take it: the files as one file add, in the
// order given; then each folder as a folder add of its own, in the order given, written
// as the folder dialog gives it (no trailing '/', except the root). Paths that are gone
// are left out.
struct MusicPaths {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    bool operator==(const MusicPaths&) const = default;
};
MusicPaths SplitMusicPaths(const std::vector<std::string>& paths,
                           const std::function<PathKind(const std::string&)>& kindOf);

}  // namespace vk
