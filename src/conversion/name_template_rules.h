// Output names from tags: a template such as
// "{albumartist}/{year} - {album}/{track:02} {title}" read once, then expanded for each
// source into a folder below the destination and a file name (without extension).
//
// Fields: title, artist, album, albumartist, track, disc, year, genre, and the source's
// own name (without extension) and folder (its sub-folder below the added folder, whose
// folders stay folders). A missing or blank field takes its fallback: title the source's
// name, artist "Unknown Artist", albumartist the artist (then "Unknown Artist"), album
// "Unknown Album", genre "Unknown Genre", year "Unknown Year", track and disc 0.
// "{track:02}" pads a number with zeros to two digits (any width 1 to 9, numbers only).
// "{{" and "}}" are a brace.
//
// Every path part is made safe for Linux file systems: '/' inside a value, NUL and the
// other control characters become '_'; blanks at a part's ends go; a part that starts with
// a dot (hidden, "." or "..") has it replaced by '_'; empty parts are dropped; each part
// is cut to 255 bytes at a character's start. A leading '-' is kept: outputs are always
// given to the tools as absolute paths, so no part can read as an option.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "filelist/source_tags.h"

namespace vk {

inline constexpr const char* NameTemplateFields =
    "title, artist, album, albumartist, track, disc, year, genre, name, folder";

enum class NameField { Title, Artist, Album, AlbumArtist, Track, Disc, Year, Genre, Name, Folder };

struct NamePiece {
    std::string text;  // literal text, when no field
    std::optional<NameField> field;
    int width = 0;  // zero padding of a number field
};

struct NameTemplate {
    std::vector<NamePiece> pieces;
    bool NeedsTags() const;
};

struct ParsedNameTemplate {
    NameTemplate name;
    std::string error;  // empty when the template is good
};
// Reads a template; an unknown field, a width on a text field, an unclosed brace or a
// template without any text is an error that names the fields.
ParsedNameTemplate ParseNameTemplate(const std::string& text);

struct TemplatedName {
    std::string folder;  // below the destination, ending in '/' (empty: the top)
    std::string name;    // the file name without its extension, never empty
};
// `sourceName`: the source's display name; `subFolder`: its folder below the added
// folder, ending in '/' or empty; `tags`: what the source says of itself, if anything.
TemplatedName ExpandNameTemplate(const NameTemplate& name, const std::optional<SourceTags>& tags,
                                 const std::string& sourceName, const std::string& subFolder);

// A listed file, as it is placed.
struct ListedSource {
    std::string name, path, root;    // its display name, path and source root
    std::optional<SourceTags> tags;  // what it says of itself; read only for a template
};

// Where a listed file's output goes and what it is called: the template's folder and
// name when there is one, else the source's sub-folder below its root and its own name;
// below the destination, or (`beside`) below the source's own folder.
struct OutputPlace {
    std::string subFolder;     // below the destination (or the source's folder)
    std::string outputFolder;  // ending in '/'
    std::string name;          // without its extension
};
OutputPlace PlaceOutput(const NameTemplate* names, const ListedSource& source,
                        const std::string& destfolder, bool beside);

// What the Options dialog shows under the name template as it is typed: the output path
// the file would get with it ("ext" without its dot), or why the template cannot be
// used. An empty template is the source's own name.
struct NamePreview {
    std::string path;
    std::string error;
};
NamePreview PreviewNameTemplate(const std::string& text, const ListedSource& source,
                                const std::string& destfolder, const std::string& ext, bool beside);

}  // namespace vk
