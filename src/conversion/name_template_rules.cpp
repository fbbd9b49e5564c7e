#include "conversion/name_template_rules.h"

#include <iterator>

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
        const std::string inside = text.substr(i + 1, close - i - 1);
        const size_t colon = inside.find(':');
        const std::string name = inside.substr(0, colon);
        const FieldName* found = nullptr;
        for (const FieldName& f : kFields)
            if (name == f.name) found = &f;
        if (!found) return fail("unknown field {" + inside + "} in the name template");
        int width = 0;
        if (colon != std::string::npos) {
            const std::string pad = inside.substr(colon + 1);
            if (!found->number || pad.size() != 2 || pad[0] != '0' || pad[1] < '1' || pad[1] > '9')
                return fail("{" + inside + "}: only track, disc and year take a width, as {" +
                            name + ":02}");
            width = pad[1] - '0';
        }
        flush();
        parsed.name.pieces.push_back({"", found->field, width});
        i = close;
    }
    flush();
    bool any = false;
    for (const NamePiece& p : parsed.name.pieces)
        if (p.field || p.text.find_first_not_of("/ ") != std::string::npos) any = true;
    if (!any) return fail("the name template names nothing");
    return parsed;
}

TemplatedName ExpandNameTemplate(const NameTemplate& name, const std::optional<SourceTags>& tags,
                                 const std::string& sourceName, const std::string& subFolder) {
    const SourceTags t = tags.value_or(SourceTags{});
    const std::string artist = Or(t.artist, "Unknown Artist");
    // The parts of the path, built piece by piece; '/' in the literal text and between
    // the folders of {folder} starts a new one.
    std::vector<std::string> parts(1);
    for (const NamePiece& p : name.pieces) {
        if (!p.field) {
            for (const char c : p.text) {
                if (c == '/')
                    parts.emplace_back();
                else
                    parts.back() += c;
            }
            continue;
        }
        std::string value;
        switch (*p.field) {
            case NameField::Title:
                value = Or(t.title, sourceName);
                break;
            case NameField::Artist:
                value = artist;
                break;
            case NameField::Album:
                value = Or(t.album, "Unknown Album");
                break;
            case NameField::AlbumArtist:
                value = Or(t.albumArtist, artist);
                break;
            case NameField::Track:
                value = Padded(t.track, p.width);
                break;
            case NameField::Disc:
                value = Padded(t.disc, p.width);
                break;
            case NameField::Year:
                value = t.year > 0 ? Padded(t.year, p.width) : "Unknown Year";
                break;
            case NameField::Genre:
                value = Or(t.genre, "Unknown Genre");
                break;
            case NameField::Name:
                value = sourceName;
                break;
            case NameField::Folder: {
                // Its folders stay folders.
                std::string folder = subFolder;
                while (!folder.empty() && folder.back() == '/') folder.pop_back();
                size_t start = 0;
                for (size_t slash; (slash = folder.find('/', start)) != std::string::npos;
                     start = slash + 1) {
                    parts.back() += Clean(folder.substr(start, slash - start));
                    parts.emplace_back();
                }
                parts.back() += Clean(folder.substr(start));
                continue;
            }
        }
        parts.back() += Clean(value);
    }
    TemplatedName out;
    std::vector<std::string> safe;
    for (const std::string& part : parts)
        if (std::string s = SafePart(part); !s.empty()) safe.push_back(std::move(s));
    // The last part names the file; with none left, the source's own name does.
    if (safe.empty() || Blankless(parts.back()).empty()) {
        std::string own = SafePart(Clean(sourceName));
        safe.push_back(own.empty() ? "_" : own);
    }
    for (size_t i = 0; i + 1 < safe.size(); ++i) out.folder += safe[i] + "/";
    out.name = safe.back();
    return out;
}

}  // namespace vk
