// What goes into a library's mirror beside the music: cover images (by name masks the
// user can change) are copied, playlists are written anew with each entry pointing at
// the converted file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vk {

// The default list of companions: the names players look for as an album's cover.
inline constexpr const char* DefaultCompanions = "cover.*,folder.*,front.*";

// The masks of a list such as "cover.*,folder.*" (commas between, blanks around them
// ignored); "none" or an empty list: none.
std::vector<std::string> CompanionMasks(const std::string& list);
// Whether a file of that name is a companion: it matches a mask (letters without
// regard to case) and is no music file or playlist.
bool IsCompanion(const std::string& name, const std::vector<std::string>& masks);
// A playlist: ".m3u" or ".m3u8", any case.
bool IsPlaylist(const std::string& name);

// The path of `to` relative to the folder `from` (both absolute, `from` ending in '/'):
// "../Artist/a.mp3".
std::string RelativePath(const std::string& from, const std::string& to);

struct RewrittenPlaylist {
    std::string text;
    int entries = 0;  // entries that name a file
    int leftOut = 0;  // of those, the ones whose file has no output
};

// A playlist of the folder `folder` written for `outputFolder` (both absolute, ending in
// '/'): each entry that names a file (absolute, or relative to the playlist's folder)
// names that file's output, relative where it was relative; an entry whose file has no
// output (`outputOf` gives nothing: it failed, or is no music of the library) is left
// out with the comment lines that belong to it ("#EXTINF"). Addresses ("http://...")
// and comments stay as they are, and so do the line breaks (LF or CR LF).
RewrittenPlaylist RewritePlaylist(
    const std::string& text, const std::string& folder, const std::string& outputFolder,
    const std::function<std::optional<std::string>(const std::string& source)>& outputOf);

}  // namespace vk
