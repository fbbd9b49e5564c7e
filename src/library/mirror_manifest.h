// The mirror's own list of the files it made in a destination: which source each
// came from, what that source's content was, and the output's size and time as it was
// written. Only a file that is still exactly as listed counts as the mirror's own: a
// file it did not make, or one that was changed or replaced since, is never moved or
// removed. The list is a file in the destination itself, so it works on every file
// system (FAT and exFAT keep no extended attributes) and travels with the card.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "platform/posix/file_stamp.h"
#include "platform/posix/library_files.h"

namespace vk {

// What a mirror made.
enum class MadeKind { Audio, Companion, Playlist };

struct MirrorEntry {
    MadeKind kind = MadeKind::Audio;
    std::string source;  // absolute
    ContentId sourceId;  // the source's content when the output was made
    // The source's time then: an output is up to date while its source keeps its size
    // and time, whatever the output's own time (FAT keeps times to 2 s only).
    int64_t sourceMtimeNs = 0;
    FileStamp output;  // the output's size and time as written
    bool operator==(const MirrorEntry&) const = default;
};

// The file's name in the destination.
inline constexpr const char* MirrorManifestName = ".varnalo-kesh-mirror";

// The entries by output path relative to the destination.
using MirrorEntries = std::unordered_map<std::string, MirrorEntry>;

// The list's text: a first line naming it, then one line per entry; an appended line
// for an output replaces what was said of it before, and a line "-" + output drops it.
// Lines that do not read (a line cut short by a crash) are passed over.
MirrorEntries ParseManifest(const std::string& text);
// The whole list, its lines in the order of their outputs.
std::string ManifestText(const MirrorEntries& entries);
std::string ManifestLine(const std::string& output, const MirrorEntry& entry);
std::string ManifestDropLine(const std::string& output);

// The list in `dest` (ending in '/'); empty when there is none or it cannot be read.
MirrorEntries ReadManifest(const std::string& dest);
// Writes the whole list, replacing the file at once; raises the file-creation error.
void WriteManifest(const std::string& dest, const MirrorEntries& entries);
// Adds one entry to the file on the disk, so that it survives a crash before the list
// is written whole again; raises the file-creation error.
void AppendManifest(const std::string& dest, const std::string& output, const MirrorEntry& entry);

// Whether `stamp` (what is at the output now) is what the entry says was written.
bool StillAsMade(const MirrorEntry& entry, const std::optional<FileStamp>& stamp);

}  // namespace vk
