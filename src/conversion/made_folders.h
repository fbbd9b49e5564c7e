// The output folders a batch makes below its destination, so that it leaves none of
// them empty: a job that failed, was skipped or stopped before it wrote its file leaves
// no folder behind. Folders that were there before are never touched.
#pragma once

#include <string>
#include <vector>

namespace vk {

class MadeFolders {
public:
    // `destination` ends in '/'; it and the folders above it are never removed.
    explicit MadeFolders(const std::string& destination);
    // Makes the folder and those missing above it; 0 when it exists afterwards, else
    // the system's error number.
    int Make(const std::string& folder);
    // Removes the folders made so far that are empty, deepest first; once no tool of
    // the batch runs any longer.
    void RemoveEmpty();

private:
    std::string destination_;
    std::vector<std::string> made_;
};

}  // namespace vk
