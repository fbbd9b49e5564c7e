// Music that arrives as paths (dropped onto the window, or named on the command line):
// when the window takes it, and how it splits into one file add and the folder adds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "main/wizard_rules.h"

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

// Whether music can be added by a drop now: only in steps 1 and 2, never while an add
// runs, nor while a step change or the close stops a tool (`stopping`).
bool DropAccepted(WizardStep step, bool adding, bool stopping);

}  // namespace vk
