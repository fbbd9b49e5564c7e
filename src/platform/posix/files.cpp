/*
 * Wraps POSIX file calls for looking at paths, listing folders, reading files and writing them so
 * that they survive a crash. Failures come back in two ways: questions and folder steps return a
 * bool or an errno value, while reading, writing and changing folder raise Error with a text
 * naming the path. The identity code turns a path into a device and inode key, or for a missing
 * path the key of the nearest existing folder plus the remaining names; FileIdentities builds keys
 * of the same form as FileIdentity but remembers folders between calls. Writers work through links
 * first, flush data before it counts as written, and keep the first error met.
 */
#include "platform/posix/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/posix/error.h"
#include "platform/posix/strutil.h"

namespace vk {

// The length test keeps a lone "/" and also guards back() against an empty string; "/a//" becomes
// "/a" and "//" becomes "/".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string FileOpenErrorText(const std::string& path, int errnum) {
    return "Cannot open file \"" + path + "\". " + SystemErrorText(errnum);
}

std::string NotRegularFileText(const std::string& path) {
    return "Cannot open file \"" + path + "\". It is not a regular file.";
}

std::string FileCreateErrorText(const std::string& path, int errnum) {
    return "Cannot create file \"" + path + "\". " + SystemErrorText(errnum);
}

std::string ConfigFolderPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty value is passed over and HOME is tried next, so the result does not
    // depend on the current directory.
    if (xdg && xdg[0] == '/') return WithoutTrailingSlash(xdg);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return WithoutTrailingSlash(std::string(home) + "/.config");
    return "";
}

// The process's umask still takes bits away from 0777.
bool CreateDir(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool ForceDirectories(const std::string& path) { return ForceDirectoriesError(path) == 0; }

int ForceDirectoriesError(const std::string& path) {
    if (path.empty()) return ENOENT;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The folder's presence decides, not the library's error: if another process made it in the
    // meantime, that is success too. ENOTDIR covers the case where no error was reported and yet
    // no folder is there.
    if (DirectoryExists(path)) return 0;
    return ec ? ec.value() : ENOTDIR;
}

// Walks upwards one name at a time until something exists. With only /a present, "/a/b/c" gives
// "/a/b/c" and then "/a/b"; removing in that order empties each folder before its parent.
std::vector<std::string> MissingFolders(const std::string& path) {
    std::vector<std::string> missing;
    std::string folder = path;
    for (;;) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        struct stat st;
        // lstat makes a dangling link count as present, so the walk ends there and the link is not
        // reported as missing.
        if (folder.empty() || folder == "/" || ::lstat(folder.c_str(), &st) == 0) break;
        missing.push_back(folder);
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos) break;
        // For a slash at position 0 one character is kept, so "/x" goes on to "/" and not to an
        // empty string.
        folder.resize(slash == 0 ? 1 : slash);
    }
    return missing;
}

// rmdir itself refuses a folder with entries, so no separate test for emptiness is needed that
// could be outdated by the time of removal.
bool RemoveEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

// Pipes, sockets and devices count as files here, and a dangling link does not, as stat follows
// it. RegularFileExists is the stricter test.
bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool RegularFileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string FileIdentity(const std::string& path) {
    auto key = [](const struct stat& st) {
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    };
    struct stat st;
    // stat follows links, so a link and the file it leads to give the same key.
    if (::stat(path.c_str(), &st) == 0) return key(st);
    // Not there yet: the nearest folder above it that exists, and the rest of the path.
    std::string folder = path, rest;
    // Each round moves one name from folder to the front of rest. With only /data there, as 8:12,
    // "/data/new/x.txt" first tries /data/new with rest "x.txt", then finds /data with rest
    // "new/x.txt" and returns "8:12/new/x.txt".
    for (;;) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        const size_t slash = folder.rfind('/');
        const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
        rest = rest.empty() ? name : name + "/" + rest;
        if (slash == std::string::npos)
            folder = ".";
        else
            folder = folder.substr(0, slash == 0 ? 1 : slash);
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return key(st) + "/" + NormalisePath(rest);
        // There is nothing further up to try, so the text of the path has to do. The prefix keeps
        // such a key apart from the others, which begin with a device number.
        if (folder == "/" || folder == ".") return "path:" + NormalisePath(path);
    }
}

namespace {
// Must give the same text as the key lambda in FileIdentity, or keys from the two would no longer
// match.
std::string IdentityKey(const struct stat& st) {
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// The folder a path is in and its last name, as FileIdentity walks them.
std::pair<std::string, std::string> SplitLast(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // "x" gives "." and "x", "/x" gives "/" and "x", and "/" gives "/" with an empty name, which
    // Stat handles by using the full path.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}
}  // namespace

// Finds a folder's entry by way of its parent's, storing each level passed, so a later path below
// the same missing folder costs no system call here. An entry with an empty key means that not
// even "/" or "." could be looked at.
const FileIdentities::Folder& FileIdentities::FolderOf(const std::string& folder) {
    if (const auto found = folders_.find(folder); found != folders_.end()) return found->second;
    Folder entry;
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        entry = {true, IdentityKey(st), ""};
    } else if (folder != "/" && folder != ".") {
        auto [parent, name] = SplitLast(folder);
        const Folder& above = FolderOf(parent);  // unordered_map keeps references valid
        // Under an existing /data with key 8:12, the missing /data/a gets key 8:12 and rest "a";
        // /data/a/b then takes the same key and rest "a/b".
        if (above.exists)
            entry = {false, above.key, name};
        else if (!above.key.empty())
            entry = {false, above.key, above.rest + "/" + name};
    }
    return folders_.emplace(folder, std::move(entry)).first->second;
}

FileIdentities::~FileIdentities() {
    // A descriptor of -1 marks a slot that was not used or whose folder could not be opened.
    for (const OpenFolder& o : open_)
        if (o.fd >= 0) ::close(o.fd);
}

int FileIdentities::Stat(const std::string& folder, const std::string& name,
                         const std::string& path, struct stat* st) {
    // When the folder is not the latest one, the other slot is tried. If that does not hold it
    // either, it is the one used longer ago and is replaced. Paths alternating between two folders
    // therefore keep both open.
    if (open_[latest_].path != folder) {
        latest_ = 1 - latest_;
        OpenFolder& o = open_[latest_];
        if (o.path != folder) {
            if (o.fd >= 0) ::close(o.fd);
            // O_PATH needs no read permission on the folder, as names are only looked up through
            // it. The path is stored even when opening fails, so the failure is not retried for
            // every file there.
            o.fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            o.path = folder;
        }
    }
    const int fd = open_[latest_].fd;
    // Without a descriptor, or for "/" whose name is empty, the full path gives the answer.
    if (fd < 0 || name.empty()) return ::stat(path.c_str(), st);
    return ::fstatat(fd, name.c_str(), st, 0);
}

std::string FileIdentities::operator()(const std::string& path, SeenFile* seen) {
    auto [folderPath, name] = SplitLast(path);
    const Folder& folder = FolderOf(folderPath);
    SeenFile ignored;
    SeenFile& saw = seen ? *seen : ignored;
    // Clears what an earlier call left in the caller's object. The source size mark is not read
    // here, so its fields stay at their defaults.
    saw = SeenFile{};
    saw.known = true;
    saw.folderMissing = !folder.exists;
    if (folder.exists) {
        struct stat st;
        if (Stat(folderPath, name, path, &st) == 0) {
            // Seconds are widened to 64 bits before the multiplication, so it cannot overflow a
            // narrower time type; 2 seconds and 5 nanoseconds give 2000000005.
            saw.stamp = FileStamp{
                static_cast<int64_t>(st.st_size),
                static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
            return IdentityKey(st);
        }
        // The folder exists but the name leads nowhere: it is missing or a dangling link. The
        // folder's key and the name stand for it, as in FileIdentity.
        return folder.key + "/" + NormalisePath(name);
    }
    // Nothing is there in a folder that is not.
    if (folder.key.empty()) return "path:" + NormalisePath(path);
    return folder.key + "/" + NormalisePath(folder.rest + "/" + name);
}

// False also when either name cannot be looked at, so it does not prove that there are two
// different files.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int FolderUseError(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    // A file on the way fails with ENOTDIR even where later parts are missing.
    return errno == ENOENT ? 0 : errno;
}

// The largest count makes ReadFileTail take the file's whole size.
std::string ReadFileBytes(const std::string& path) { return ReadFileTail(path, INT64_MAX); }

std::string ReadFileTail(const std::string& path, int64_t count) {
    // Non-blocking, so that a named pipe or a device under a file's name cannot hold
    // the window; only a regular file is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw Error(FileOpenErrorText(path, errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        // errno says something only if the first fstat failed. The second call tells that case
        // from a successful look at something that is no regular file, where err is left over from
        // earlier.
        const bool stated = ::fstat(fd, &st) == 0;
        ::close(fd);
        if (!stated) throw Error(FileOpenErrorText(path, err));
        if (S_ISDIR(st.st_mode)) throw Error(FileOpenErrorText(path, EISDIR));
        throw Error(NotRegularFileText(path));
    }
    int64_t size = st.st_size;
    int64_t take = std::min(size, count);
    std::string bytes(static_cast<size_t>(take), '\0');
    int64_t done = 0;
    while (done < take) {
        // Reads from size - take onwards: for 100 bytes and a count of 30 it starts at 70. A short
        // read moves both the buffer position and the file offset on by done.
        ssize_t n =
            ::pread(fd, bytes.data() + done, static_cast<size_t>(take - done), size - take + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    ::close(fd);
    // Drops the unread rest, so a file that shrank after fstat does not end in made-up NUL bytes.
    bytes.resize(static_cast<size_t>(done));
    return bytes;
}

std::string FollowLinks(const std::string& path) {
    std::string current = path;
    // As many links as the system follows in one name.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string target(PATH_MAX + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        // A result that fills the buffer may have been cut short, so the link itself is returned
        // rather than a wrong name.
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return current;
        target.resize(static_cast<size_t>(n));
        // A relative target counts from the link's folder, not the current directory: /etc/a
        // leading to "b" gives /etc/b.
        current = target[0] == '/' ? target : ExtractFilePath(current) + target;
    }
    // Still a link after 40 steps, most likely a loop; WriteFileAtomic tests for this and raises
    // ELOOP.
    return current;
}

bool ReadOnlyFile(const std::string& path) {
    struct stat st;
    // A file that is missing or cannot be looked at is not called read-only.
    if (::stat(path.c_str(), &st) != 0) return false;
    // The owner's write bit counts even for a process that may write anything.
    return (st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0;
}

void WriteFileAtomic(const std::string& path, const std::string& bytes) {
    // Through a link (dotfiles kept elsewhere) the file it leads to is replaced.
    const std::string target = FollowLinks(path);
    struct stat old;
    const bool existed = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    struct stat link;
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        throw Error(FileCreateErrorText(path, ELOOP));  // a loop of links
    // The temporary file has to lie in the target's own folder, because rename cannot cross file
    // systems.
    std::string folder = ExtractFilePath(target);
    std::string tmpl =
        (folder.empty() ? std::string("./") : folder) + "." + ExtractFileName(target) + ".XXXXXX";
    // mkstemp writes the name it chose into tmpl, which the later rename and unlink rely on. It
    // creates the file for its owner alone, hence the fchmod in both cases below.
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw Error(FileCreateErrorText(path, errno));
    size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing without an error is treated as a full disk, as the loop would
        // otherwise not end.
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The data must be on the disk before the rename; otherwise a crash could leave the target's
    // name on an empty or partial file.
    if (!err && ::fsync(fd) != 0) err = errno;
    // Owner first, then mode, since changing the owner can clear the set-user-ID and set-group-ID
    // bits. Both come before the rename, so the target does not appear with the temporary file's
    // permissions.
    if (existed) {
        // The owner and group where allowed (a group may not be ours); the mode always.
        const bool owned = ::fchown(fd, old.st_uid, old.st_gid) == 0;
        (void)owned;
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        ::fchmod(fd, 0644);
    }
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(tmpl.c_str(), target.c_str()) != 0) err = errno;
    // Up to here the target is untouched, so removing the temporary file leaves things as they
    // were.
    if (err) {
        ::unlink(tmpl.c_str());
        throw Error(FileCreateErrorText(path, err));
    }
}

int64_t FileSizeOf64(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

void AppendLineSynced(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw Error(FileCreateErrorText(path, errno));
    // Text and line break go out in one buffer, so normally in one write at the end of the file.
    // If a failure cuts it short, EndLastLineSynced closes the partial line later.
    const std::string bytes = line + "\n";
    int err = 0;
    size_t done = 0;
    while (done < bytes.size() && err == 0) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write leaves err at 0, and the loop tries the same bytes again.
        if (n < 0 && errno != EINTR) err = errno;
        if (n > 0) done += static_cast<size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err) throw Error(FileCreateErrorText(path, err));
}

int EndLastLineSynced(const std::string& path) {
    // Opened for reading too, since the last byte is looked at; O_APPEND puts the added line break
    // at the end wherever the read took place.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int err = 0;
    struct stat st {};
    // Starting with a line break makes an empty file count as properly ended, so nothing is
    // written to it.
    char last = '\n';
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1)
        err = errno != 0 ? errno : EIO;
    if (err == 0 && last != '\n') {
        ssize_t n = 0;
        do n = ::write(fd, "\n", 1);
        while (n < 0 && errno == EINTR);
        if (n != 1) err = n < 0 ? errno : EIO;
        if (err == 0 && ::fsync(fd) != 0) err = errno;
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

std::string CurrentDir() {
    char buf[PATH_MAX + 1];
    if (!::getcwd(buf, sizeof buf)) return "";
    return buf;
}

std::string AbsolutePath(const std::string& path) {
    // Only the front is completed: in /home/u, "../x" becomes "/home/u/../x", with the ".." kept.
    if (!path.empty() && path[0] == '/') return path;
    return IncludeTrailingSlash(CurrentDir()) + path;
}

void SetCurrentDir(const std::string& path) {
    if (::chdir(path.c_str()) != 0)
        throw Error("Cannot open folder \"" + path + "\". " + SystemErrorText(errno));
}

namespace {
FolderId IdOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}
}  // namespace

bool FolderIdOf(const std::string& path, FolderId& id) {
    struct stat st;
    // On failure id keeps the value the caller gave it.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    id = IdOf(st);
    return true;
}

bool ListFolder(const std::string& folder, std::vector<DirEntry>& entries, std::string* error) {
    entries.clear();
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        if (error) *error = SystemErrorText(errno);
        return false;
    }
    const std::string prefix = IncludeTrailingSlash(folder);
    while (dirent* d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        DirEntry entry;
        entry.name = name;
        // The type that readdir supplies spares a stat for ordinary files; folders still need one
        // for their device and inode. If that one fails, the folder id stays unknown.
        if (d->d_type == DT_DIR) {
            entry.isDir = true;
            // The entry's own inode is not the folder's when another file system is
            // mounted on it; the folder's device and inode tell.
            struct stat st;
            if (::fstatat(::dirfd(dir), d->d_name, &st, 0) == 0) entry.folder = IdOf(st);
        } else if (d->d_type == DT_REG) {
            entry.isRegular = true;
        } else if (d->d_type == DT_FIFO || d->d_type == DT_SOCK || d->d_type == DT_CHR ||
                   d->d_type == DT_BLK) {
            entry.isSpecial = true;
        } else {
            // Links come here, and so do entries whose type the file system does not report. lstat
            // tells whether the entry is a link, stat what it leads to; for a dangling link stat
            // fails and isLink alone is set.
            struct stat st;
            std::string full = prefix + name;
            if (::lstat(full.c_str(), &st) == 0) entry.isLink = S_ISLNK(st.st_mode);
            if (::stat(full.c_str(), &st) == 0) {
                entry.isDir = S_ISDIR(st.st_mode);
                if (entry.isDir) entry.folder = IdOf(st);
                entry.isRegular = S_ISREG(st.st_mode);
                entry.isSpecial = !entry.isDir && !entry.isRegular;
            }
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return true;
}

namespace {
// `shownAs` names the folder in the error: the current directory is listed as ".".
std::vector<std::string> FileNamesIn(const std::string& folder, const std::string& mask,
                                     const std::string& shownAs, NameOrder order) {
    std::vector<DirEntry> entries;
    std::string error;
    if (!ListFolder(folder, entries, &error))
        throw Error("Cannot open folder \"" + shownAs + "\". " + error);
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        // A pipe or device is no file to read; a dangling link is listed and fails
        // when it is opened.
        if (entry.isDir || entry.isSpecial || entry.name[0] == '.') continue;
        if (MatchesMask(entry.name, mask)) names.push_back(entry.name);
    }
    if (order == NameOrder::Natural) {
        std::sort(names.begin(), names.end(), NaturalLess);
    } else {
        // Equal names apart from case are ordered by their bytes, so the result does not depend on
        // the listing order: "b", "B", "a" become "a", "B", "b".
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            const std::string la = Lower(a), lb = Lower(b);
            return la != lb ? la < lb : a < b;
        });
    }
    return names;
}
}  // namespace

std::vector<std::string> ListFileNames(const std::string& folder, const std::string& mask,
                                       NameOrder order) {
    return FileNamesIn(folder, mask, folder, order);
}

void FileListBox::Read(const std::string& folder, const std::string& mask, NameOrder order) {
    // Emptied first, so that a folder that cannot be entered or read leaves an empty list and not
    // the previous folder's names.
    items_.clear();
    SetCurrentDir(folder);
    // Listed as "." because the process is already inside: a relative folder name would now be
    // looked up below itself. The name given is passed along for the error text.
    items_ = FileNamesIn(".", mask, folder, order);
}

}  // namespace vk
