// Names that players' file systems (FAT, exFAT) can hold, and which destinations are
// on one. Those file systems refuse some characters, drop trailing dots and blanks,
// find names without regard to letter case and keep at most 255 UTF-16 units a name;
// FAT holds no file of 4 GiB or more.
#pragma once

#include <cstdint>
#include <string>

namespace vk {

enum class PlayerFileSystem { None, Fat, ExFat };

// What a mount table's file system type is: "vfat", "msdos" and FUSE's "fuse.fusefat"
// are FAT; "exfat" and FUSE's exFAT drivers are exFAT.
PlayerFileSystem PlayerFileSystemOf(const std::string& type);

// The type of the file system that `path` (resolved, absolute) lies on, from the text
// of a mount table (/proc/self/mounts): the last mount whose point holds the path.
// Empty when none does.
std::string FileSystemTypeIn(const std::string& mounts, const std::string& path);

// One path part as FAT and exFAT hold it: the characters <>:"\|?* and control
// characters (and bytes that are no UTF-8) become '_', trailing dots and blanks go, at
// most 255 UTF-16 units stay (cut before a character); an empty part is "_".
std::string PortablePart(const std::string& part);
// A file name's stem, before its extension is added: as PortablePart, but trailing
// dots and blanks stay (the extension follows them).
std::string PortableStem(const std::string& stem);
// Each part of a folder text ("Artist/Album/") made portable; empty stays empty.
std::string PortableFolder(const std::string& folder);
// The UTF-16 units a UTF-8 text takes (a byte that is no UTF-8 counts one).
size_t Utf16Units(const std::string& text);

// The text with letters folded to one case, as FAT and exFAT compare names: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic letters.
std::string FoldLetterCase(const std::string& text);

// The largest file FAT holds.
inline constexpr int64_t FatLargestFile = 4294967295LL;  // 4 GiB - 1
// About how large an output of `lengthMs` gets: at `bitrateKbps` for a lossy format,
// or as PCM of the given rate, channels and bits for a lossless one (`pcm`).
int64_t EstimatedOutputBytes(int64_t lengthMs, int bitrateKbps, bool pcm, int sampleRate,
                             int channels, int bitsPerSample);
// Why an output of about `bytes` cannot be written to FAT; empty when it fits.
std::string FatSizeProblem(int64_t bytes);

}  // namespace vk
