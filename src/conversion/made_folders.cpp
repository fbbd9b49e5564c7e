/*
 * Notes which folders each Make really created below the destination, so that RemoveEmpty can
 * later try just those.
 */
#include "conversion/made_folders.h"

#include <algorithm>

#include "platform/posix/files.h"
#include "platform/posix/strutil.h"

namespace vk {

// The closing slash keeps a neighbour out of the prefix test in Make: "/out2/a" does not begin
// with "/out/".
MadeFolders::MadeFolders(const std::string& destination)
    : destination_(destination.empty() ? destination : IncludeTrailingSlash(destination)) {}

int MadeFolders::Make(const std::string& folder) {
    // Asked before creating, as afterwards nothing would be missing. Folders made before a failure
    // are still recorded.
    const std::vector<std::string> missing = MissingFolders(folder);
    const int error = ForceDirectoriesError(folder);
    for (const std::string& made : missing)
        if (made.size() > destination_.size() &&
            made.compare(0, destination_.size(), destination_) == 0 && DirectoryExists(made))
            made_.push_back(made);
    return error;
}

void MadeFolders::RemoveEmpty() {
    std::vector<std::string> folders;
    // The swap empties the record, so a second call does not try the same folders again.
    folders.swap(made_);
    // Deeper folders first: their names are longer than those of the folders above.
    std::stable_sort(
        folders.begin(), folders.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders) RemoveEmptyFolder(folder);
}

}  // namespace vk
