/*
 * Tells from mount table text whether a path lies on FAT or exFAT, and makes names and sizes fit
 * for such a file system. A caller gets the type text from FileSystemTypeIn and classifies it with
 * PlayerFileSystemOf. CharacterAt carries the text routines: replacing, counting and case folding
 * all step by its result and take 0 as one stray byte, so their loops move on even through broken
 * text. No state is kept between calls.
 */
#include "library/portable_names_rules.h"

#include <cstring>
#include <vector>

#include "platform/posix/strutil.h"

namespace vk {

PlayerFileSystem PlayerFileSystemOf(const std::string& type) {
    for (const char* fat : {"vfat", "msdos", "fat", "fuse.fusefat"})
        if (type == fat) return PlayerFileSystem::Fat;
    for (const char* exfat : {"exfat", "fuse.exfat", "fuse.exfat-fuse", "fuseblk.exfat"})
        if (type == exfat) return PlayerFileSystem::ExFat;
    return PlayerFileSystem::None;
}

namespace {
// A mount table field: "\040" and the like stand for the byte of that octal value.
std::string Unescaped(const std::string& field) {
    const auto octal = [&](size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        // All three digits must be there, else the backslash is kept as it is. "\040" gives 0 << 6
        // | 4 << 3 | 0 = 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            text += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

bool Holds(const std::string& point, const std::string& path) {
    // The root needs its own case: in "/mnt" the character after "/" is 'm', which the test at the
    // end would refuse.
    if (point == "/") return !path.empty() && path[0] == '/';
    if (path.compare(0, point.size(), point) != 0) return false;
    // The match must end at a part's border: "/mnt/usb" holds "/mnt/usb/a" but not "/mnt/usb2".
    return path.size() == point.size() || path[point.size()] == '/';
}

// The length of the UTF-8 character that starts at `i`; 0 when no valid one does.
size_t CharacterAt(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) return 1;
    size_t length = 0;
    // 0x80..0xC1 match no branch: they are continuation bytes, or leads that could only begin
    // overlong forms.
    if (b >= 0xC2 && b <= 0xDF)
        length = 2;
    else if (b >= 0xE0 && b <= 0xEF)
        length = 3;
    else if (b >= 0xF0 && b <= 0xF4)
        length = 4;
    // Must come before the loop, which reads up to `length` bytes.
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and code points beyond U+10FFFF are no UTF-8.
    if (b == 0xE0 && byte(i + 1) < 0xA0) return 0;
    if (b == 0xED && byte(i + 1) >= 0xA0) return 0;
    if (b == 0xF0 && byte(i + 1) < 0x90) return 0;
    if (b == 0xF4 && byte(i + 1) >= 0x90) return 0;
    return length;
}

// The characters replaced, each character kept whole; cut at 255 UTF-16 units.
std::string Replaced(const std::string& part) {
    constexpr size_t kMostUnits = 255;
    std::string text;
    size_t units = 0;
    for (size_t i = 0; i < part.size();) {
        const size_t length = CharacterAt(part, i);
        const auto b = static_cast<unsigned char>(part[i]);
        const bool refused = length == 0 || b < 0x20 || b == 0x7F || std::strchr("<>:\"\\|?*", b);
        const size_t taken = length == 0 ? 1 : length;
        // A four-byte character is a surrogate pair in UTF-16. With 254 units used it no longer
        // fits, so the text ends there rather than with half a pair.
        const size_t needs = length == 4 ? 2 : 1;
        if (units + needs > kMostUnits) break;
        units += needs;
        if (refused)
            text += '_';
        else
            text.append(part, i, taken);
        i += taken;
    }
    return text;
}
}  // namespace

std::string FileSystemTypeIn(const std::string& mounts, const std::string& path) {
    std::string type;
    size_t start = 0;
    while (start < mounts.size()) {
        size_t end = mounts.find('\n', start);
        if (end == std::string::npos) end = mounts.size();
        const std::string line = mounts.substr(start, end - start);
        start = end + 1;
        // device, mount point, type, options, ...
        const size_t a = line.find(' ');
        const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        const size_t c = b == std::string::npos ? b : line.find(' ', b + 1);
        if (c == std::string::npos) continue;
        // A later mount over the same place (or a deeper one) hides the earlier.
        if (Holds(Unescaped(line.substr(a + 1, b - a - 1)), path))
            type = line.substr(b + 1, c - b - 1);
    }
    return type;
}

size_t Utf16Units(const std::string& text) {
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t length = CharacterAt(text, i);
        units += length == 4 ? 2 : 1;
        i += length == 0 ? 1 : length;
    }
    return units;
}

std::string PortableStem(const std::string& stem) {
    const std::string text = Replaced(stem);
    return text.empty() ? "_" : text;
}

std::string PortablePart(const std::string& part) {
    // Trimming follows the cut, because cutting at 255 units can itself leave a dot or blank last.
    // A part of dots alone ends up empty and becomes "_".
    std::string text = Replaced(part);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text.empty() ? "_" : text;
}

std::string PortableFolder(const std::string& folder) {
    std::string result;
    size_t start = 0;
    while (start < folder.size()) {
        size_t slash = folder.find('/', start);
        if (slash == std::string::npos) slash = folder.size();
        // Empty parts are dropped, so "/a//b" becomes "a/b/".
        if (slash > start) result += PortablePart(folder.substr(start, slash - start)) + "/";
        start = slash + 1;
    }
    return result;
}

namespace {
// The lower-case letter of a code point in the folded ranges; the point itself else.
uint32_t Folded(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;  // Latin-1
    // The points left out have no partner beside them: the pair rule would turn 0x130, the dotted
    // capital I, into 0x131, the dotless small one.
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Latin Extended-A: pairs, upper case first (odd ones in 0x139..0x148, 0x179..0x17E)
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper) return (c % 2 == 1) ? c + 1 : c;
        // Its small letter lies in Latin-1; the even rule below would give 0x179, another capital.
        if (c == 0x178) return 0xFF;
        return (c % 2 == 0) ? c + 1 : c;
    }
    // 0x3A2 is unassigned; adding 32 would make it the final sigma, 0x3C2.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

// Three bytes are enough, since FoldLetterCase copies four-byte characters without decoding them.
void AppendUtf8(uint32_t c, std::string& text) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}
}  // namespace

std::string FoldLetterCase(const std::string& text) {
    std::string folded;
    folded.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = CharacterAt(text, i);
        const auto b = static_cast<unsigned char>(text[i]);
        // Stray bytes are copied unchanged, so names that differ only in them stay different.
        if (length == 1 || length == 0 || length == 4) {
            folded.append(text, i, length == 0 ? 1 : length);
            if (length == 1 && b >= 'A' && b <= 'Z') folded.back() = static_cast<char>(b + 32);
            i += length == 0 ? 1 : length;
            continue;
        }
        // The mask keeps the lead byte's payload bits. C3 89 gives 3 << 6 | 9 = 0xC9, which folds
        // to 0xE9 and is written as C3 A9.
        uint32_t c = b & (length == 2 ? 0x1F : 0x0F);
        for (size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        AppendUtf8(Folded(c), folded);
        i += length;
    }
    return folded;
}

int64_t EstimatedOutputBytes(int64_t lengthMs, int bitrateKbps, bool pcm, int sampleRate,
                             int channels, int bitsPerSample) {
    if (lengthMs <= 0) return 0;
    if (pcm) {
        // The cast makes the whole product 64-bit. With nothing known it is 44100 * 2 * 2 =
        // 176400, so 180000 ms take 31752000 bytes.
        const int64_t bytesPerSecond = static_cast<int64_t>(sampleRate > 0 ? sampleRate : 44100) *
                                       (channels > 0 ? channels : 2) *
                                       ((bitsPerSample > 0 ? bitsPerSample : 16) / 8);
        return lengthMs * bytesPerSecond / 1000;
    }
    return lengthMs * bitrateKbps / 8;  // kbit/s * ms / 8 = bytes
}

std::string FatSizeProblem(int64_t bytes) {
    // A file of exactly the limit still fits. The message rounds down to whole MiB: 5000000000
    // bytes show as 4768.
    if (bytes <= FatLargestFile) return "";
    return "the output would be about " + IntToStr(bytes / (1024 * 1024)) +
           " MiB, more than the 4 GiB a file on a FAT file system can hold";
}

}  // namespace vk
