#include "platform/posix/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"

namespace vk {

namespace {
constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
}

FolderWatch::FolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatch::~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
}

bool FolderWatch::AddOne(const std::string& folder, std::string* error, int* errnum) {
    const int wd = fd_ < 0 ? -1 : ::inotify_add_watch(fd_, folder.c_str(), kMask);
    if (wd < 0) {
        const int e = fd_ < 0 ? EMFILE : errno;
        if (errnum) *errnum = e;
        if (error) *error = "cannot watch " + folder + ": " + SystemErrorText(e);
        return false;
    }
    paths_[wd] = IncludeTrailingSlash(folder);
    return true;
}

std::string FolderWatch::IncludeTrailingSlashOf(const std::string& folder) {
    return folder.empty() ? folder : IncludeTrailingSlash(folder);
}

std::vector<std::string> FolderWatch::FoldersIn(const std::string& folder) const {
    std::vector<DirEntry> entries;
    std::vector<std::string> folders;
    if (!ListFolder(folder, entries)) return folders;
    for (const DirEntry& e : entries) {
        if (!e.isDir || e.isLink || e.name[0] == '.') continue;
        const std::string path = IncludeTrailingSlash(folder) + e.name;
        if (!excluded_.empty() && IncludeTrailingSlash(path).rfind(excluded_, 0) == 0) continue;
        folders.push_back(path);
    }
    return folders;
}

size_t FolderWatch::CountFolders(const std::string& folder) const {
    size_t count = 0;
    std::vector<std::string> pending = {WithoutTrailingSlash(folder)};
    while (!pending.empty()) {
        const std::string next = pending.back();
        pending.pop_back();
        ++count;
        for (std::string& f : FoldersIn(next)) pending.push_back(std::move(f));
    }
    return count;
}

bool FolderWatch::Add(const std::string& folder, std::string* error, int* errnum) {
    std::vector<std::string> pending = {WithoutTrailingSlash(folder)};
    int failed = 0;
    while (!pending.empty()) {
        const std::string next = pending.back();
        pending.pop_back();
        if (!AddOne(next, error, &failed)) {
            if (errnum) *errnum = failed;
            // A folder that went away meanwhile is no failure.
            if (failed == ENOENT || failed == ENOTDIR) continue;
            return false;
        }
        for (std::string& f : FoldersIn(next)) pending.push_back(std::move(f));
    }
    return true;
}

void FolderWatch::Forget(const std::string& folder) {
    const std::string prefix = IncludeTrailingSlash(folder);
    for (auto it = paths_.begin(); it != paths_.end();) {
        if (it->second.compare(0, prefix.size(), prefix) == 0) {
            ::inotify_rm_watch(fd_, it->first);
            it = paths_.erase(it);
        } else {
            ++it;
        }
    }
}

void FolderWatch::Take(const char* buffer, size_t length, std::vector<FolderChange>& changes) {
    for (size_t at = 0; at + sizeof(inotify_event) <= length;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        const std::string name =
            event.len > 0 ? std::string(buffer + at + sizeof event) : std::string();
        at += sizeof event + event.len;
        if (event.mask & IN_Q_OVERFLOW) {
            changes.push_back({FolderChange::Kind::Overflow, "", false});
            continue;
        }
        const auto folder = paths_.find(event.wd);
        if (folder == paths_.end()) continue;
        if (event.mask & IN_IGNORED) {
            paths_.erase(folder);
            continue;
        }
        FolderChange change;
        change.path = name.empty() ? folder->second : folder->second + name;
        change.folder = (event.mask & IN_ISDIR) != 0 || (event.mask & IN_DELETE_SELF) != 0;
        if (event.mask & (IN_DELETE | IN_DELETE_SELF)) {
            change.kind = FolderChange::Kind::Removed;
        } else if (event.mask & IN_MOVED_FROM) {
            change.kind = FolderChange::Kind::MovedFrom;
            if (change.folder) Forget(change.path);
        } else if (event.mask & IN_MOVED_TO) {
            change.kind = FolderChange::Kind::MovedTo;
        } else if (event.mask & IN_CREATE) {
            change.kind = FolderChange::Kind::Created;
        }
        // A folder made or moved in is watched at once; files put in it before the
        // watch was set are found by the next look at the tree.
        if (change.folder && (event.mask & (IN_CREATE | IN_MOVED_TO)) && name[0] != '.' &&
            (excluded_.empty() || IncludeTrailingSlash(change.path).rfind(excluded_, 0) != 0))
            Add(change.path, nullptr);
        changes.push_back(std::move(change));
    }
}

std::vector<FolderChange> FolderWatch::Read(int ms) {
    std::vector<FolderChange> changes;
    if (fd_ < 0) return changes;
    pollfd p = {fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return changes;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        Take(buffer, static_cast<size_t>(n), changes);
    }
    return changes;
}

}  // namespace vk
