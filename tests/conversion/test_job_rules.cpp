// Where outputs go when their names clash: settled over the whole batch, in row order.
#include <gtest/gtest.h>

#include "conversion/job_rules.h"
#include "platform/posix/strutil.h"
#include "settings/quality_rules.h"

using namespace vk;

namespace {

// One batch for the settling rules. The two vectors run in parallel: names[i] is what outputs[i]
// must come to, so a row added to one needs its partner in the other, or the size check stops the
// test.
struct Clash {
    const char* what;
    std::vector<PlannedOutput> outputs;
    // The settled file names: "=" for an own source, "-" for a row passed over, and
    // "kept NAME" for a listed file kept as the job's output.
    std::vector<std::string> names;
};

// Takes the place of a look at the disk: two paths are the same file exactly when they normalise
// to the same text. So "/a/./x.wav" counts as "/a/x.wav", and the batches below need no real
// files. Row and look make no difference here.
std::string Identity(const std::string& path, size_t /*row*/, Look /*look*/) {
    return NormalisePath(path);
}

// The extension is that of the output, not of the source. One batch passes "ogg" for a listed
// .mp3, which makes that row a real conversion and not a file that is already its own output.
PlannedOutput Out(const std::string& source, const std::string& folder, const std::string& name,
                  const std::string& ext = "mp3") {
    return {source, folder, name, ext};
}

class SettleOutputsTest : public ::testing::TestWithParam<Clash> {};

// Folds each settled row into one short string, so that a whole batch can be compared as a list of
// names. Only the file name is shown, not the folder: the row for "/m/sub/" reads just "y.mp3".
TEST_P(SettleOutputsTest, GivesEachJobAFreeName) {
    const Clash& c = GetParam();
    const std::vector<SettledOutput> settled = SettleOutputs(c.outputs, Identity);
    ASSERT_EQ(settled.size(), c.names.size());
    for (size_t i = 0; i < settled.size(); ++i) {
        SCOPED_TRACE(i);
        const PlannedOutput& o = c.outputs[i];
        const SettledOutput& s = settled[i];
        // The number is turned into a name first, and the flags then mark or replace it. An own
        // source and a row passed over lose the name altogether, as no output of theirs is to be
        // named.
        std::string shown = NumberedName(o.name, s.number, o.ext);
        if (s.listedOutput) shown = "kept " + shown;
        if (s.ownSource) shown = "=";
        if (s.passedOver) shown = "-";
        EXPECT_EQ(shown, c.names[i]);
        // The flags add up as integers, so this holds them to at most one per row. Without it the
        // later of two flags would hide the earlier one in the string above.
        EXPECT_LE(s.ownSource + s.passedOver + s.listedOutput, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Batches, SettleOutputsTest,
    ::testing::Values(
        Clash{"the folder converted into itself keeps what is there",
              {Out("/m/song.flac", "/m/", "song"), Out("/m/song.mp3", "/m/", "song"),
               Out("/m/x.flac", "/m/", "x"), Out("/m/x.wav", "/m/", "x"),
               Out("/m/sub/y.wav", "/m/sub/", "y")},
              {"kept song.mp3", "-", "x.mp3", "x (2).mp3", "y.mp3"}},
        Clash{"a second run into the source folder writes nothing new",
              {Out("/m/s1 (2).mp3", "/m/", "s1 (2)"), Out("/m/s1.flac", "/m/", "s1"),
               Out("/m/s1.mp3", "/m/", "s1"), Out("/m/s1.wav", "/m/", "s1")},
              {"-", "kept s1.mp3", "-", "kept s1 (2).mp3"}},
        Clash{"a lone file of the output format stays its own source",
              {Out("/m/a.mp3", "/m/", "a")},
              {"="}},
        Clash{"one file listed twice is converted once",
              {Out("/a/x.wav", "/o/", "x"), Out("/a/./x.wav", "/o/", "x"),
               Out("/a/y.wav", "/o/", "y")},
              {"x.mp3", "-", "y.mp3"}},
        Clash{"three of one name, a listed file at the second number",
              {Out("/a/x.wav", "/o/", "x"), Out("/b/x.wav", "/o/", "x"),
               Out("/o/x (2).mp3", "/o/", "x (2)", "ogg"), Out("/c/x.wav", "/o/", "x")},
              {"x.mp3", "x (3).mp3", "x (2).ogg", "x (4).mp3"}},
        Clash{"another spelling of one folder is one folder",
              {Out("/a/x.wav", "/o/", "x"), Out("/b/x.wav", "/o/./sub/../", "x")},
              {"x.mp3", "x (2).mp3"}},
        Clash{"names differing in case are different files",
              {Out("/a/X.wav", "/o/", "X"), Out("/b/x.wav", "/o/", "x")},
              {"X.mp3", "x.mp3"}},
        Clash{"a name that is not UTF-8 keeps its bytes",
              {Out("/a/caf\xE9.wav", "/o/", "caf\xE9"), Out("/b/caf\xE9.flac", "/o/", "caf\xE9")},
              {"caf\xE9.mp3", "caf\xE9 (2).mp3"}},
        // Names of 252 bytes that differ only in the bytes a long extension pushes out.
        Clash{"long names that one shortening makes alike are numbered",
              {Out("/a/" + std::string(251, 'n') + "1.wv", "/o/", std::string(251, 'n') + "1",
                   "opus"),
               Out("/a/" + std::string(251, 'n') + "2.wv", "/o/", std::string(251, 'n') + "2",
                   "opus")},
              {std::string(250, 'n') + ".opus", std::string(246, 'n') + " (2).opus"}},
        Clash{"no clash changes nothing",
              {Out("/a/1.wav", "/o/", "1"), Out("/a/2.wav", "/o/", "2")},
              {"1.mp3", "2.mp3"}}),
    [](const ::testing::TestParamInfo<Clash>& test) {
        // GoogleTest takes only letters, digits and underscores in a parameter name, and no name
        // twice. Each run of other characters becomes one underscore, and none is put at the
        // front: "not UTF-8 keeps" gives "not_UTF_8_keeps". Two descriptions that differ only in
        // punctuation would therefore collide.
        std::string name;
        for (const char* c = test.param.what; *c; ++c)
            if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))
                name += *c;
            else if (!name.empty() && name.back() != '_')
                name += '_';
        return name;
    });

// The first part of the profile may be lower than the bitrate asked for: 128 is met as it is, but
// 48 gives 32, 144 gives 128 and 176 gives 160. The last part is the channel count.
TEST(WencoderProfile, LagsAtTheLowEndAndSharesAtTheOddSteps) {
    EXPECT_EQ(WencoderProfile(128, 2), "128_44_2");
    EXPECT_EQ(WencoderProfile(48, 1), "32_44_1");
    EXPECT_EQ(WencoderProfile(144, 1), "128_44_1");
    EXPECT_EQ(WencoderProfile(176, 2), "160_44_2");
}

// The arguments are the failed files, the whole batch and, if given, the files that are not audio.
// With nothing to report the text is the one word, without the hint about marked rows.
TEST(FinishedText, SaysHowManyFilesCouldNotBeConverted) {
    EXPECT_EQ(FinishedText(0, 10), "Finished");
    EXPECT_EQ(FinishedText(2, 10),
              "Finished\n2 of 10 files could not be converted.\nPoint at a marked row to see why.");
    // The noun follows the size of the batch, not the count before it: "1 of 1 file" here, but "1
    // of 4 files" further down.
    EXPECT_EQ(FinishedText(1, 1),
              "Finished\n1 of 1 file could not be converted.\nPoint at a marked row to see why.");
    // Files that hold no audio are counted apart from those that could not be converted.
    EXPECT_EQ(FinishedText(0, 3, 2),
              "Finished\n2 of 3 files are not audio.\nPoint at a marked row to see why.");
    // With both kinds present each has its own line, failures first, and the hint comes once at
    // the end. The verb follows the count, so one file "is" not audio although the noun is plural.
    EXPECT_EQ(FinishedText(1, 4, 1),
              "Finished\n1 of 4 files could not be converted.\n1 of 4 files is not audio.\n"
              "Point at a marked row to see why.");
    EXPECT_EQ(FinishedText(0, 10, 0), "Finished");
}

TEST(ExistingFilesText, CountsTheFilesThere) {
    EXPECT_EQ(ExistingFilesText(2, 5),
              "2 of 5 converted files already exist in the destination folder.");
}

// The pieces around the arguments and the substitutions of each tool kind, on one
// template that holds every placeholder.
TEST(CommandFor, EachToolKindBuildsItsPiecesAndSubstitutions) {
    // What one tool name must give. The pieces go around the quoted paths when the command is put
    // together, so their spaces count: without the one in " -o " the switch would run into its
    // neighbours.
    struct Case {
        const char* tool;
        bool known;
        std::string prefix, inputPart, outputPart, args;
    };
    const std::string q = "\"";
    const Case cases[] = {
        {"mencoder", true, q + "/App/tools/dmencoder.exe" + q, " ", " -o ",
         "A=2 B=128 C=3 D= E=$vm2 F=$vm3"},
        {"ffmpeg", true, q + "/App/tools/dffmpeg.exe" + q, " -i ", " ",
         "A=2 B=128 C=256 D=$vm1: E= F=$vm3"},
        {"wencoder", true, q + "/App/tools/dcscript.exe" + q + " " + q + "/App/tools/wmcmd.vbs" + q,
         " -input ", " -output ", "A=$ac B=128_44_2 C=$vol D=$vm1: E=$vm2 F=0"},
        {"ffmpeg2", false, "", "", "", ""},
    };
    // All tools get the same template, which shows that each kind fills only its own placeholders
    // and leaves the others as text. For instance $ac becomes 2 for mencoder and ffmpeg but stays
    // "$ac" for wencoder, whose profile "128_44_2" already holds the channels.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        JobSettings settings{c.tool, "A=$ac B=$abr C=$vol D=$vm1: E=$vm2 F=$vm3", "ogg", 128, 2,
                             "/App/"};
        const JobCommand command = CommandFor(settings);
        EXPECT_EQ(command.known, c.known);
        // An unknown tool promises nothing about the other fields, so they are not compared.
        // "ffmpeg2" shows that a name which merely begins like a known one is not accepted.
        if (!c.known) continue;
        EXPECT_EQ(command.prefix, c.prefix);
        EXPECT_EQ(command.inputPart, c.inputPart);
        EXPECT_EQ(command.outputPart, c.outputPart);
        EXPECT_EQ(command.args, c.args);
    }
}

// Placeholders are replaced as plain text, so "$abrk" gives "128k" with the k left over from the
// template. A second "$abr" stays as it is. Where $vm2 turns into nothing, the space beside it at
// either end of the arguments goes too: "$vm2 -ac $ac" ends as "-ac 1".
TEST(CommandFor, FillsTheFirstPlaceholderOnlyAndTrimsAfterEach) {
    const struct {
        std::string templ;
        int channels;
        std::string args;
    } cases[] = {
        {"-b $abr -c $abr", 2, "-b 128 -c $abr"},
        {"  -b $abr  ", 2, "-b 128"},
        {"-b $abrk $vm2", 1, "-b 128k"},
        {"$vm2 -ac $ac", 1, "-ac 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templ);
        EXPECT_EQ(CommandFor({"ffmpeg", c.templ, "mp3", 128, c.channels, "/A/"}).args, c.args);
    }
}

// Each source keeping its own channels: the engine is given no channel switch, so it
// neither mixes down nor up.
TEST(CommandFor, EachSourcesOwnChannelsGiveNoChannelSwitch) {
    // The rows put the switch in the middle, at the end and at the start, and in none of them may
    // a double or stray space remain. Only the exact words "-ac $ac" are taken out; in "-ac:a $ac"
    // and "-ac $acx" the placeholder is filled with 0 instead.
    const struct {
        std::string templ;
        std::string args;
    } cases[] = {
        {"-map 0:a:0 -c:a flac -ac $ac -af volume=$vol/256:precision=fixed $vm2",
         "-map 0:a:0 -c:a flac -af volume=256/256:precision=fixed"},
        {"-c:a flac -ac $ac", "-c:a flac"},
        {"-ac $ac -c:a flac", "-c:a flac"},
        // Spelt otherwise: ffmpeg's 0, the input's channels.
        {"-c:a flac -ac:a $ac", "-c:a flac -ac:a 0"},
        {"-c:a flac -ac $acx", "-c:a flac -ac 0x"},
        {"-c:a flac", "-c:a flac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templ);
        EXPECT_EQ(CommandFor({"ffmpeg", c.templ, "flac", 128, SourceChannels, "/A/"}).args, c.args);
    }
    // Mono and stereo keep the switch.
    EXPECT_EQ(CommandFor({"ffmpeg", "-c:a flac -ac $ac", "flac", 128, 1, "/A/"}).args,
              "-c:a flac -ac 1");
    EXPECT_EQ(CommandFor({"ffmpeg", "-c:a flac -ac $ac", "flac", 128, 2, "/A/"}).args,
              "-c:a flac -ac 2");
}

// The subfolder is the source's folder with the root taken off, and it keeps its closing slash so
// that the destination and it can simply be joined: "/Out/" and "Jazz/" give "/Out/Jazz/". An
// empty path gives an empty output folder, not the bare destination.
TEST(PathsOf, RebuildsTheFolderBelowTheSourceRootUnderTheDestination) {
    const struct {
        const char* path;
        const char* root;
        const char* sub;
        const char* out;
    } cases[] = {
        {"/Music/Jazz/Blue.mp3", "/Music/", "Jazz/", "/Out/Jazz/"},
        {"/Music/a/b/c/x.wav", "/Music/", "a/b/c/", "/Out/a/b/c/"},
        {"/Music/x.wav", "/Music/", "", "/Out/"},  // added by itself
        {"", "", "", ""},                          // the empty list's row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const JobPaths paths = PathsOf(c.path, c.root, "/Out/");
        EXPECT_EQ(paths.subFolder, c.sub);
        EXPECT_EQ(paths.outputFolder, c.out);
    }
    // The whole command is head, arguments and tail in a row. The head closes with the space the
    // arguments follow, and the tail opens with the tool's output piece, here a single space. A
    // quote inside a path gets a backslash so that it does not end the quoted path early.
    const JobCommand ffmpeg = CommandFor({"ffmpeg", "", "mp3", 64, 1, "/A/"});
    EXPECT_EQ(CommandHead(ffmpeg, "/M/-x \"y\".wav"),
              "\"/A/tools/dffmpeg.exe\" -i \"/M/-x \\\"y\\\".wav\" ");
    EXPECT_EQ(CommandTail(ffmpeg, "/O/x.mp3"), " \"/O/x.mp3\"");
}

// The first flag in a run's end is the Skip of one job, the second the stop of the batch. They
// matter only if the exit status is not 0: a tool that still finished its work counts as done.
// Without a flag, 143 is a failure like 3.
TEST(OutcomeOf, TheExitStatusCountsAndAStopSkips) {
    EXPECT_EQ(OutcomeOf({0, false, false, ""}), JobOutcome::Done);
    EXPECT_EQ(OutcomeOf({0, true, false, ""}), JobOutcome::Done);  // a Skip as it was ending
    EXPECT_EQ(OutcomeOf({3, false, false, ""}), JobOutcome::Failed);
    EXPECT_EQ(OutcomeOf({143, false, false, ""}), JobOutcome::Failed);  // not stopped by us
    EXPECT_EQ(OutcomeOf({130, true, false, ""}), JobOutcome::Skipped);
    EXPECT_EQ(OutcomeOf({143, false, true, ""}), JobOutcome::Skipped);
}

// A tool killed from outside is judged by the disk: a new file at its output path is
// its whole output; the batch's own Skip and stop keep their outcome.
TEST(CommittedBeforeItsEnd, ANewFileAtTheOutputAfterAKillFromOutside) {
    // The last number is the signal that ended the tool. The skipped and stopped runs carry one as
    // well, so a signal alone does not tell a kill from outside; both flags must be false too.
    const RunEnd killed{137, false, false, "", 9};
    const RunEnd skipped{130, true, false, "", 2};
    const RunEnd stopped{137, false, true, "", 9};
    const RunEnd exited{1, false, false, "dffmpeg.exe: bad"};
    const struct {
        const char* what;
        RunEnd end;
        std::string before, after;
        bool there, committed;
    } cases[] = {
        {"a new output", killed, "8:1/out/a.mp3", "8:77", true, true},
        {"an output replaced", killed, "8:40", "8:77", true, true},
        {"the earlier output as it was", killed, "8:40", "8:40", true, false},
        {"nothing there", killed, "8:1/out/a.mp3", "8:1/out/a.mp3", false, false},
        {"a folder where the output goes", killed, "8:1/out/a.mp3", "8:78", false, false},
        {"Skip", skipped, "8:1/out/a.mp3", "8:77", true, false},
        {"the batch's stop", stopped, "8:1/out/a.mp3", "8:77", true, false},
        {"an exit of its own", exited, "8:1/out/a.mp3", "8:77", true, false},
    };
    // The before and after strings are only compared with each other. A difference means that
    // something new is at the path, but it counts only if a file is there as well: the folder row
    // differs and is still not committed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CommittedBeforeItsEnd(c.end, c.before, c.after, c.there), c.committed);
        RunEnd end = c.end;
        // The verdict has to be put into the run's end before the result is asked for. None of
        // these ends has exit status 0, so the flag alone turns status 137 into a converted file.
        end.committed = c.committed;
        EXPECT_EQ(ResultOfRun(end).status == JobStatus::Converted,
                  c.committed || c.end.exitCode == 0);
    }
}

// A run's end as the job's result: only a failure has a reason, in the tool's words.
TEST(ResultOfRun, StatusAndReasonFromTheEnd) {
    // "Not audio" needs three things together: exit status 3, the tool's own "dffmpeg.exe: not
    // audio:" line, and no signal. If one is missing the job is an ordinary failure. The tool's
    // name is cut from the reason while an engine's stays, and a signal takes the place of
    // whatever was said before it.
    const struct {
        const char* what;
        RunEnd end;
        JobStatus status;
        std::string reason;
    } cases[] = {
        {"written", {0, false, false, "size=1kB"}, JobStatus::Converted, ""},
        {"a Skip as it was ending", {0, true, false, ""}, JobStatus::Converted, ""},
        {"failed with a line",
         {1, false, false, "dffmpeg.exe: cannot read x"},
         JobStatus::Failed,
         "cannot read x"},
        {"failed silently",
         {3, false, false, ""},
         JobStatus::Failed,
         "The tool ended with exit status 3."},
        {"skipped", {130, true, false, "half"}, JobStatus::Skipped, ""},
        {"stopped with the batch", {143, false, true, "half"}, JobStatus::Skipped, ""},
        // A source with no audio at all: its own status and its own reason, together.
        {"not audio",
         {3, false, false, "dffmpeg.exe: not audio: no audio stream in it"},
         JobStatus::NotAudio,
         "not audio: no audio stream in it"},
        {"the reason without the status",
         {1, false, false, "dffmpeg.exe: not audio: no audio stream in it"},
         JobStatus::Failed,
         "not audio: no audio stream in it"},
        {"the status without the reason",
         {3, false, false, "dffmpeg.exe: cannot read x"},
         JobStatus::Failed,
         "cannot read x"},
        {"an engine's words, not the tool's",
         {3, false, false, "ffmpeg: not audio: x"},
         JobStatus::Failed,
         "ffmpeg: not audio: x"},
        {"killed from outside after saying so",
         {3, false, false, "dffmpeg.exe: not audio: x", 9},
         JobStatus::Failed,
         "The tool was stopped by signal 9 (Killed)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const JobResult r = ResultOfRun(c.end);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_TRUE(r.ran);
        EXPECT_EQ(r.end.exitCode, c.end.exitCode);
    }
    std::vector<JobResult> results(4);
    // These pick rows of the table by position: 0 must stay a converted run and 2 a failed one, or
    // the counts below change. The two results left alone count as not started.
    results[1] = ResultOfRun(cases[0].end);
    results[3] = ResultOfRun(cases[2].end);
    EXPECT_EQ(CountOf(results, JobStatus::NotStarted), 2);
    EXPECT_EQ(CountOf(results, JobStatus::Converted), 1);
    EXPECT_EQ(CountOf(results, JobStatus::Failed), 1);
    EXPECT_EQ(CountOf(results, JobStatus::Kept), 0);
}

// Number 1 adds nothing to the name. The extension is appended, not swapped in, so the dot in
// "live.take2" does not cost the name its end.
TEST(NumberedName, CountsFromTheSecond) {
    EXPECT_EQ(NumberedName("a", 1, "mp3"), "a.mp3");
    EXPECT_EQ(NumberedName("a", 2, "mp3"), "a (2).mp3");
    EXPECT_EQ(NumberedName("live.take2", 12, "ogg"), "live.take2 (12).ogg");
}

// A name pushed past 255 bytes by its number or extension loses bytes at its end, never
// part of a UTF-8 character; the number and the extension stay whole.
TEST(NumberedName, ShortensWhatWouldNotFitAFileName) {
    // The room for the name is 255 bytes less the number and the extension. With " (2)" and ".mp3"
    // that is 247, so 250 letters lose three. For two-byte characters 247 falls inside one, and
    // the cut goes back to 246; for four-byte ones with ".flac" the room is 246 and the cut goes
    // back to 244.
    struct Case {
        const char* what;
        std::string name;
        int number;
        const char* ext;
        std::string expected;
    };
    const std::string a250(250, 'a');
    std::string e125;  // 125 two-byte characters
    for (int i = 0; i < 125; ++i) e125 += "\xC3\xA9";
    std::string euro83;  // 83 three-byte characters, 249 bytes
    for (int i = 0; i < 83; ++i) euro83 += "\xE2\x82\xAC";
    std::string clef62;  // 62 four-byte characters, 248 bytes
    for (int i = 0; i < 62; ++i) clef62 += "\xF0\x9D\x84\x9E";
    const std::string latin250(250, '\xE9');  // no UTF-8: bytes, cut where they are
    const Case cases[] = {
        {"250 bytes and an extension fit", a250, 1, "mp3", a250 + ".mp3"},
        {"the number pushes it past", a250, 2, "mp3", std::string(247, 'a') + " (2).mp3"},
        {"a longer number takes more", a250, 100, "mp3", std::string(245, 'a') + " (100).mp3"},
        {"a longer extension alone", std::string(251, 'a'), 1, "opus",
         std::string(250, 'a') + ".opus"},
        {"exactly 255 bytes stays", std::string(250, 'a'), 1, "opus",
         std::string(250, 'a') + ".opus"},
        {"a two-byte character is not split", e125, 2, "mp3", e125.substr(0, 246) + " (2).mp3"},
        {"a three-byte character is not split", euro83, 2, "mp3",
         euro83.substr(0, 246) + " (2).mp3"},
        {"a four-byte character is not split", clef62, 2, "flac",
         clef62.substr(0, 244) + " (2).flac"},
        {"bytes that are no UTF-8 are kept up to the limit", latin250, 2, "mp3",
         latin250.substr(0, 247) + " (2).mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = NumberedName(c.name, c.number, c.ext);
        EXPECT_EQ(name, c.expected);
        // The limit is in bytes, not characters, and is checked apart from the expected text so
        // that a wrong entry in the table cannot let a longer name pass.
        EXPECT_LE(name.size(), 255u);
    }
}

// A ".." that climbs above the start is kept in a relative path, where it still means something,
// but dropped at the root, which has nothing above it. A path that comes to nothing is ".", not an
// empty string.
TEST(NormalisePath, TakesBackDotsAndDoubleSlashes) {
    EXPECT_EQ(NormalisePath("/a//b/./c/../d"), "/a/b/d");
    EXPECT_EQ(NormalisePath("a/../../b"), "../b");
    EXPECT_EQ(NormalisePath("/../x"), "/x");
    EXPECT_EQ(NormalisePath("./"), ".");
}

}  // namespace

namespace {

// The facts are the source's size now, the source's time, the output's time and the source size
// kept with the output, if any. The source must be no newer than the output, and a kept size must
// match; equal times still pass. Neither test makes up for the other: a newer source of the same
// size is out of date, and so is an older one that went from 100 to 101. A size of 0 is a real
// size, not an unknown one.
TEST(OutputUpToDate, ByTimeAndBySize) {
    struct Case {
        const char* what;
        UpdateFacts facts;
        bool upToDate;
    };
    const Case cases[] = {
        {"older source, no size kept", {100, 10, 20, std::nullopt}, true},
        {"same time", {100, 20, 20, std::nullopt}, true},
        {"newer source", {100, 21, 20, std::nullopt}, false},
        {"newer source, same size", {100, 21, 20, 100}, false},
        {"older source, size kept and equal", {100, 10, 20, 100}, true},
        {"older source, size changed", {101, 10, 20, 100}, false},
        {"older source, shrunk", {0, 10, 20, 100}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(OutputUpToDate(c.facts), c.upToDate) << c.what;
}

}  // namespace
