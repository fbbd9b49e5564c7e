#include "platform/posix/file_link.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/error.h"
#include "platform/posix/strutil.h"

namespace vk {

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The errors that say the file systems cannot share data or names between these files,
// as opposed to a failure of the disk.
bool CannotLink(int error) {
    return error == EXDEV || error == EOPNOTSUPP || error == ENOTTY || error == EINVAL ||
           error == EPERM || error == EMLINK || error == ENOSYS || error == EBADF ||
           error == ETXTBSY;
}

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A hard link at a hidden name, then renamed over the output. Nothing when it was made
// (or was there already); else why not, with `failed` set when the disk failed rather
// than the link.
std::string HardLink(const std::string& source, const std::string& output, bool* failed) {
    struct stat in {};
    struct stat out {};
    if (stat(source.c_str(), &in) != 0 || !S_ISREG(in.st_mode)) {
        *failed = true;
        return "cannot read the source file " + source + ": " +
               (S_ISDIR(in.st_mode) ? SystemErrorText(EISDIR) : SystemErrorText(errno));
    }
    // A rename between two names of one file does nothing: the output is that link.
    if (lstat(output.c_str(), &out) == 0 && S_ISREG(out.st_mode) && SameInode(in, out)) return "";
    const std::string folder = FolderOf(output);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string hidden = HiddenNameIn(folder);
        if (link(source.c_str(), hidden.c_str()) != 0) {
            if (errno == EEXIST) continue;
            *failed = !CannotLink(errno);
            return SystemErrorText(errno);
        }
        if (rename(hidden.c_str(), output.c_str()) != 0) {
            const int error = errno;
            unlink(hidden.c_str());
            *failed = true;
            return "cannot write " + output + ": " + SystemErrorText(error);
        }
        return "";
    }
    *failed = true;
    return "cannot find a free temporary name in " + folder;
}

// Opens a regular file for reading; -1 with errno set when it cannot.
int OpenRegular(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

PlaceEnd Clone(const std::string& source, const std::string& output, std::string* error,
               const std::function<bool()>& stopped,
               const std::function<void(int64_t, int64_t)>& progress) {
    PlaceEnd end;
    WholeFile file;
    if (!file.Create(output, error)) return end;
    const int in = OpenRegular(source);
    int why = in < 0 ? errno : 0;
    if (in >= 0 && ioctl(file.Fd(), FICLONE, in) != 0) why = errno;
    struct stat st {};
    const int64_t size = in >= 0 && fstat(in, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    if (in >= 0) close(in);
    if (in >= 0 && why == 0) {
        if (progress) progress(size, size);
        if (stopped && stopped()) {
            end.end = CopyEnd::Stopped;
            return end;
        }
        end.end = file.Commit(error) ? CopyEnd::Copied : CopyEnd::Failed;
        return end;
    }
    if (in >= 0 && !CannotLink(why)) {
        *error = "cannot copy " + source + ": " + SystemErrorText(why) + "; no output written";
        return end;
    }
    // The clone left the file as it was: empty. An unreadable source fails here with
    // the copy's own reason.
    if (in >= 0) end.fallback = SystemErrorText(why);
    end.end = CopyBytes(source, file, error, stopped, progress);
    if (end.end == CopyEnd::Copied && stopped && stopped()) end.end = CopyEnd::Stopped;
    if (end.end == CopyEnd::Copied && !file.Commit(error)) end.end = CopyEnd::Failed;
    return end;
}

}  // namespace

PlaceEnd PlaceFileWhole(const std::string& source, const std::string& output, LinkMode mode,
                        std::string* error, const std::function<bool()>& stopped,
                        const std::function<void(int64_t, int64_t)>& progress) {
    if (mode == LinkMode::Reflink) return Clone(source, output, error, stopped, progress);
    PlaceEnd end;
    if (mode == LinkMode::Hard) {
        if (stopped && stopped()) {
            end.end = CopyEnd::Stopped;
            return end;
        }
        bool failed = false;
        const std::string why = HardLink(source, output, &failed);
        if (why.empty()) {
            struct stat st {};
            const int64_t size = stat(output.c_str(), &st) == 0 ? st.st_size : 0;
            if (progress) progress(size, size);
            end.end = CopyEnd::Copied;
            return end;
        }
        if (failed) {
            *error = why;
            return end;
        }
        end.fallback = why;
    }
    end.end = CopyFileWhole(source, output, error, stopped, progress);
    return end;
}

bool SeparateLinks(const std::string& path, std::string* error) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink <= 1) return true;
    const CopyEnd end = CopyFileWhole(path, path, error, {});
    return end == CopyEnd::Copied;
}

bool OtherNameOf(const std::string& other, const std::string& path) {
    struct stat a {};
    struct stat b {};
    if (lstat(other.c_str(), &a) != 0 || !S_ISREG(a.st_mode) || stat(path.c_str(), &b) != 0 ||
        !SameInode(a, b))
        return false;
    // One folder entry seen through two spellings is no other name.
    struct stat folderA {};
    struct stat folderB {};
    if (stat(FolderOf(other).c_str(), &folderA) != 0 || stat(FolderOf(path).c_str(), &folderB) != 0)
        return false;
    return !SameInode(folderA, folderB) || ExtractFileName(other) != ExtractFileName(path);
}

}  // namespace vk
