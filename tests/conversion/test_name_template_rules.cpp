// Output names from tags: the template read once, expanded per source, each path part
// safe for the file system; and the plan on real tagged files made with ffmpeg.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "conversion/job_plan.h"
#include "conversion/name_template_rules.h"
#include "core/core_fixture.h"
#include "filelist/cue_rules.h"

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawnp below
// so that ffmpeg runs with the environment of the test.
extern char** environ;

using namespace vk;
using core_test::TempDir;

namespace {

// Two folders and a file name. The slashes written in the template make folders, and :02 pads the
// track to at least two digits.
constexpr const char* kLayout = "{albumartist}/{year} - {album}/{track:02} {title}";

// Sets the five common tags only; album artist, disc and genre keep their defaults unless a test
// fills them in. An empty text or a 0 counts as missing: year 0 becomes "Unknown Year" and track 0
// is written "00".
SourceTags Tags(const std::string& title, const std::string& artist, const std::string& album,
                int track, int year) {
    SourceTags t;
    t.title = title;
    t.artist = artist;
    t.album = album;
    t.track = track;
    t.year = year;
    return t;
}

TEST(ExpandNameTemplate, TheTable) {
    // The artist is "Guest" and the album artist "Band", so the expected folder shows which of the
    // two {albumartist} takes.
    SourceTags withAlbumArtist = Tags("Song", "Guest", "Album", 5, 1999);
    withAlbumArtist.albumArtist = "Band";
    const std::string longTitle(300, 'x');
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "\xc3\xa9";  // é: two bytes
    SourceTags genre = Tags("T", "A", "B", 12, 2001);
    genre.genre = "Rock";
    genre.disc = 2;
    // Without a value in tags the source has none at all, which must expand like a set of empty
    // ones. The folder is expected with its closing slash, or empty when there is none.
    struct Case {
        const char* what;
        const char* templ;
        std::optional<SourceTags> tags;
        const char* sourceName;
        const char* subFolder;
        std::string folder, name;
    };
    // A slash inside a tag becomes "_", so "AC/DC" makes one folder, while {folder} keeps its
    // slashes. A leading dot is replaced as well: ".." turns into "_." and cannot climb out of the
    // destination. A missing title falls back to the source's name. The 255 bytes count per path
    // part: "a" and 127 two-byte characters fill them exactly. In "{{{title}}}" the doubled braces
    // are literal, giving "{t}". A width is a minimum, so {year:02} still writes 2001.
    const Case cases[] = {
        {"all tags", kLayout, withAlbumArtist, "01 x", "", "Band/1999 - Album/", "05 Song"},
        {"album artist falls back to the artist", kLayout, Tags("Song", "Solo", "LP", 7, 2020), "x",
         "", "Solo/2020 - LP/", "07 Song"},
        {"no tags at all", kLayout, std::nullopt, "own name", "sub/",
         "Unknown Artist/Unknown Year - Unknown Album/", "00 own name"},
        {"blank tags are missing", "{artist}/{title}", Tags("  ", " ", "", 0, 0), "own", "",
         "Unknown Artist/", "own"},
        {"separators inside values", "{artist}/{album}/{title}",
         Tags("a/b\\c", "AC/DC", "x\ny\tz", 1, 1), "s", "", "AC_DC/x_y_z/", "a_b\\c"},
        {"NUL and DEL inside a value", "{title}", Tags(std::string("a\0b\x7f", 4), "", "", 0, 0),
         "s", "", "", "a_b_"},
        {"dot parts", "{artist}/{album}/{title}", Tags(".hidden", "..", ".", 0, 0), "s", "",
         "_./_/", "_hidden"},
        // Names are bytes: what is no UTF-8 stays as it is.
        {"bytes that are no UTF-8", "{artist}/{title}", Tags("caf\xe9 \xff", "\xfe", "", 0, 0), "s",
         "", "\xfe/", "caf\xe9 \xff"},
        {"a leading dash stays", "{title}", Tags("-rf", "", "", 0, 0), "s", "", "", "-rf"},
        {"long value cut to 255 bytes", "{title}", Tags(longTitle, "", "", 0, 0), "s", "", "",
         longTitle.substr(0, 255)},
        {"long value cut at a character", "{album}/x", Tags("", "", "a" + accents, 0, 0), "s", "",
         "a" + accents.substr(0, 254) + "/", "x"},
        {"the source's folder keeps its folders", "{folder}/{artist} - {name}",
         Tags("", "A", "", 0, 0), "n", "Live/2001/", "Live/2001/", "A - n"},
        {"an empty folder is no folder", "{folder}/{name}", std::nullopt, "n", "", "", "n"},
        {"padding, disc, genre", "{genre}/{disc}-{track:03} {year:02}", genre, "s", "", "Rock/",
         "2-012 2001"},
        {"braces", "{{{title}}}", Tags("t", "", "", 0, 0), "s", "", "", "{t}"},
        {"no file name left: the source's", "{album}/", Tags("", "", "B", 0, 0), "own", "", "B/",
         "own"},
        {"empty parts dropped", "//{artist}//{title}", Tags("t", "a", "", 0, 0), "s", "", "a/",
         "t"},
    };
    for (const Case& c : cases) {
        const ParsedNameTemplate parsed = ParseNameTemplate(c.templ);
        // ASSERT, because a template that did not parse leaves nothing meaningful to expand.
        ASSERT_EQ(parsed.error, "") << c.what;
        const TemplatedName got =
            ExpandNameTemplate(parsed.name, c.tags, c.sourceName, c.subFolder);
        EXPECT_EQ(got.folder, c.folder) << c.what;
        EXPECT_EQ(got.name, c.name) << c.what;
    }
}

TEST(ParseNameTemplate, MistakesNameTheFields) {
    // Each of the messages ends with this list of the known fields, so adding a field changes them
    // all.
    const std::string fields =
        " (fields: title, artist, album, albumartist, track, disc, year, genre, name, folder)";
    // Field names are matched with case, so {Title} is unknown. A width has to be written with its
    // leading zero, which is why {track:2} is refused. Blanks and slashes alone do not count as a
    // name.
    const std::pair<const char*, std::string> cases[] = {
        {"{artist}/{tittle}", "unknown field {tittle} in the name template"},
        {"{Title}", "unknown field {Title} in the name template"},
        {"{title:02}", "{title:02}: only track, disc and year take a width, as {title:02}"},
        {"{track:2}", "{track:2}: only track, disc and year take a width, as {track:02}"},
        {"{track", "a \"{\" without its \"}\" in the name template"},
        {"a}", "a \"}\" without its \"{\" in the name template"},
        {"", "the name template names nothing"},
        {" / /", "the name template names nothing"},
    };
    for (const auto& [templ, error] : cases)
        EXPECT_EQ(ParseNameTemplate(templ).error, error + fields) << templ;
    // {name} comes from the source itself and needs no tags. One tag field is enough to change the
    // answer, as {track} does beside {folder}.
    EXPECT_FALSE(ParseNameTemplate("{name}").name.NeedsTags());
    EXPECT_TRUE(ParseNameTemplate("{folder}/{track}").name.NeedsTags());
}

// Runs ffmpeg with `args`, no shell; true when it ends with 0.
bool Ffmpeg(std::vector<std::string> args) {
    // The arguments are taken by value because the program's name and common switches are put in
    // front. With -y an existing file is overwritten without a question.
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must therefore not change or go away until
    // the program has been started.
    for (std::string& a : args) argv.push_back(a.data());
    // The null pointer marks the end of the argument list for posix_spawnp.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks ffmpeg up in PATH and returns an error number instead of -1, so anything
    // but 0 is a failure.
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // A program ended by a signal has no exit code, so WIFEXITED is asked first.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A tenth of a second of silence with the given tags.
void Tagged(const std::string& path, const std::vector<std::pair<std::string, std::string>>& tags,
            std::vector<std::string> extra = {}) {
    // The sound comes from ffmpeg's own generator, so no input file is needed. Its rate of 8000 is
    // the one the track parts further down are reckoned with.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "0.1"};
    // Each tag is an argument of its own and no shell sees it, so slashes, blanks and raw bytes
    // arrive unchanged.
    for (const auto& [key, value] : tags) args.insert(args.end(), {"-metadata", key + "=" + value});
    // The extra switches go in before the path, since ffmpeg applies options to the file named
    // after them.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    // A failed ASSERT returns from this helper only. The calling test goes on and will report the
    // missing file in its own checks.
    ASSERT_TRUE(Ffmpeg(args)) << path;
}

TEST(PlanBatch, NamesFromTheTagsOfRealFiles) {
    const TempDir tmp;
    const std::string music = tmp / "music/", dest = tmp / "out/";
    core_test::MakeDirs(music + "Live");
    // Each value has something to get right: the slash in the title becomes "_", "3/12" gives
    // track 3, the date gives the year, and the album artist goes before the artist.
    const std::vector<std::pair<std::string, std::string>> song = {
        {"title", "Song/Part 1"}, {"artist", "Band"}, {"album", "Debut"},
        {"track", "3/12"},        {"date", "1999"},   {"album_artist", "The Band"}};
    Tagged(music + "a.flac", song);
    Tagged(music + "Live/b.mp3", song);  // the same tags: a collision
    Tagged(music + "c.ogg", {{"artist", "Other"}});
    // Bytes that are no UTF-8, in a Vorbis comment.
    Tagged(music + "d.flac", {{"title", "caf\xe9 \xff"}, {"artist", "X"}});
    Tagged(music + "e.wav", {});
    // The order here is the order of plan.jobs, which the checks below index.
    std::vector<std::string> paths = {music + "a.flac", music + "Live/b.mp3", music + "c.ogg",
                                      music + "d.flac", music + "e.wav"};
    BatchInputs in;
    in.codec = {"MP3", "ffmpeg", "-b:a $abrk -ac $ac", "mp3"};
    in.appfolder = "/opt/vk/";
    in.destfolder = dest;
    // The row's name is the file name without its extension. It is what a missing title falls back
    // to, as in "00 c".
    for (const std::string& path : paths)
        in.files.push_back({std::filesystem::path(path).stem().string(), path, music});
    in.options.nameTemplate = kLayout;
    const BatchPlan plan = PlanBatch(in);
    // ASSERT guards the indexing below.
    ASSERT_EQ(plan.jobs.size(), 5u);
    const std::string album = dest + "The Band/1999 - Debut/";
    EXPECT_EQ(plan.Output(plan.jobs[0]), album + "03 Song_Part 1.mp3");
    // The two sources lie in different folders, but the template has no {folder}, so both land in
    // one place and the later job gets the number.
    EXPECT_EQ(plan.Output(plan.jobs[1]), album + "03 Song_Part 1 (2).mp3");
    EXPECT_EQ(plan.jobs[1].subFolder, "The Band/1999 - Debut/");
    EXPECT_EQ(plan.Output(plan.jobs[2]), dest + "Other/Unknown Year - Unknown Album/00 c.mp3");
    // TagLib drops a comment that is no UTF-8: the title falls back to the source's name.
    EXPECT_EQ(plan.Output(plan.jobs[3]), dest + "X/Unknown Year - Unknown Album/00 d.mp3");
    EXPECT_EQ(plan.Output(plan.jobs[4]),
              dest + "Unknown Artist/Unknown Year - Unknown Album/00 e.mp3");

    // Without a template: as always.
    in.options.nameTemplate.clear();
    // With an empty template the source's own folder and name count again, so the folder "Live/"
    // is back and no number is needed.
    EXPECT_EQ(PlanBatch(in).Output(PlanBatch(in).jobs[1]), dest + "Live/b.mp3");
    // A template that does not read is an error, never a silent default.
    in.options.nameTemplate = "{nope}";
    EXPECT_THROW(PlanBatch(in), std::exception);
}

// The tracks of an album file are named by their sheet, the album file's own tags filling
// in what the sheet leaves out; every track gets a name of its own.
TEST(PlanBatch, TracksAreNamedByTheirSheet) {
    const TempDir tmp;
    const std::string music = tmp / "music/", dest = tmp / "out/";
    core_test::MakeDirs(music);
    // Title, album, artist and date contradict the sheet, so a value from the wrong side shows.
    // The disc number stands only here and must be taken over into the tracks' names.
    Tagged(music + "Album.flac", {{"title", "Whole File"},
                                  {"album", "File Album"},
                                  {"artist", "File Artist"},
                                  {"date", "1980"},
                                  {"disc", "2"}});
    Tagged(music + "Bare.flac", {});
    // Track 2 has its own performer and track 3 no title, which covers both fallbacks. The index
    // times run beyond the tenth of a second that Tagged writes; that does no harm, as the jobs
    // are only planned and nothing is converted.
    const std::optional<CueSheet> sheet = ParseCueSheet(
        "PERFORMER \"Cue Band\"\nTITLE \"Cue Album\"\nREM DATE 1999\nREM GENRE Jazz\n"
        "FILE \"Album.flac\" WAVE\nTRACK 01 AUDIO\nTITLE \"First\"\nINDEX 01 00:00:00\n"
        "TRACK 02 AUDIO\nTITLE \"Second\"\nPERFORMER \"Guest\"\nINDEX 01 00:00:30\n"
        "TRACK 03 AUDIO\nINDEX 01 00:01:00\n",
        nullptr);
    // Checked before the sheet is used below, because reading an empty optional is undefined.
    ASSERT_TRUE(sheet);
    // The same sheet's words, without an album or a performer, on a file with no tags.
    const std::optional<CueSheet> bare = ParseCueSheet(
        "FILE \"Bare.flac\" WAVE\nTRACK 04 AUDIO\nTITLE \"Lone\"\nINDEX 01 00:00:00\n", nullptr);
    ASSERT_TRUE(bare);
    BatchInputs in;
    in.codec = {"MP3", "ffmpeg", "-b:a $abrk -ac $ac", "mp3"};
    in.appfolder = "/opt/vk/";
    in.destfolder = dest;
    // All the tracks name the same source file and differ only in their row name and part, so
    // names taken from the file alone would collide.
    for (size_t i = 0; i < sheet->tracks.size(); ++i)
        in.files.push_back({TrackRowName(sheet->tracks[i]), music + "Album.flac", music,
                            TrackPartOf(*sheet, i, 8000)});
    // Added last, so its output is the fourth in each expected list.
    in.files.push_back(
        {TrackRowName(bare->tracks[0]), music + "Bare.flac", music, TrackPartOf(*bare, 0, 8000)});
    // In the second template the year 1999 comes from the sheet, not the file's 1980, and disc 2
    // comes from the file. Track 2 shows {artist} as "Guest" while {albumartist} stays "Cue Band".
    // The bare file has neither source for most fields: its disc is 0 and its texts are the
    // "Unknown" ones, but track and title still come from its sheet.
    const struct {
        const char* templ;
        std::vector<std::string> outputs;
    } cases[] = {
        {"{album}/{track:02} {title}",
         {"Cue Album/01 First.mp3", "Cue Album/02 Second.mp3", "Cue Album/03 Track 3.mp3",
          "Unknown Album/04 Lone.mp3"}},
        {"{albumartist}/{year} - {album}/{disc}-{track} {artist} - {title} ({genre})",
         {"Cue Band/1999 - Cue Album/2-1 Cue Band - First (Jazz).mp3",
          "Cue Band/1999 - Cue Album/2-2 Guest - Second (Jazz).mp3",
          "Cue Band/1999 - Cue Album/2-3 Cue Band - Track 3 (Jazz).mp3",
          "Unknown Artist/Unknown Year - Unknown Album/0-4 Unknown Artist - Lone (Unknown "
          "Genre).mp3"}},
        {"{name}", {"01 First.mp3", "02 Second.mp3", "03 Track 3.mp3", "04 Lone.mp3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templ);
        in.options.nameTemplate = c.templ;
        const BatchPlan plan = PlanBatch(in);
        // Cuts the destination off the front, so the expected lists do not depend on the temporary
        // folder.
        std::vector<std::string> outputs;
        for (const PlannedJob& job : plan.jobs)
            outputs.push_back(plan.Output(job).substr(dest.size()));
        EXPECT_EQ(outputs, c.outputs);
    }
}

}  // namespace

namespace {

// What the Options dialog shows as the template is typed: the whole output path of the
// example file (the template's folders and name below the destination, or beside the
// source), the source's own name and folder for an empty template, and the mistake at
// once for one that does not read, naming the unknown field.
TEST(PreviewNameTemplate, ThePathAsTypedOrTheMistake) {
    // The file's own name "03 blue" differs from its title "Blue" in case and number, so the
    // result tells which of the two was used.
    const ListedSource file{"03 blue", "/m/Jazz/03 blue.flac", "/m/",
                            Tags("Blue", "Ana", "Moods", 3, 1999)};
    const ListedSource untagged{"raw", "/m/raw.wav", "/m/", std::nullopt};
    // With beside set, "/out/" plays no part and the name goes into the source's own folder,
    // "/m/Jazz/". A template without {folder} drops "Jazz/" below the destination, while an empty
    // one keeps it. When there is a mistake the path is empty.
    const struct {
        const char* typed;
        const ListedSource* file;
        bool beside;
        const char* path;
        const char* error;  // its start
    } cases[] = {
        {kLayout, &file, false, "/out/Ana/1999 - Moods/03 Blue.mp3", ""},
        {"", &file, false, "/out/Jazz/03 blue.mp3", ""},
        {"{artist} - {title}", &file, true, "/m/Jazz/Ana - Blue.mp3", ""},
        {"", &file, true, "/m/Jazz/03 blue.mp3", ""},
        {"{folder}/{track:02}", &file, false, "/out/Jazz/03.mp3", ""},
        {kLayout, &untagged, false, "/out/Unknown Artist/Unknown Year - Unknown Album/00 raw.mp3",
         ""},
        // Typed so far: an unfinished field, then a misspelt one.
        {"{artist}/{tit", &file, false, "", "a \"{\" without its \"}\""},
        {"{artist}/{titel}", &file, false, "", "unknown field {titel}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const NamePreview shown = PreviewNameTemplate(c.typed, *c.file, "/out/", "mp3", c.beside);
        EXPECT_EQ(shown.path, c.path);
        // rfind with position 0 tests whether the message starts with the expected text. An empty
        // text matches any start.
        EXPECT_EQ(shown.error.rfind(c.error, 0), 0u) << shown.error;
        // Since the check above passes for any message when no error is expected, this one makes
        // sure that there is none.
        EXPECT_EQ(shown.error.empty(), std::string(c.error).empty()) << shown.error;
    }
}

}  // namespace
