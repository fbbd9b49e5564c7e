#include "conversion/name_template_rules.h"

#include <iterator>

#include "conversion/job_rules.h"
#include "platform/posix/strutil.h"

namespace vk {

namespace {
constexpr size_t kPartMax = 255;

struct FieldName {
    const char* name;
    NameField field;
    bool number;
};
constexpr FieldName kFields[] = {
    {"title", NameField::Title, false}, {"artist", NameField::Artist, false},
    {"album", NameField::Album, false}, {"albumartist", NameField::AlbumArtist, false},
    {"track", NameField::Track, true},  {"disc", NameField::Disc, true},
    {"year", NameField::Year, true},    {"genre", NameField::Genre, false},
    {"name", NameField::Name, false},   {"folder", NameField::Folder, false},
};

std::string Blankless(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(begin, end - begin);
}

// At most `most` bytes, never half a UTF-8 character.
std::string Cut(const std::string& text, size_t most) {
    if (text.size() <= most) return text;
    size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

// A value inside one path part: no separator, no control character.
std::string Clean(const std::string& value) {
    std::string clean = value;
    for (char& c : clean) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7f) c = '_';
    }
    return clean;
}

// A finished path part: no blanks at its ends, no leading dot, at most 255 bytes.
std::string SafePart(const std::string& part) {
    std::string safe = Blankless(part);
    if (!safe.empty() && safe[0] == '.') safe[0] = '_';
    return Blankless(Cut(safe, kPartMax));
}

std::string Padded(int number, int width) {
    std::string text = std::to_string(number);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), '0');
    return text;
}

std::string Or(const std::string& value, const std::string& fallback) {
    const std::string v = Blankless(value);
    return v.empty() ? fallback : v;
}
}  // namespace

bool NameTemplate::NeedsTags() const {
    for (const NamePiece& p : pieces)
        if (p.field && *p.field != NameField::Name && *p.field != NameField::Folder) return true;
    return false;
}

namespace {
const FieldName* FieldNamed(const std::string& name) {
    for (const FieldName& f : kFields)
        if (name == f.name) return &f;
    return nullptr;
}

// A number field's width: "0" and one digit, 1 to 9.
std::optional<int> Width(const std::string& pad) {
    if (pad.size() != 2 || pad[0] != '0' || pad[1] < '1' || pad[1] > '9') return std::nullopt;
    return pad[1] - '0';
}

// The field of the text in braces ("track:02") in `piece`; the error, empty when it is one.
std::string ParseField(const std::string& inside, NamePiece& piece) {
    const size_t colon = inside.find(':');
    const std::string name = inside.substr(0, colon);
    const FieldName* found = FieldNamed(name);
    if (!found) return "unknown field {" + inside + "} in the name template";
    piece = {"", found->field, 0};
    if (colon == std::string::npos) return "";
    const std::optional<int> width = Width(inside.substr(colon + 1));
    if (!found->number || !width)
        return "{" + inside + "}: only track, disc and year take a width, as {" + name + ":02}";
    piece.width = *width;
    return "";
}

// False for a template of nothing but slashes and blanks.
bool NamesSomething(const NameTemplate& name) {
    for (const NamePiece& p : name.pieces)
        if (p.field || p.text.find_first_not_of("/ ") != std::string::npos) return true;
    return false;
}
}  // namespace

ParsedNameTemplate ParseNameTemplate(const std::string& text) {
    ParsedNameTemplate parsed;
    auto fail = [&](const std::string& why) {
        parsed.error = why + " (fields: " + NameTemplateFields + ")";
        parsed.name = {};
        return parsed;
    };
    std::string literal;
    auto flush = [&] {
        if (!literal.empty()) parsed.name.pieces.push_back({literal, std::nullopt, 0});
        literal.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0' || c == '\n' || c == '\r') return fail("a name template is one line of text");
        // A doubled brace is the brace itself.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            literal += c;
            ++i;
            continue;
        }
        if (c == '}') return fail("a \"}\" without its \"{\" in the name template");
        if (c != '{') {
            literal += c;
            continue;
        }
        const size_t close = text.find('}', i);
        if (close == std::string::npos)
            return fail("a \"{\" without its \"}\" in the name template");
        NamePiece field;
        if (const std::string why = ParseField(text.substr(i + 1, close - i - 1), field);
            !why.empty())
            return fail(why);
        flush();
        parsed.name.pieces.push_back(std::move(field));
        i = close;
    }
    flush();
    if (!NamesSomething(parsed.name)) return fail("the name template names nothing");
    return parsed;
}

namespace {
// The value of a field other than {folder}, with its stand-in when the tags have none.
std::string FieldValue(const NamePiece& p, const SourceTags& t, const std::string& sourceName) {
    const std::string artist = Or(t.artist, "Unknown Artist");
    switch (*p.field) {
        case NameField::Title:
            return Or(t.title, sourceName);
        case NameField::Artist:
            return artist;
        case NameField::Album:
            return Or(t.album, "Unknown Album");
        case NameField::AlbumArtist:
            return Or(t.albumArtist, artist);
        case NameField::Track:
            return Padded(t.track, p.width);
        case NameField::Disc:
            return Padded(t.disc, p.width);
        case NameField::Year:
            return t.year > 0 ? Padded(t.year, p.width) : "Unknown Year";
        case NameField::Genre:
            return Or(t.genre, "Unknown Genre");
        case NameField::Name:
        case NameField::Folder:
            break;
    }
    return sourceName;
}

// Adds text to the path's parts; '/' starts a new part.
void AddPathText(std::vector<std::string>& parts, const std::string& text) {
    for (const char c : text) {
        if (c == '/')
            parts.emplace_back();
        else
            parts.back() += c;
    }
}

// Adds the source's folders below the added folder: its folders stay folders.
void AddFolders(std::vector<std::string>& parts, const std::string& subFolder) {
    std::string folder = subFolder;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    size_t start = 0;
    for (size_t slash; (slash = folder.find('/', start)) != std::string::npos; start = slash + 1) {
        parts.back() += Clean(folder.substr(start, slash - start));
        parts.emplace_back();
    }
    parts.back() += Clean(folder.substr(start));
}

// The parts as safe folder and file names. The last part names the file; with none
// left, the source's own name does.
TemplatedName NameOfParts(const std::vector<std::string>& parts, const std::string& sourceName) {
    std::vector<std::string> safe;
    for (const std::string& part : parts)
        if (std::string s = SafePart(part); !s.empty()) safe.push_back(std::move(s));
    if (safe.empty() || Blankless(parts.back()).empty()) {
        std::string own = SafePart(Clean(sourceName));
        safe.push_back(own.empty() ? "_" : own);
    }
    TemplatedName out;
    for (size_t i = 0; i + 1 < safe.size(); ++i) out.folder += safe[i] + "/";
    out.name = safe.back();
    return out;
}
}  // namespace

TemplatedName ExpandNameTemplate(const NameTemplate& name, const std::optional<SourceTags>& tags,
                                 const std::string& sourceName, const std::string& subFolder) {
    const SourceTags t = tags.value_or(SourceTags{});
    // The parts of the path, built piece by piece; '/' in the literal text and between
    // the folders of {folder} starts a new one.
    std::vector<std::string> parts(1);
    for (const NamePiece& p : name.pieces) {
        if (!p.field)
            AddPathText(parts, p.text);
        else if (*p.field == NameField::Folder)
            AddFolders(parts, subFolder);
        else
            parts.back() += Clean(FieldValue(p, t, sourceName));
    }
    return NameOfParts(parts, sourceName);
}

OutputPlace PlaceOutput(const NameTemplate* names, const ListedSource& source,
                        const std::string& destfolder, bool beside) {
    // Beside its source, a file's own folder is its destination, and it has no folder
    // below it of its own.
    const std::string root = beside ? ExtractFilePath(source.path) : source.root;
    const std::string dest = beside ? root : destfolder;
    const JobPaths paths = PathsOf(source.path, root, dest);
    if (!names) return {paths.subFolder, paths.outputFolder, source.name};
    // The template's {folder} is the folder below the added folder, beside or not.
    const std::string subFolder = PathsOf(source.path, source.root, destfolder).subFolder;
    const TemplatedName t = ExpandNameTemplate(*names, source.tags, source.name, subFolder);
    return {t.folder, dest + t.folder, t.name};
}

NamePreview PreviewNameTemplate(const std::string& text, const ListedSource& source,
                                const std::string& destfolder, const std::string& ext,
                                bool beside) {
    std::optional<NameTemplate> names;
    if (!text.empty()) {
        ParsedNameTemplate parsed = ParseNameTemplate(text);
        if (!parsed.error.empty()) return {"", parsed.error};
        names = std::move(parsed.name);
    }
    const OutputPlace place = PlaceOutput(names ? &*names : nullptr, source, destfolder, beside);
    return {place.outputFolder + NumberedName(place.name, 1, ext), ""};
}

}  // namespace vk
