// Watching folder trees for changes (inotify): every folder below the watched ones,
// folders made or moved in later included.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace vk {

struct FolderChange {
    enum class Kind { Written, Created, Removed, MovedFrom, MovedTo, Overflow };
    Kind kind = Kind::Written;
    std::string path;     // empty for an overflow: anything may have changed
    bool folder = false;  // the change is a folder's own
};

class FolderWatch {
public:
    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Folders below `folder` are never watched (the destination, inside the library).
    void Exclude(const std::string& folder) { excluded_ = IncludeTrailingSlashOf(folder); }
    // How many folders Add would watch below `folder` (it included).
    size_t CountFolders(const std::string& folder) const;
    // Watches `folder` and every folder below it (hidden ones left out, as the music
    // scan leaves them). False, with the system's reason in
    // `error`, when a watch cannot be set (ENOSPC in `errnum`: the user's limit of
    // watches is reached).
    bool Add(const std::string& folder, std::string* error, int* errnum = nullptr);
    // Waits at most `ms` for changes and returns those that came (none after the
    // time). Folders made or moved in are watched at once, with what is in them.
    std::vector<FolderChange> Read(int ms);
    // How many folders are watched.
    size_t Watched() const { return paths_.size(); }

private:
    bool AddOne(const std::string& folder, std::string* error, int* errnum);
    void Forget(const std::string& folder);
    void Take(const char* buffer, size_t length, std::vector<FolderChange>& changes);
    static std::string IncludeTrailingSlashOf(const std::string& folder);
    // The folders below `folder` that are watched with it.
    std::vector<std::string> FoldersIn(const std::string& folder) const;
    int fd_ = -1;
    std::unordered_map<int, std::string> paths_;  // watch -> folder, ending in '/'
    std::string excluded_;
};

}  // namespace vk
