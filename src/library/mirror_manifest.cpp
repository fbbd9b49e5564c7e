/*
 * Turns the mirror's entries into tab-separated text and back, and stores that text in the
 * destination folder. Reading runs from ReadManifest through ParseManifest, which hands the lines
 * after the header to TakeLine in file order, all working on one map, so that a later line wins
 * over an earlier one. Whole rewrites and single appends both build their lines with ManifestLine.
 * The writing and reading halves share a format that has to change on both sides at once: the
 * header, the field order, the escapes and the kind letters.
 */
#include "library/mirror_manifest.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/posix/files.h"
#include "platform/posix/strutil.h"

namespace vk {

namespace {
// Compared as a whole line, so changing even one character makes existing lists read as empty.
constexpr const char* kHeader = "# varnalo-kesh mirror 1";

// Fields are separated by tabs; a tab, line break or backslash in a path is escaped.
std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The backslash needs its own escape, or a name that really holds a backslash followed by
        // t would come back with a tab in it.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::optional<std::string> Unescaped(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash at the very end has none, and
        // the text is refused.
        if (++i >= text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// The line's tab-separated fields; false when there are more than `most`.
bool Fields(std::string_view line, std::string_view* fields, size_t most, size_t& count) {
    count = 0;
    for (;;) {
        const size_t tab = line.find('\t');
        // Tested before the store, so the array of `most` views is never overrun: with 8, a ninth
        // field fails here. Empty fields count too, so an empty line gives one field.
        if (count == most) return false;
        fields[count++] = line.substr(0, tab);
        if (tab == std::string_view::npos) return true;
        line.remove_prefix(tab + 1);
    }
}

template <typename Number>
std::optional<Number> NumberIn(std::string_view text, int base = 10) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // The whole text has to be the number: "12x" stops at the x and is refused, as are an empty
    // field and a value too large for the type.
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<MadeKind> KindOf(std::string_view text) {
    if (text == "a") return MadeKind::Audio;
    if (text == "c") return MadeKind::Companion;
    if (text == "p") return MadeKind::Playlist;
    return std::nullopt;
}

// The inverse of KindOf; a new kind needs a letter in both, else it is written as audio.
const char* KindText(MadeKind kind) {
    switch (kind) {
        case MadeKind::Companion:
            return "c";
        case MadeKind::Playlist:
            return "p";
        case MadeKind::Audio:
            break;
    }
    return "a";
}

// One line into `entries`; false when it does not read.
bool TakeLine(std::string_view line, MirrorEntries& entries) {
    std::string_view f[8];
    size_t count = 0;
    if (!Fields(line, f, 8, count)) return false;
    // A drop line has just two fields. Dropping an output that has no entry changes nothing and
    // still counts as read.
    if (count == 2 && f[0] == "-") {
        const std::optional<std::string> output = Unescaped(f[1]);
        if (!output) return false;
        entries.erase(*output);
        return true;
    }
    if (count != 8) return false;
    const std::optional<MadeKind> kind = KindOf(f[0]);
    std::optional<std::string> output = Unescaped(f[1]), source = Unescaped(f[2]);
    const auto sourceSize = NumberIn<int64_t>(f[3]);
    const auto hash = NumberIn<uint64_t>(f[4], 16);
    const auto sourceTime = NumberIn<int64_t>(f[5]);
    const auto outputSize = NumberIn<int64_t>(f[6]), outputTime = NumberIn<int64_t>(f[7]);
    // Everything is checked before the map is touched, so a bad line leaves an earlier entry for
    // the same output as it was. An empty output name is refused, an empty source is not.
    if (!kind || !output || output->empty() || !source || !sourceSize || !hash || !sourceTime ||
        !outputSize || !outputTime)
        return false;
    entries.insert_or_assign(std::move(*output), MirrorEntry{*kind,
                                                             std::move(*source),
                                                             {*sourceSize, *hash},
                                                             *sourceTime,
                                                             {*outputSize, *outputTime}});
    return true;
}
}  // namespace

MirrorEntries ParseManifest(const std::string& text) {
    MirrorEntries entries;
    const std::string_view all(text);
    // About one line per 120 bytes.
    entries.reserve(all.size() / 100 + 1);
    size_t start = 0;
    bool first = true;
    while (start < all.size()) {
        const size_t end = all.find('\n', start);
        // A last line without its line break was cut short: it is not taken.
        if (end == std::string_view::npos) break;
        const std::string_view line = all.substr(start, end - start);
        start = end + 1;
        if (first) {
            // Not the mirror's list at all: nothing in it is taken as the mirror's.
            if (line != kHeader) return {};
            first = false;
            continue;
        }
        // The result is ignored on purpose: one bad line costs only itself, and reading goes on.
        TakeLine(line, entries);
    }
    return entries;
}

std::string ManifestLine(const std::string& output, const MirrorEntry& e) {
    char hash[17];
    // Sixteen digits and the terminator fill the 17 bytes. A hash of 0x1f is written as
    // 000000000000001f, with no 0x, which the base 16 read would stop at.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(e.sourceId.hash));
    // The order here is that of f[0] to f[7] in TakeLine. The line break is left to the callers.
    return std::string(KindText(e.kind)) + "\t" + Escaped(output) + "\t" + Escaped(e.source) +
           "\t" + IntToStr(e.sourceId.size) + "\t" + hash + "\t" + IntToStr(e.sourceMtimeNs) +
           "\t" + IntToStr(e.output.size) + "\t" + IntToStr(e.output.mtimeNs);
}

std::string ManifestDropLine(const std::string& output) { return "-\t" + Escaped(output); }

std::string ManifestText(const MirrorEntries& entries) {
    // Pointers to the map's own elements save copying them, and sorting makes equal maps give
    // equal text whatever their hash order.
    std::vector<const MirrorEntries::value_type*> sorted;
    sorted.reserve(entries.size());
    for (const auto& entry : entries) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    std::string text = std::string(kHeader) + "\n";
    for (const auto* entry : sorted) text += ManifestLine(entry->first, entry->second) + "\n";
    return text;
}

MirrorEntries ReadManifest(const std::string& dest) {
    const std::string path = dest + MirrorManifestName;
    if (!RegularFileExists(path)) return {};
    try {
        return ParseManifest(ReadFileBytes(path));
    } catch (...) {
        // An unreadable list makes nothing the mirror's: nothing is moved or removed.
        return {};
    }
}

// Replaced lines and drop lines that appends have gathered vanish here, as only the map's present
// entries are written.
void WriteManifest(const std::string& dest, const MirrorEntries& entries) {
    WriteFileAtomic(dest + MirrorManifestName, ManifestText(entries));
}

void AppendManifest(const std::string& dest, const std::string& output, const MirrorEntry& entry) {
    const std::string path = dest + MirrorManifestName;
    // The header has to be there before any entry, since ParseManifest takes nothing from a text
    // that starts otherwise.
    if (!RegularFileExists(path)) WriteFileAtomic(path, std::string(kHeader) + "\n");
    // A line cut short by a crash is ended first, so that it spoils no other.
    const bool ended = ReadFileTail(path, 1) == "\n";
    AppendLineSynced(path, (ended ? "" : "\n") + ManifestLine(output, entry));
}

bool StillAsMade(const MirrorEntry& entry, const std::optional<FileStamp>& stamp) {
    // No stamp means no file, which never matches. Size and time are compared exactly, with no
    // tolerance.
    return stamp && stamp->size == entry.output.size && stamp->mtimeNs == entry.output.mtimeNs;
}

}  // namespace vk
