/*
 * Turns BatchOptions into "Key: value" lines for the settings file and reads them back.
 * OptionLines writes a line just for an option that differs from its default, so a missing line
 * and a default mean the same. ReadOptionLines goes the other way: KeyOf finds the key, the rest
 * of the line is trimmed, and TakeOptionLine stores it, after offering it to TakeLibraryLine. The
 * range checks sit between the two, so a number out of range falls back to the default when read.
 */
#include "settings/options_rules.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "platform/posix/strutil.h"

namespace vk {

namespace {
// The keys as written, padded to the width of the other settings lines.
constexpr const char* kName = "Name:";
constexpr const char* kExisting = "Existing:";
constexpr const char* kCopySame = "CopySame:";
constexpr const char* kVerify = "Verify:";
constexpr const char* kBitrate = "Bitrate:";
constexpr const char* kVbr = "VBR:";
constexpr const char* kReplayGain = "ReplayGain:";
constexpr const char* kMaxRate = "MaxRate:";
constexpr const char* kMaxBits = "MaxBits:";
constexpr const char* kMirror = "Mirror:";
constexpr const char* kPortableNames = "PortableNames:";
constexpr const char* kCompanions = "Companions:";
constexpr const char* kLossySources = "LossySources:";
constexpr const char* kLink = "Link:";
constexpr const char* kCoverMax = "CoverMax:";
constexpr const char* kBeside = "Beside:";
constexpr const char* kKeys[] = {
    kName,    kExisting, kCopySame,      kVerify,     kBitrate,      kVbr,  kReplayGain, kMaxRate,
    kMaxBits, kMirror,   kPortableNames, kCompanions, kLossySources, kLink, kCoverMax,   kBeside};
// The value column starts here for keys of up to 12 characters; a longer key pushes its own value
// further right.
constexpr size_t kLabelWidth = 13;  // "Destination: "

// At least one blank follows the key whatever its length: "VBR:" is filled up to 13 characters,
// while "PortableNames:", 14 long, grows to 15.
std::string Line(const char* key, const std::string& value) {
    std::string line = key;
    line.resize(std::max(line.size() + 1, kLabelWidth), ' ');
    return line + value;
}

// The key a line starts with (after blanks), or nullptr.
const char* KeyOf(const std::string& line) {
    // The match is case-sensitive and anchored at the first character that is not a blank, so a
    // key inside a value is not taken for the line's key.
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return nullptr;
    // The result is the very pointer held in kKeys, which lets the readers below compare keys with
    // == instead of comparing text. A new key must therefore be added to kKeys as its named
    // constant. Each key ends in its one colon, so none is the start of another and the order of
    // the table does not matter.
    for (const char* key : kKeys)
        if (line.compare(start, std::char_traits<char>::length(key), key) == 0) return key;
    return nullptr;
}

// The whole text has to be one decimal number that fits an int: "320" gives 320, while "320 Kbps",
// an empty value and an overflowing one give nothing. A minus sign is accepted, which VBR level -1
// needs.
std::optional<int> Number(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

bool Yes(const std::string& value) { return Lower(value) == "yes"; }
}  // namespace

bool ValidBitrateOption(int kbps) { return kbps == 224 || kbps == 256 || kbps == 320; }
// Here 0 is a real level, unlike in the other checks, where 0 stands for "not set" and is refused.
bool ValidVbrOption(int level) { return level >= -1 && level <= 10; }
bool ValidMaxRateOption(int hz) { return hz >= 8000 && hz <= 768000; }
bool ValidMaxBitsOption(int bits) { return bits == 16 || bits == 24; }
bool ValidCoverMaxOption(int pixels) { return pixels >= 1 && pixels <= 16384; }

// The name must be in lower case already; TakeLibraryLine lowers the value before it asks. Going
// through LinkModeName keeps the names in one place for reading and writing.
std::optional<LinkMode> LinkModeNamed(const std::string& name) {
    for (const LinkMode mode : {LinkMode::Copy, LinkMode::Reflink, LinkMode::Hard})
        if (name == LinkModeName(mode)) return mode;
    return std::nullopt;
}

const char* LinkModeName(LinkMode mode) {
    switch (mode) {
        case LinkMode::Reflink:
            return "reflink";
        case LinkMode::Hard:
            return "hard";
        case LinkMode::Copy:
            break;
    }
    return "copy";
}

bool IsOptionLine(const std::string& line) { return KeyOf(line) != nullptr; }

std::vector<std::string> OptionLines(const BatchOptions& o) {
    std::vector<std::string> lines;
    // A template that holds a line break cannot be a line: it is not stored.
    if (!o.nameTemplate.empty() && o.nameTemplate.find_first_of("\r\n") == std::string::npos)
        lines.push_back(Line(kName, o.nameTemplate));
    if (o.updateExisting) lines.push_back(Line(kExisting, "update"));
    if (o.copySame) lines.push_back(Line(kCopySame, "yes"));
    if (o.verify) lines.push_back(Line(kVerify, "yes"));
    if (o.bitrate != 0) lines.push_back(Line(kBitrate, IntToStr(o.bitrate)));
    // Tested for presence, not for a nonzero value, because level 0 is a valid choice and has to
    // be written.
    if (o.vbr) lines.push_back(Line(kVbr, IntToStr(*o.vbr)));
    if (o.replayGain != ReplayGainMode::Off)
        lines.push_back(
            Line(kReplayGain, o.replayGain == ReplayGainMode::Track ? "track" : "album"));
    if (o.maxRate != 0) lines.push_back(Line(kMaxRate, IntToStr(o.maxRate)));
    if (o.maxBits != 0) lines.push_back(Line(kMaxBits, IntToStr(o.maxBits)));
    if (o.mirror) lines.push_back(Line(kMirror, "yes"));
    if (o.portableNames) lines.push_back(Line(kPortableNames, "yes"));
    // As with the name template, a value with a line break would split into two lines when read
    // back, so it is left out.
    if (!o.companions.empty() && o.companions.find_first_of("\r\n") == std::string::npos)
        lines.push_back(Line(kCompanions, o.companions));
    if (o.lossyCopy) lines.push_back(Line(kLossySources, "copy"));
    if (o.link != LinkMode::Copy) lines.push_back(Line(kLink, LinkModeName(o.link)));
    if (o.coverMax != 0) lines.push_back(Line(kCoverMax, IntToStr(o.coverMax)));
    if (o.beside) lines.push_back(Line(kBeside, "yes"));
    return lines;
}

namespace {
ReplayGainMode ReplayGainOf(const std::string& value) {
    const std::string mode = Lower(value);
    if (mode == "track") return ReplayGainMode::Track;
    if (mode == "album") return ReplayGainMode::Album;
    return ReplayGainMode::Off;
}

// The options of where outputs go and of a library's copy; false for any other key.
bool TakeLibraryLine(const char* key, const std::string& value, BatchOptions& o) {
    // Compares addresses, not text: `key` has to be a pointer that KeyOf returned.
    if (key == kMirror) {
        o.mirror = Yes(value);
    } else if (key == kPortableNames) {
        o.portableNames = Yes(value);
    } else if (key == kCompanions) {
        o.companions = value;
    } else if (key == kLossySources) {
        o.lossyCopy = Lower(value) == "copy";
    } else if (key == kLink) {
        o.link = LinkModeNamed(Lower(value)).value_or(LinkMode::Copy);
    } else if (key == kBeside) {
        o.beside = Yes(value);
    } else {
        // Tells TakeOptionLine that the key is still to be handled.
        return false;
    }
    return true;
}

// Takes the value of one option line into `o`. A value this program cannot use leaves
// the default.
void TakeOptionLine(const char* key, const std::string& value, BatchOptions& o) {
    if (TakeLibraryLine(key, value, o)) return;
    // Parsed before the key is known to be numeric; for a text value this is simply empty and goes
    // unused.
    const std::optional<int> n = Number(value);
    if (key == kName) {
        o.nameTemplate = value;
    } else if (key == kExisting) {
        o.updateExisting = Lower(value) == "update";
    } else if (key == kCopySame) {
        o.copySame = Yes(value);
    } else if (key == kVerify) {
        o.verify = Yes(value);
    } else if (key == kBitrate) {
        // An unusable value resets the option instead of being skipped, so "Bitrate: 320" followed
        // by "Bitrate: 100" ends at 0, the slider's bitrate.
        o.bitrate = n && ValidBitrateOption(*n) ? *n : 0;
    } else if (key == kVbr) {
        o.vbr = n && ValidVbrOption(*n) ? n : std::nullopt;
    } else if (key == kReplayGain) {
        o.replayGain = ReplayGainOf(value);
    } else if (key == kMaxRate) {
        o.maxRate = n && ValidMaxRateOption(*n) ? *n : 0;
    } else if (key == kMaxBits) {
        o.maxBits = n && ValidMaxBitsOption(*n) ? *n : 0;
    } else if (key == kCoverMax) {
        o.coverMax = n && ValidCoverMaxOption(*n) ? *n : 0;
    }
}
}  // namespace

BatchOptions ReadOptionLines(const std::vector<std::string>& lines) {
    BatchOptions o;
    // A later line wins.
    for (const std::string& line : lines) {
        const char* key = KeyOf(line);
        if (!key) continue;
        // The first occurrence is the one KeyOf matched, since just blanks can precede it. For "
        // Bitrate:     320" the key is at 2 and 8 long, so the value is cut from 10 and trimmed to
        // "320".
        const size_t start = line.find(key) + std::char_traits<char>::length(key);
        TakeOptionLine(key, Trim(line.substr(start)), o);
    }
    return o;
}

}  // namespace vk
