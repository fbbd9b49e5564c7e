/*
 * Collects a folder tree's files into one candidate list, then sorts it by kind. Both public
 * functions go through Find and differ only in whether CUE sheets count as music and whether the
 * remaining files are handed back. The final pass keeps the order in which the scan found the
 * paths.
 */
#include "filelist/music_finder.h"

#include "filelist/cue_rules.h"
#include "filelist/music_rules.h"
#include "platform/posix/files.h"

namespace vk {

namespace {
std::vector<std::string> Find(const std::string& folder, const std::string& destination,
                              const std::function<bool()>& stop, bool sheets,
                              std::vector<std::string>* others) {
    // ScanFolder appends only the files of sub-folders, so the folder's own files must be put in
    // first. The plain joining of folder and name relies on the ending '/'.
    std::vector<std::string> candidates;
    for (const std::string& name : ListFileNames(folder, "*.*"))
        candidates.push_back(folder + name);
    FolderScan scan;
    scan.mask = "*.*";
    scan.list = &candidates;
    scan.listFolder = [](const std::string& f, std::vector<DirEntry>& entries) {
        return ListFolder(f, entries);
    };
    // The chosen folder counts as entered: a link back to it is not followed.
    scan.folderId = FolderIdOf;
    // With no destination, passOver stays unknown and ScanFolder ignores it.
    if (!destination.empty()) FolderIdOf(destination, scan.passOver);
    scan.stop = stop;
    ScanFolder(folder, scan);
    std::vector<std::string> music;
    // Paths are moved out, so candidates must not be read afterwards. Without others, the rejected
    // paths are dropped.
    for (std::string& path : candidates)
        if (IsMusicFile(path) || (sheets && IsCueSheet(path)))
            music.push_back(std::move(path));
        else if (others)
            others->push_back(std::move(path));
    return music;
}
}  // namespace

std::vector<std::string> FindMusicFiles(const std::string& folder, const std::string& destination,
                                        const std::function<bool()>& stop) {
    return Find(folder, destination, stop, false, nullptr);
}

std::vector<std::string> FindMusicAndSheets(const std::string& folder,
                                            const std::string& destination,
                                            const std::function<bool()>& stop,
                                            std::vector<std::string>* others) {
    return Find(folder, destination, stop, true, others);
}

}  // namespace vk
