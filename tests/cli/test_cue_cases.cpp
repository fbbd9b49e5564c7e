// CUE sheets as data: each folder of tests/data/cue is one case, a user's sheets and
// files as they had them, with what must come of them in its case.txt (the format is in
// tests/data/cue/README.md). The sheet as read on its own, the folder as an add lists
// it, and the folder converted from the command line, each where the case says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "cli/batch_process.h"
#include "filelist/cue_rules.h"
#include "filelist/cue_sheet.h"
#include "filelist/music_finder.h"
#include "platform/posix/strutil.h"
#include "platform/posix/text_encoding.h"

namespace {

using namespace cli_test;

// Runs each case folder through one pipeline. CaseNames supplies the folder names as test
// parameters, and ReadCase turns a folder's case.txt into a CueCase of sections, which every later
// step reads its expectations from. CheckSheet parses the sheet in memory without running the
// program; MakeFolder then builds a working copy under the test's temporary folder, which
// CheckList and CheckConvert both read, so it has to come before them. Expected values are mostly
// compared as text, exactly as case.txt writes them.
const std::string kCases = std::string(VK_SOURCE_DIR) + "/tests/data/cue/";

// One "[name]" section of a case file: its "key: value" lines in order.
struct Section {
    // The text between the brackets, such as "track 1"; empty for the lines above the first
    // header.
    std::string name;
    // Pairs in a vector rather than a map, because keys such as "tag", "row" and "output" may
    // repeat and their order is compared.
    std::vector<std::pair<std::string, std::string>> entries;

    std::vector<std::string> All(const std::string& key) const {
        std::vector<std::string> values;
        for (const auto& [k, v] : entries)
            if (k == key) values.push_back(v);
        return values;
    }
    // For keys that may appear once at most. A repeated key is recorded as a failure, yet the
    // first value is still returned so the rest of the case is checked.
    std::optional<std::string> One(const std::string& key) const {
        const std::vector<std::string> values = All(key);
        if (values.size() > 1) ADD_FAILURE() << "[" << name << "] gives " << key << " twice";
        if (values.empty()) return std::nullopt;
        return values.front();
    }
    // A key left out and a key with no value look the same here, so a case that omits "title"
    // expects an empty title.
    std::string Text(const std::string& key) const { return One(key).value_or(""); }
};

// The keys each kind of section takes: a key that is none of them is a mistake in the
// case, never a check left out without a word.
const std::map<std::string, std::set<std::string>> kKeys = {
    {"", {"sheet"}},
    {"audio", {"seconds", "rate", "channels", "codec", "signal", "format", "tag", "sheet"}},
    {"file", {"text"}},
    {"sheet",
     {"error", "files", "title", "performer", "songwriter", "date", "genre", "discid", "comment"}},
    {"track",
     {"number", "file", "frames", "title", "performer", "songwriter", "name", "part", "tag"}},
    {"list", {"row", "reason"}},
    {"convert", {"arg", "code", "output", "line", "said", "joined"}},
    {"output", {"samples", "tag"}},
};

// The first section is always the unnamed one. Find and OfKind return pointers into `sections`, so
// the case must outlive them and the vector must not grow while they are in use.
struct CueCase {
    std::string folder;  // ending in '/'
    std::vector<Section> sections;

    // Compares the whole name, so "track" does not find "[track 1]"; use OfKind for sections that
    // carry a NAME.
    const Section* Find(const std::string& name) const {
        for (const Section& s : sections)
            if (s.name == name) return &s;
        return nullptr;
    }
    // The sections "[kind NAME]", in order, with NAME.
    std::vector<std::pair<std::string, const Section*>> OfKind(const std::string& kind) const {
        std::vector<std::pair<std::string, const Section*>> found;
        // The space after the kind keeps a plain "[sheet]" out. For kind "file", "file a b.txt"
        // matches at position 0 and substr(5) leaves "a b.txt", spaces kept.
        for (const Section& s : sections)
            if (s.name.rfind(kind + " ", 0) == 0)
                found.emplace_back(s.name.substr(kind.size() + 1), &s);
        return found;
    }
};

// Without a space, find gives npos and substr returns the whole name: "track 1" becomes "track",
// "list" stays "list".
std::string KindOf(const std::string& section) { return section.substr(0, section.find(' ')); }

// Mistakes in a case are recorded and reading goes on, so one run shows them all. `number` counts
// blank and comment lines too, which keeps the reported line the one an editor shows.
CueCase ReadCase(const std::string& name) {
    // Starting with the unnamed section means `sections.back()` is valid for a key that comes
    // before any header.
    CueCase c{kCases + name + "/", {Section{}}};
    int number = 0;
    for (const std::string& raw : Lines(ReadFile(c.folder + "case.txt"))) {
        ++number;
        std::string line = raw;
        // With Windows line ends the '\r' would otherwise hide the closing bracket of a header and
        // stay on the end of each value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            // An unknown section is still added after its failure is recorded, so its keys do not
            // fall into the section before it.
            c.sections.push_back({line.substr(1, line.size() - 2), {}});
            if (!kKeys.count(KindOf(c.sections.back().name)))
                ADD_FAILURE() << "case.txt:" << number << ": no such section " << line;
            continue;
        }
        // Only the first colon separates, so a value may hold colons of its own.
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            ADD_FAILURE() << "case.txt:" << number << ": no \"key: value\": " << line;
            continue;
        }
        const std::string key = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        // One space only is dropped; further leading spaces belong to the value.
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        Section& section = c.sections.back();
        const auto keys = kKeys.find(KindOf(section.name));
        // Keys of an unknown kind are not reported again, since the header already was.
        if (keys != kKeys.end() && !keys->second.count(key))
            ADD_FAILURE() << "case.txt:" << number << ": [" << section.name << "] takes no " << key;
        section.entries.emplace_back(key, value);
    }
    return c;
}

// Every folder of tests/data/cue that holds a case.
std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kCases))
        if (entry.is_directory() && fs::exists(entry.path() / "case.txt"))
            names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order; sorting keeps the order of the tests stable.
    std::sort(names.begin(), names.end());
    return names;
}

// n separators give n + 1 parts, so empty text gives one empty string, not an empty list. `by`
// must not be empty, or the search would never advance.
std::vector<std::string> Split(const std::string& text, const std::string& by) {
    std::vector<std::string> parts;
    size_t start = 0;
    // "44100 0 588" split by " ": the space at 5 gives "44100", the one at 7 gives "0", and the
    // rest from 8, "588", is added after the loop.
    for (size_t at; (at = text.find(by, start)) != std::string::npos; start = at + by.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// std::stoi throws on empty text, so a numeric key that a case leaves out ends the test there
// instead of counting as 0.
int Number(const std::string& text) { return std::stoi(text); }

// A negative end means an open one and is left blank: 588 and -1 give "588:".
std::string PartRange(const TrackPart& part) {
    return IntToStr(part.start) + ":" + (part.end < 0 ? "" : IntToStr(part.end));
}

// The sheet read on its own: its fields, its tracks, their names and their parts.
void CheckSheet(const CueCase& c) {
    const std::optional<std::string> name = c.sections.front().One("sheet");
    const Section* expected = c.Find("sheet");
    if (!name) {
        // Neither a sheet line nor a [sheet] section is fine: such a case tests only the list or
        // the conversion.
        EXPECT_FALSE(expected) << "[sheet] without a sheet: line at the top";
        return;
    }
    ASSERT_TRUE(expected) << "no [sheet] for " << *name;
    std::string error;
    // The sheet is converted to UTF-8 before parsing, but case.txt is read as it is, so expected
    // titles must be written in UTF-8.
    const std::optional<CueSheet> sheet =
        ParseCueSheet(TextToUtf8(ReadFile(c.folder + *name)), &error);
    const auto tracks = c.OfKind("track");
    // The presence of "error" selects this path: the sheet must be refused with that exact text,
    // and the case may describe no tracks.
    if (const std::optional<std::string> why = expected->One("error")) {
        EXPECT_FALSE(sheet) << "the sheet reads";
        EXPECT_EQ(error, *why);
        EXPECT_TRUE(tracks.empty());
        return;
    }
    ASSERT_TRUE(sheet) << error;
    EXPECT_EQ(sheet->files, Split(expected->Text("files"), " | "));
    const std::pair<const char*, const std::string*> album[] = {
        {"title", &sheet->title},           {"performer", &sheet->performer},
        {"songwriter", &sheet->songwriter}, {"date", &sheet->date},
        {"genre", &sheet->genre},           {"discid", &sheet->discId},
        {"comment", &sheet->comment}};
    for (const auto& [key, value] : album) EXPECT_EQ(*value, expected->Text(key)) << key;
    // Fatal, because the loop below indexes the sheet's tracks by the number of [track] sections.
    ASSERT_EQ(sheet->tracks.size(), tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        SCOPED_TRACE("[track " + tracks[i].first + "]");
        const Section& want = *tracks[i].second;
        const CueTrack& got = sheet->tracks[i];
        EXPECT_EQ(got.number, Number(want.Text("number")));
        EXPECT_EQ(got.file, static_cast<size_t>(Number(want.Text("file"))));
        EXPECT_EQ(IntToStr(got.from) + " " + IntToStr(got.to), want.Text("frames"));
        EXPECT_EQ(got.title, want.Text("title"));
        EXPECT_EQ(got.performer, want.Text("performer"));
        EXPECT_EQ(got.songwriter, want.Text("songwriter"));
        EXPECT_EQ(TrackRowName(got), want.Text("name"));
        const std::vector<std::string> parts = want.All("part");
        std::vector<std::string> tags;
        // Collected at a fixed rate of 44100, whichever rates the "part" lines name.
        for (const auto& [key, value] : TrackPartOf(*sheet, i, 44100).tags)
            tags.push_back(key + "=" + value);
        // Tags are compared only for a track that gives a "part"; it must then list every tag, in
        // order.
        if (!parts.empty()) {
            EXPECT_EQ(tags, want.All("tag"));
        }
        for (const std::string& p : parts) {
            SCOPED_TRACE(p);
            const std::vector<std::string> words = Split(p, " ");
            ASSERT_EQ(words.size(), 3u) << "part: RATE START END";
            const TrackPart part = TrackPartOf(*sheet, i, Number(words[0]));
            // Here a negative end is written as its number, unlike the blank that PartRange leaves
            // in a list row.
            EXPECT_EQ(IntToStr(part.start) + " " + IntToStr(part.end), words[1] + " " + words[2]);
            // The list's cell gives the same part back.
            EXPECT_EQ(PartOfText(PartText(part)), part);
        }
    }
}

// The case's files in a folder of their own: its sheets and other files as they are,
// and the audio it describes, made with ffmpeg.
void MakeFolder(const CueCase& c, const std::string& folder) {
    // `folder` must end in '/', since names are appended to it directly.
    MakeDirs(folder);
    for (const auto& entry : fs::directory_iterator(c.folder))
        if (entry.path().filename() != "case.txt")
            fs::copy(entry.path(), folder + entry.path().filename().string(),
                     fs::copy_options::recursive);
    for (const auto& [name, file] : c.OfKind("file")) WriteFile(folder + name, file->Text("text"));
    for (const auto& [name, audio] : c.OfKind("audio")) {
        const std::string seconds = audio->One("seconds").value_or("1");
        const std::string rate = audio->One("rate").value_or("44100");
        // ffmpeg applies options to the file named after them, so the inputs come first, then the
        // codec and metadata options, and the output path last.
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error"};
        if (audio->Text("signal") == "noise-and-sine") {
            // Left a noise, right a tone: every sample differs from its neighbours.
            args.insert(args.end(),
                        {"-f", "lavfi", "-i", "anoisesrc=d=" + seconds + ":r=" + rate + ":seed=7",
                         "-f", "lavfi", "-i", "sine=f=330:d=" + seconds + ":r=" + rate,
                         "-filter_complex", "[0][1]amerge=inputs=2"});
        } else {
            args.insert(args.end(),
                        {"-f", "lavfi", "-i",
                         "sine=frequency=440:duration=" + seconds + ":sample_rate=" + rate});
        }
        if (auto channels = audio->One("channels")) args.insert(args.end(), {"-ac", *channels});
        if (auto format = audio->One("format")) args.insert(args.end(), {"-sample_fmt", *format});
        if (auto codec = audio->One("codec")) args.insert(args.end(), {"-c:a", *codec});
        for (const std::string& tag : audio->All("tag"))
            args.insert(args.end(), {"-metadata", tag});
        // Embeds the sheet's text as a tag of the audio file. The sheet is read from the case's
        // own folder, so it is also copied beside the audio by the loop above.
        if (auto sheet = audio->One("sheet"))
            args.insert(args.end(), {"-metadata", "cuesheet=" + ReadFile(c.folder + *sheet)});
        args.push_back("file:" + folder + name);
        std::string out;
        ASSERT_EQ(RunProgram(args, &out), 0) << name << ": " << out;
    }
}

// The folder as an add lists it: its rows and the sheets it could not use.
void CheckList(const CueCase& c, const std::string& folder) {
    const Section* expected = c.Find("list");
    if (!expected) return;
    std::vector<std::string> reasons;
    std::vector<std::string> rows;
    for (const ListedMusic& row : ApplyCueSheets(FindMusicAndSheets(folder), &reasons)) {
        // Paths are cut to what follows the folder, as the temporary folder differs between runs.
        // A row named "One" for Album.flac with part 0 to 588 reads "One | Album.flac | 0:588".
        std::string text = row.name + " | " + row.path.substr(folder.size());
        if (row.part) text += " | " + PartRange(*row.part);
        rows.push_back(text);
    }
    EXPECT_EQ(rows, expected->All("row"));
    std::vector<std::string> wanted;
    // A reason begins with the sheet's full path, so the folder is put in front of the expected
    // text instead of being cut from the actual one.
    for (const std::string& reason : expected->All("reason")) wanted.push_back(folder + reason);
    EXPECT_EQ(reasons, wanted);
}

// The decoded audio as 16-bit PCM.
std::string Pcm(const std::string& file, const std::string& raw) {
    // `raw` is a scratch file that -y lets ffmpeg overwrite, so callers can reuse one path for
    // track after track.
    std::string out;
    EXPECT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "file:" + file, "-f",
                          "s16le", "file:" + raw},
                         &out),
              0)
        << out;
    return ReadFile(raw);
}

// The container's tags, keys in lower case, and the stream's length in samples.
std::map<std::string, std::string> Probed(const std::string& file) {
    std::string out;
    RunProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags:stream=duration_ts", "-of",
                "default=nw=1", "file:" + file},
               &out);
    std::map<std::string, std::string> tags;
    for (const std::string& line : Lines(out)) {
        // Splits at the first '=', so a value may contain more of them: "TAG:TITLE=A=B" is stored
        // as "title" with "A=B".
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        if (key.rfind("TAG:", 0) == 0) key = key.substr(4);
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        tags[key] = line.substr(eq + 1);
    }
    return tags;
}

size_t Count(const std::vector<std::string>& lines,
             const std::function<bool(const std::string&)>& is) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), is));
}

// The parameter is a case folder's name. CheckConvert is a member because it needs the fixture's
// temporary folder and Run; the other checks are free functions.
class CueCases : public CommandLineBatch, public ::testing::WithParamInterface<std::string> {
protected:
    // The folder converted from the command line: the outputs, the run's lines, each
    // output's length and tags, and the tracks together against the album.
    void CheckConvert(const CueCase& c, const std::string& folder) {
        const Section* expected = c.Find("convert");
        if (!expected) return;
        // Outside the music folder, so outputs are never found as sources.
        const std::string dest = tmp / "out";
        // Each "arg" line is passed as one argument, spaces included, between --convert and
        // --dest.
        std::vector<std::string> args = expected->All("arg");
        args.insert(args.begin(), "--convert");
        args.insert(args.end(), {"--dest", dest, folder});
        const Result r = Run(args);
        ASSERT_EQ(r.code, Number(expected->One("code").value_or("0"))) << r.err;
        const std::vector<std::string> outputs = expected->All("output");
        // Compared as sets: order does not matter here, but a file the case does not name fails it
        // as much as a missing one.
        EXPECT_EQ(FilesBelow(dest), std::set<std::string>(outputs.begin(), outputs.end())) << r.err;
        const std::vector<std::string> lines = Lines(r.err);
        // "line" must equal a whole output line after the folder's path, whereas "said" below need
        // only occur within one; either must match exactly one line.
        for (const std::string& line : expected->All("line"))
            EXPECT_EQ(Count(lines, [&](const std::string& l) { return l == folder + line; }), 1u)
                << line << "\n"
                << r.err;
        for (const std::string& text : expected->All("said"))
            EXPECT_EQ(
                Count(lines,
                      [&](const std::string& l) { return l.find(text) != std::string::npos; }),
                1u)
                << text << "\n"
                << r.err;
        for (const auto& [name, output] : c.OfKind("output")) {
            SCOPED_TRACE(name);
            const std::map<std::string, std::string> probed = Probed(dest + "/" + name);
            // duration_ts counts ticks of the stream's time base, which are samples only where one
            // tick lasts one sample.
            if (auto samples = output->One("samples")) {
                const auto length = probed.find("duration_ts");
                EXPECT_EQ(length == probed.end() ? "(none)" : length->second, *samples);
            }
            for (const std::string& tag : output->All("tag")) {
                // The key must be in lower case in case.txt, because Probed lowers the names it
                // reads.
                const size_t eq = tag.find('=');
                const auto it = probed.find(tag.substr(0, eq));
                EXPECT_EQ(it == probed.end() ? "(none)" : it->second, tag.substr(eq + 1))
                    << tag.substr(0, eq);
            }
        }
        // Track by track, the decoded tracks are the decoded album: nothing lost or
        // repeated at a boundary, each boundary where the sheet puts it.
        if (const std::optional<std::string> album = expected->One("joined")) {
            const std::string whole = Pcm(folder + *album, tmp / "whole.raw");
            std::string joined;
            // Joins in the order of the "output" lines, so a case with "joined" must list its
            // outputs in track order, although the set comparison above would accept them in
            // another.
            for (const std::string& name : outputs)
                joined += Pcm(dest + "/" + name, tmp / "track.raw");
            // Two empty strings would be equal, so the album must have decoded to something for
            // the next check to mean anything.
            EXPECT_FALSE(whole.empty());
            EXPECT_TRUE(joined == whole) << "the tracks are not the album, sample for sample";
        }
    }
};

TEST_P(CueCases, ComeOutAsTheirCaseSays) {
    const CueCase c = ReadCase(GetParam());
    // The unnamed section is always there, so more than one means that the file has at least one
    // header.
    ASSERT_GT(c.sections.size(), 1u) << "an empty case";
    CheckSheet(c);
    // A case about the sheet alone stops here and needs no audio made.
    if (!c.Find("list") && !c.Find("convert")) return;
    const std::string folder = tmp / "music/";
    // A failed ASSERT in a helper returns from that helper only, so the checks after it still run
    // and may report failures that follow from the first.
    MakeFolder(c, folder);
    CheckList(c, folder);
    CheckConvert(c, folder);
}

// Cases are found by listing the folder, so a new folder with a case.txt becomes a test with no
// change to the code.
INSTANTIATE_TEST_SUITE_P(Data, CueCases, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& row) {
                             std::string name = row.param;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names and requires them to be unique, so folders such as "a-b" and
                             // "a_b" cannot both exist. The cast is needed because std::isalnum is
                             // undefined for negative values.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
