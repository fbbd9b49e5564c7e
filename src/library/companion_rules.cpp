/*
 * Works on names and playlist text alone and opens no file itself. CompanionMasks turns the user's
 * list into the masks that IsCompanion tests. RewritePlaylist goes through a playlist line by
 * line, asks its caller for each entry's output, and uses RelativePath to name it from the new
 * folder.
 */
#include "library/companion_rules.h"

#include "filelist/music_rules.h"
#include "platform/posix/strutil.h"

namespace vk {

std::vector<std::string> CompanionMasks(const std::string& list) {
    std::vector<std::string> masks;
    if (Lower(Trim(list)) == "none") return masks;
    size_t start = 0;
    // The last piece has no comma and ends at list.size(), which puts start one past the end and
    // stops the loop. An empty piece, as from "a,,b", is dropped below.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string mask = Trim(list.substr(start, comma - start));
        if (!mask.empty()) masks.push_back(mask);
        start = comma + 1;
    }
    return masks;
}

bool IsPlaylist(const std::string& name) {
    const std::string lower = Lower(name);
    return EndsWith(lower, ".m3u") || EndsWith(lower, ".m3u8");
}

bool IsCompanion(const std::string& name, const std::vector<std::string>& masks) {
    // These tests come before the masks, so even a mask as wide as "*" cannot make a hidden file,
    // playlist or music file a companion.
    if (name.empty() || name[0] == '.' || IsPlaylist(name) || IsMusicFile(name)) return false;
    for (const std::string& mask : masks)
        if (MatchesMask(name, mask)) return true;
    return false;
}

std::string RelativePath(const std::string& from, const std::string& to) {
    // The common folders, part by part.
    size_t common = 0;
    // Only a matching '/' moves common on: "/m/ab/" and "/m/ac/x.mp3" share "/m/a", but common
    // stops at 3, after "/m/". The one '/' left in "ab/" then gives "../ac/x.mp3".
    for (size_t i = 0; i < from.size() && i < to.size() && from[i] == to[i]; ++i)
        if (from[i] == '/') common = i + 1;
    std::string up;
    for (size_t i = common; i < from.size(); ++i)
        if (from[i] == '/') up += "../";
    return up + to.substr(common);
}

namespace {
bool IsAddress(const std::string& entry) { return entry.find("://") != std::string::npos; }
}  // namespace

RewrittenPlaylist RewritePlaylist(
    const std::string& text, const std::string& folder, const std::string& outputFolder,
    const std::function<std::optional<std::string>(const std::string& source)>& outputOf) {
    RewrittenPlaylist result;
    std::string held;  // comment lines that belong to the next entry
    bool first = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool broken = end != std::string::npos;
        if (!broken) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const bool crlf = !line.empty() && line.back() == '\r';
        if (crlf) line.pop_back();
        const std::string lineEnd = broken ? (crlf ? "\r\n" : "\n") : "";
        const bool header = first && line.rfind("#EXTM3U", 0) == 0;
        first = false;
        // The header is written at once rather than held, or it would vanish with a first entry
        // that is left out.
        if (header) {
            result.text += line + lineEnd;
        } else if (line.empty() || line[0] == '#') {
            held += line + lineEnd;
        } else if (IsAddress(line)) {
            result.text += held + line + lineEnd;
            held.clear();
        } else {
            ++result.entries;
            const bool absolute = line[0] == '/';
            const std::string source = NormalisePath(absolute ? line : folder + line);
            const std::optional<std::string> output = outputOf(source);
            if (output) {
                result.text +=
                    held + (absolute ? *output : RelativePath(outputFolder, *output)) + lineEnd;
            } else {
                ++result.leftOut;
            }
            // Cleared for a left-out entry too, so its comment lines do not pass to the next one.
            held.clear();
        }
    }
    // Comments after the last entry belong to none and are kept.
    result.text += held;
    return result;
}

}  // namespace vk
