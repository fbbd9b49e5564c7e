// Files and folders over POSIX: names are bytes, nothing is ever read from a pipe or
// a device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/posix/file_stamp.h"

struct stat;

namespace vk {

// `path` without the slashes at its end ("/" stays "/").
std::string WithoutTrailingSlash(std::string path);

// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), without a
// trailing '/'; empty when unknown.
std::string ConfigFolderPath();

// Creates one folder level; false when it fails (also when it exists).
bool CreateDir(const std::string& path);
// Creates the folder and every missing folder above it; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
// The same, saying why it failed: 0 when the folder exists afterwards, else the
// system's error number.
int ForceDirectoriesError(const std::string& path);
// The folders of `path` (it and those above it) that are missing, deepest first; a
// trailing '/' is ignored.
std::vector<std::string> MissingFolders(const std::string& path);
// Removes a folder if it is empty; true when it was removed.
bool RemoveEmptyFolder(const std::string& path);
bool FileExists(const std::string& path);
// A regular file, also through a link: no folder, pipe, socket or device.
bool RegularFileExists(const std::string& path);
// Anything of that name, a dangling link included.
bool PathExists(const std::string& path);
// What tells two names of one file apart from names of different files: device and
// inode where the file exists; else those of the nearest existing folder above it
// with the rest of the path, normalised. Equal texts mean one file.
std::string FileIdentity(const std::string& path);
// What telling a file apart saw of it, so that nobody needs to look again: `known`
// once it was looked at; `stamp` when a file is there (links followed). In a folder
// that is missing nothing at all is there, not even a dangling link.
struct SeenFile {
    bool known = false;
    std::optional<FileStamp> stamp;
    bool folderMissing = false;
    // The source size an output records (SourceSizeMark), when the look read it.
    bool markRead = false;
    std::optional<int64_t> sourceSizeMark;
};

// FileIdentity for many paths, each folder looked at once: the outputs of a large
// plan mostly lie in folders that do not exist yet, and nothing in a missing folder
// needs a look of its own. Folders are remembered for the object's life, so use one
// for one moment's view of the disk. `seen` gets what the look at the file saw.
class FileIdentities {
public:
    FileIdentities() = default;
    ~FileIdentities();
    FileIdentities(const FileIdentities&) = delete;
    FileIdentities& operator=(const FileIdentities&) = delete;
    std::string operator()(const std::string& path, SeenFile* seen = nullptr);

private:
    // A folder that exists has its own key; a missing one the key of the nearest
    // existing folder above it (empty when there is none) and the names below that.
    struct Folder {
        bool exists = false;
        std::string key;
        std::string rest;
    };
    const Folder& FolderOf(const std::string& folder);
    // Looks at a file through its open folder: paths come folder by folder, and a
    // look by name alone spares the system walking the whole path each time.
    int Stat(const std::string& folder, const std::string& name, const std::string& path,
             struct stat* st);
    std::unordered_map<std::string, Folder> folders_;
    // Two, as sources and their outputs are looked at in turn.
    struct OpenFolder {
        std::string path;
        int fd = -1;
    };
    OpenFolder open_[2];
    int latest_ = 0;
};
bool DirectoryExists(const std::string& path);
// Why `path` cannot be a folder to write into, as an errno value: ENOTDIR when it, or
// a part of it, is no folder; what the system says when it cannot be looked at. 0 when
// it is a folder or is missing (then it can be made).
int FolderUseError(const std::string& path);
// True when both names exist and lead to one file (same device and inode), through
// links, other spellings and hard links alike.
bool SameFile(const std::string& a, const std::string& b);

// Reads a whole file. Raises the file-open error, which names the path and the
// system's reason, when it cannot be opened, and an error naming the path when it is
// no regular file (a pipe, socket or device is never opened for reading).
std::string ReadFileBytes(const std::string& path);
// Reads the last `count` bytes of a file (all of it when it is shorter). Raises the
// file-open error.
std::string ReadFileTail(const std::string& path, int64_t count);
// Replaces the file atomically: writes a temporary file beside it, then renames. A
// symbolic link stays: the file it leads to is replaced. An existing file keeps its
// permissions (and owner, where allowed); a new one is made readable by all. Raises
// the file-creation error when it cannot be written.
void WriteFileAtomic(const std::string& path, const std::string& bytes);
// The name a path leads to through symbolic links (a relative link read against its
// own folder): the last name of the chain, also when that does not exist; the path
// itself when it is no link.
std::string FollowLinks(const std::string& path);
// An existing file (through links) that is kept read-only: its owner may not write it,
// or this process may not.
bool ReadOnlyFile(const std::string& path);
// Size in bytes, or -1 when there is no entry of that name (files and folders alike).
int64_t FileSizeOf64(const std::string& path);
// Appends one line (a line break is added) and waits until it is on the disk (fsync),
// so that a line that was appended survives a crash or a power loss. Creates the file
// when missing. Raises the file-creation error when it cannot be written.
void AppendLineSynced(const std::string& path, const std::string& line);
// Makes the file ready for AppendLineSynced: creates it when missing, and ends a last
// line that a crash cut short with a line break (on the disk), so that the next line
// is not glued to it. 0, or the errno when the file cannot be opened for writing.
int EndLastLineSynced(const std::string& path);

// The texts of the file-open and file-creation errors for `path` and the system error `errnum`.
std::string FileOpenErrorText(const std::string& path, int errnum);
std::string FileCreateErrorText(const std::string& path, int errnum);
std::string NotRegularFileText(const std::string& path);

// The path made absolute against the current directory (as text, no links resolved).
std::string AbsolutePath(const std::string& path);
// The process's current directory; SetCurrentDir raises an error when it cannot change.
std::string CurrentDir();
void SetCurrentDir(const std::string& path);

// Which folder a name leads to: its device and inode, the same for every name of one
// folder (through links, bind mounts and other spellings alike).
struct FolderId {
    uint64_t device = 0;
    uint64_t inode = 0;  // 0: not known
    bool Known() const { return inode != 0; }
    bool operator<(const FolderId& other) const {
        return device != other.device ? device < other.device : inode < other.inode;
    }
    bool operator==(const FolderId& other) const {
        return device == other.device && inode == other.inode;
    }
};
// The folder that `path` leads to, through links; false when it leads to no folder.
bool FolderIdOf(const std::string& path, FolderId& id);

// One entry of a folder listing.
struct DirEntry {
    std::string name;
    bool isDir = false;      // a folder, also through a link
    bool isLink = false;     // the entry itself is a symbolic link
    bool isRegular = false;  // a regular file, also through a link
    bool isSpecial = false;  // a pipe, socket or device, also through a link
    FolderId folder;         // for a folder (also through a link): which one it is
};
// Lists a folder's entries in the order the file system returns them, "." and ".."
// left out. Returns false (and lists nothing) when the folder cannot be read; the
// system's reason is then in `error` when given.
bool ListFolder(const std::string& folder, std::vector<DirEntry>& entries,
                std::string* error = nullptr);

// How names are sorted: as people read them (NaturalLess: "track 2" before
// "track 10"), or letter by letter without regard to case (A-Z), which keeps the order
// of a list whose positions are stored (the formats).
enum class NameOrder { Natural, Letters };

// The bare names of a folder's files that match a mask: no folders, pipes, sockets
// or devices, hidden files ("." names) left out, sorted in `order`.
// Raises an error naming the folder and the reason when it cannot be read.
std::vector<std::string> ListFileNames(const std::string& folder, const std::string& mask,
                                       NameOrder order = NameOrder::Natural);

// The hidden file list box: the bare names of one folder's plain files that match
// a mask, hidden files ("." names) left out, sorted in `order`.
// Reading a folder makes it the current directory.
class FileListBox {
public:
    // Raises an error naming the folder and the reason when it cannot be entered or read.
    void Read(const std::string& folder, const std::string& mask,
              NameOrder order = NameOrder::Natural);
    const std::vector<std::string>& Items() const { return items_; }
    int Count() const { return static_cast<int>(items_.size()); }

private:
    std::vector<std::string> items_;
};

}  // namespace vk
