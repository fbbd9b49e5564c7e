#include "filelist/drop_rules.h"

namespace vk {

namespace {
// As the folder dialog gives a folder: without a trailing '/', except the root.
std::string AsChosenFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // "/music//" becomes "/music", while "/" and "///" end as "/"; an empty text stays empty.
    return folder;
}
}  // namespace

// Order and duplicates are kept within each list.
MusicPaths SplitMusicPaths(const std::vector<std::string>& paths,
                           const std::function<PathKind(const std::string&)>& kindOf) {
    MusicPaths split;
    for (const std::string& path : paths) {
        switch (kindOf(path)) {
            case PathKind::File:
                split.files.push_back(path);
                break;
            case PathKind::Folder:
                split.folders.push_back(AsChosenFolder(path));
                break;
            case PathKind::Missing:
                break;
        }
    }
    return split;
}

}  // namespace vk
