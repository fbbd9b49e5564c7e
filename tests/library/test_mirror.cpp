// The mirror as a user runs it: the built program with --mirror over a real library of
// short generated songs, through a series of changes to the library, each checked
// against what the mirror holds afterwards, with the outputs decoded.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>

#include "library/mirror_fixture.h"

namespace fs = std::filesystem;
using namespace mirror_test;

namespace {

// `Lib()` and `Out()` sit side by side under `tmp` and both end in a slash, so the tests build
// paths with a plain `+`. The destination lives as long as the test, so each `Mirrored()` run
// starts from what the run before it left there.
class Mirror : public CommandLineBatch {
protected:
    std::string Lib() { return tmp / "lib/"; }
    std::string Out() { return tmp / "out/"; }
    // `more` goes in after the destination and before the library, which keeps the library path
    // last on the command line.
    Result Mirrored(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--convert", "--mirror", "--dest", Out()};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(Lib());
        return Run(args);
    }
};

// One change to the library, and what the mirror holds after a run.
struct Step {
    const char* change;
    // Called with `Lib()` and `Out()` just before the run, so a step can change the mirror's side
    // as well as the library.
    std::function<void(const std::string& lib, const std::string& out)> make;
    int code;
    // Companions count only when they are removed. The first run leaves four files but counts 3
    // converted, and renaming folder A counts 1 moved (z.mp3) and 1 removed (the old A/cover.jpg).
    Summary counts;                       // converted, failed, skipped, moved, removed
    // Compared as a whole, so a file left over fails the step just as a missing one does. The
    // user's own files belong in it too.
    std::set<std::string> files;          // the whole mirror afterwards
    // Names just the outputs worth decoding at this step; an empty map decodes none.
    std::map<std::string, double> audio;  // outputs decoded, with their lengths
};

// As `touch` does: the source is newer than its output now.
void Touch(const std::string& path) { fs::last_write_time(path, fs::file_time_type::clock::now()); }

TEST_F(Mirror, ATableOfLibraryChangesKeepsTheMirrorInStep) {
    Tone(Lib() + "A/a.flac", 1.0);
    Tone(Lib() + "A/b.flac", 1.2);
    Tone(Lib() + "B/c.wav", 1.4);
    WriteFile(Lib() + "A/cover.jpg", "a picture");
    const Step steps[] = {
        {"the first run",
         [](auto&, auto&) {},
         0,
         {3, 0, 0, 0, 0},
         {"A/a.mp3", "A/b.mp3", "A/cover.jpg", "B/c.mp3"},
         {{"A/a.mp3", 1.0}, {"A/b.mp3", 1.2}, {"B/c.mp3", 1.4}}},
        {"add",
         [](auto& lib, auto&) { Tone(lib + "B/d.flac", 0.8); },
         0,
         {1, 0, 3, 0, 0},
         {"A/a.mp3", "A/b.mp3", "A/cover.jpg", "B/c.mp3", "B/d.mp3"},
         {{"B/d.mp3", 0.8}}},
        {"touch",
         [](auto& lib, auto&) { Touch(lib + "A/a.flac"); },
         0,
         {1, 0, 3, 0, 0},
         {"A/a.mp3", "A/b.mp3", "A/cover.jpg", "B/c.mp3", "B/d.mp3"},
         {{"A/a.mp3", 1.0}}},
        {"replace",
         [](auto& lib, auto&) {
             fs::remove(lib + "B/c.wav");
             // The new song lasts 2.0 seconds instead of 1.4, well beyond the tolerance of 0.08,
             // so an old output left in place would show.
             Tone(lib + "B/c.wav", 2.0);
         },
         0,
         {1, 0, 3, 0, 0},
         {"A/a.mp3", "A/b.mp3", "A/cover.jpg", "B/c.mp3", "B/d.mp3"},
         {{"B/c.mp3", 2.0}}},
        {"delete",
         [](auto& lib, auto&) { fs::remove(lib + "A/b.flac"); },
         0,
         {0, 0, 3, 0, 1},
         {"A/a.mp3", "A/cover.jpg", "B/c.mp3", "B/d.mp3"},
         {}},
        {"rename a file",
         [](auto& lib, auto&) { fs::rename(lib + "A/a.flac", lib + "A/z.flac"); },
         0,
         {0, 0, 2, 1, 0},
         {"A/z.mp3", "A/cover.jpg", "B/c.mp3", "B/d.mp3"},
         {{"A/z.mp3", 1.0}}},
        {"rename a folder",
         [](auto& lib, auto&) { fs::rename(lib + "A", lib + "A2"); },
         0,
         {0, 0, 2, 1, 1},
         {"A2/z.mp3", "A2/cover.jpg", "B/c.mp3", "B/d.mp3"},
         {{"A2/z.mp3", 1.0}}},
        {"move between folders",
         [](auto& lib, auto&) { fs::rename(lib + "A2/z.flac", lib + "B/z.flac"); },
         0,
         {0, 0, 2, 1, 1},
         {"B/c.mp3", "B/d.mp3", "B/z.mp3"},
         {{"B/z.mp3", 1.0}}},
        {"a foreign file in the mirror",
         [](auto& lib, auto& out) {
             // It has the extension the mirror gives its own outputs, so the extension cannot
             // decide what gets removed. B/d.mp3 must go from the same folder while both of these
             // stay.
             WriteFile(out + "B/mine.mp3", "the user's own");
             WriteFile(out + "B/notes.txt", "notes");
             fs::remove(lib + "B/d.flac");
         },
         0,
         {0, 0, 2, 0, 1},
         {"B/c.mp3", "B/mine.mp3", "B/notes.txt", "B/z.mp3"},
         {}},
        {"a failed conversion: nothing is removed",
         [](auto& lib, auto&) {
             // Music cut short: a failure (a file that holds no audio at all is none).
             Tone(lib + "B/broken.flac", 1.0);
             fs::resize_file(lib + "B/broken.flac", fs::file_size(lib + "B/broken.flac") / 3);
             // B/z.mp3 has lost its source but stays while a conversion fails, hence 0 removed
             // here and 1 in the next row.
             fs::remove(lib + "B/z.flac");
         },
         1,
         {0, 1, 1, 0, 0},
         {"B/c.mp3", "B/mine.mp3", "B/notes.txt", "B/z.mp3"},
         {}},
        {"the next good run removes it",
         [](auto& lib, auto&) { fs::remove(lib + "B/broken.flac"); },
         0,
         {0, 0, 1, 0, 1},
         {"B/c.mp3", "B/mine.mp3", "B/notes.txt"},
         {{"B/c.mp3", 2.0}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        // The change must come before the run. A failed check does not stop the loop, so the first
        // failing row is the one to read; later ones may just follow from it.
        step.make(Lib(), Out());
        const Result r = Mirrored();
        EXPECT_EQ(r.code, step.code) << r.err;
        const Summary s = SummaryOf(r.err);
        EXPECT_EQ(s.converted, step.counts.converted) << r.err;
        EXPECT_EQ(s.failed, step.counts.failed) << r.err;
        EXPECT_EQ(s.skipped, step.counts.skipped) << r.err;
        EXPECT_EQ(s.moved, step.counts.moved) << r.err;
        EXPECT_EQ(s.removed, step.counts.removed) << r.err;
        EXPECT_EQ(MirrorFiles(Out()), step.files) << r.err;
        for (const auto& [output, seconds] : step.audio) {
            SCOPED_TRACE(output);
            // The lengths of a, b, c and d differ by at least 0.2 seconds, so a length within 0.08
            // also tells which song the output holds.
            EXPECT_NEAR(Seconds(Out() + output), seconds, 0.08);
            EXPECT_EQ(Probe(Out() + output)["codec_name"], "mp3");
        }
        // Folders the changes left empty are gone; those with the user's files stay.
        for (const auto& e : fs::recursive_directory_iterator(Out())) {
            if (e.is_directory()) {
                EXPECT_FALSE(fs::is_empty(e.path())) << e.path();
            }
        }
    }
}

TEST_F(Mirror, ADryRunSaysWhatWouldHappenAndChangesNothing) {
    Tone(Lib() + "A/a.flac", 0.6);
    Tone(Lib() + "A/b.flac", 0.7);
    // The rest needs outputs already made and listed, so the test stops here if the first run
    // fails.
    ASSERT_EQ(Mirrored().code, 0);
    // Together these three changes call for one of each action: a.flac moves with its folder,
    // b.flac is gone and c.flac is new.
    fs::rename(Lib() + "A", Lib() + "New");
    fs::remove(Lib() + "New/b.flac");
    Tone(Lib() + "New/c.flac", 0.5);
    const std::string list = ReadFile(Out() + ".varnalo-kesh-mirror");
    const std::set<std::string> before = MirrorFiles(Out());
    const Result r = Mirrored({"--dry-run"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(
        Lines(r.out),
        (std::vector<std::string>{
            "move " + Out() + "A/a.mp3 -> " + Out() + "New/a.mp3",
            "convert " + Lib() + "New/c.flac -> " + Out() + "New/c.mp3",
            "remove " + Out() + "A/b.mp3",
            "dry run: 1 to convert, 0 to copy, 1 to move, 1 to remove; nothing was changed"}));
    EXPECT_EQ(MirrorFiles(Out()), before);
    // The list must stay the same to the byte, or the real run below would start from moves that
    // never took place.
    EXPECT_EQ(ReadFile(Out() + ".varnalo-kesh-mirror"), list);
    // The same run for real does what it said.
    const Result real = Mirrored();
    EXPECT_EQ(real.code, 0) << real.err;
    EXPECT_EQ(MirrorFiles(Out()), (std::set<std::string>{"New/a.mp3", "New/c.mp3"}));
}

TEST_F(Mirror, PlaylistsPointAtTheOutputsAndLeaveOutWhatFailed) {
    Tone(Lib() + "Rock/a.flac", 0.5);
    Tone(Lib() + "Jazz/b.wav", 0.5);
    Tone(Lib() + "Jazz/broken.flac", 1.0);
    fs::resize_file(Lib() + "Jazz/broken.flac", fs::file_size(Lib() + "Jazz/broken.flac") / 3);
    // One entry of each kind: relative, failing and absolute. The relative one stays relative, the
    // absolute one comes out under `Out()`, and the failing one goes together with its #EXTINF
    // line.
    WriteFile(Lib() + "Lists/mix.m3u8",
              "#EXTM3U\n#EXTINF:1,a\n../Rock/a.flac\n#EXTINF:1,broken\n../Jazz/broken.flac\n" +
                  Lib() + "Jazz/b.wav\n");
    WriteFile(Lib() + "Rock/folder.png", "png");
    const Result r = Mirrored({"--companions", "folder.*"});
    EXPECT_EQ(r.code, 1) << r.err;  // broken.flac failed
    EXPECT_EQ(ReadFile(Out() + "Lists/mix.m3u8"),
              "#EXTM3U\n#EXTINF:1,a\n../Rock/a.mp3\n" + Out() + "Jazz/b.mp3\n");
    EXPECT_NE(r.err.find(Out() + "Lists/mix.m3u8: written (1 of 3 entries left out: their files "
                                 "have no output)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(Out() + "Rock/folder.png"), "png");
    // Every entry names a file that is there.
    EXPECT_TRUE(fs::exists(Out() + "Rock/a.mp3"));
    // A playlist the user put in the mirror is never written over.
    WriteFile(Out() + "Lists/mix.m3u8", "mine\n");
    // With the broken song gone nothing fails, so the run can end with 0.
    fs::remove(Lib() + "Jazz/broken.flac");
    EXPECT_EQ(Mirrored().code, 0);
    // The mirror wrote this very path in the first run, so having made a file there once does not
    // let it overwrite what the user has put there since.
    EXPECT_EQ(ReadFile(Out() + "Lists/mix.m3u8"), "mine\n");
}

TEST_F(Mirror, OptionsThatDoNotGoTogetherAreUsageErrors) {
    const std::pair<std::vector<std::string>, std::string> errors[] = {
        {{"--convert", "--mirror", "--shard", "0/2", "x"},
         "--mirror does not go with --plan, --shard or --journal"},
        {{"--convert", "--watch", "--dry-run", "x"}, "--watch does not go with --dry-run"},
        {{"--convert", "--watch", "--settle", "0", "x"},
         "--settle takes a whole number of seconds from 1 to 3600, not \"0\""},
    };
    for (const auto& [args, error] : errors) {
        // Calls `Run` directly, as `Mirrored()` would add options of its own to the combination
        // under test.
        const Result r = Run(args);
        EXPECT_EQ(r.code, 2);
        // Compared whole: the message is the only thing printed to the error output.
        EXPECT_EQ(r.err, "varnalo-kesh: " + error + "\n");
    }
}

}  // namespace
