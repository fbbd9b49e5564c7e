// The command-line batch's options and texts, without running anything.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <cerrno>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "cli/cli_rules.h"
#include "main/args_rules.h"
#include "platform/posix/files.h"

using namespace vk;
using namespace std::string_literals;

namespace {

// Checks the command line's parsing and texts by calling the rule functions directly and comparing
// whole results, so a changed message must be changed here too. An argument list goes through
// ParseConvertOptions, which gives options and an error text; BatchOptionsOf then merges the
// options with the lines of a settings file, and ExistingAnswerOf reads both results. The other
// tests feed plain values to the functions behind notices, result lines, summaries and tables. The
// usage text is held against the option names found in the program's own sources, so those must be
// readable when the test runs. The folder tests work in fresh directories under /tmp and remove
// them at the end.
TEST(ParseConvertOptions, ReadsEveryOption) {
    const ParsedConvert p = ParseConvertOptions(
        {"--convert", "--format", "ogg vorbis", "--quality", "128", "--stereo", "--dest", "/o",
         "--jobs", "3", "--existing", "replace", "--use-settings", "a.flac", "-", "--", "--b"});
    // An assertion, since the options below mean nothing once parsing has failed.
    ASSERT_EQ(p.error, "");
    const ConvertOptions& o = p.options;
    EXPECT_EQ(o.format, "ogg vorbis");
    // The step counts in units of 16 kbps: 128 / 16 = 8, and the top of the slider is 192 / 16 =
    // 12.
    EXPECT_EQ(o.step, 8);
    // The field is an optional, and an empty one does not equal false. So this fails both when
    // --stereo is lost and when it is read as --mono.
    EXPECT_EQ(o.mono, false);
    EXPECT_EQ(o.dest, "/o");
    EXPECT_EQ(o.jobs, 3);
    EXPECT_EQ(o.existing, ExistingAnswer::Replace);
    EXPECT_TRUE(o.useSettings);
    // A lone dash is a path like another. The "--" ends the options and is dropped itself, which
    // is why "--b" comes out as a path and not as an unknown option.
    EXPECT_EQ(o.paths, (std::vector<std::string>{"a.flac", "-", "--b"}));

    // Format and channels stay empty when not given, so that later code can tell "not asked for"
    // from a value that happens to equal the default.
    const ParsedConvert defaults = ParseConvertOptions({"--convert", "m"});
    EXPECT_EQ(defaults.error, "");
    EXPECT_FALSE(defaults.options.format.has_value());
    EXPECT_FALSE(defaults.options.mono.has_value());
    EXPECT_EQ(defaults.options.existing, ExistingAnswer::Skip);
    // Listing needs no paths, whereas a bare --convert is an error in the next test.
    EXPECT_TRUE(ParseConvertOptions({"--list-formats"}).error.empty());
}

TEST(ParseConvertOptions, BadValuesAreUsageErrors) {
    // Most lists carry the path "m", so that the missing-path error cannot hide the one meant. The
    // values sit close to the limits: 208 and 288 are multiples of 16 but lie in the gaps above
    // 192, -2 and 11 are one beyond either end of the --vbr range, and 16385 is one above the
    // largest cover. Where a value is missing, the option stands last, because otherwise "m" would
    // be taken as its value.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--convert"}, "--convert needs files or folders"},
        {{"--convert", "--quality", "100", "m"},
         "--quality takes 32 to 192 kbps in steps of 16, or 224, 256 or 320, not \"100\""},
        {{"--convert", "--quality", "208", "m"},
         "--quality takes 32 to 192 kbps in steps of 16, or 224, 256 or 320, not \"208\""},
        {{"--convert", "--quality", "x", "m"},
         "--quality takes 32 to 192 kbps in steps of 16, or 224, 256 or 320, not \"x\""},
        {{"--convert", "--jobs", "0", "m"}, "--jobs takes a whole number from 1 to 64, not \"0\""},
        {{"--convert", "--existing", "keep", "m"},
         "--existing takes replace, skip or update, not \"keep\""},
        {{"--convert", "m", "--format"}, "--format needs a value"},
        {{"--convert", "--quality", "288", "m"},
         "--quality takes 32 to 192 kbps in steps of 16, or 224, 256 or 320, not \"288\""},
        {{"--convert", "--vbr", "11", "m"},
         "--vbr takes a level from 0 to 9 (MP3) or -1 to 10 (Ogg Vorbis), not \"11\""},
        {{"--convert", "--vbr", "-2", "m"},
         "--vbr takes a level from 0 to 9 (MP3) or -1 to 10 (Ogg Vorbis), not \"-2\""},
        {{"--convert", "--vbr", "v2", "m"},
         "--vbr takes a level from 0 to 9 (MP3) or -1 to 10 (Ogg Vorbis), not \"v2\""},
        {{"--convert", "--replaygain", "loud", "m"},
         "--replaygain takes track, album or off, not \"loud\""},
        {{"--convert", "--max-rate", "4000", "m"},
         "--max-rate takes a sample rate from 8000 to 768000 Hz (0: none), not \"4000\""},
        {{"--convert", "--max-bits", "20", "m"}, "--max-bits takes 16 or 24 (0: none), not \"20\""},
        {{"--convert", "--name", "", "m"}, "--name needs a template"},
        {{"--convert", "--name", "a\nb", "m"}, "--name takes a template of one line"},
        {{"--convert", "m", "--vbr"}, "--vbr needs a value"},
        {{"--convert", "--name", "{artist}/{titel}", "m"},
         "--name: unknown field {titel} in the name template (fields: title, artist, album, "
         "albumartist, track, disc, year, genre, name, folder)"},
        {{"--convert", "--frobnicate", "m"}, "unknown option --frobnicate"},
        {{"--convert", "--lossy-sources", "keep", "m"},
         "--lossy-sources takes copy or convert, not \"keep\""},
        {{"--convert", "--link", "symbolic", "m"},
         "--link takes reflink, hard or copy, not \"symbolic\""},
        {{"--convert", "--cover-max", "16385", "m"},
         "--cover-max takes a size from 1 to 16384 pixels (0: covers as they are), not "
         "\"16385\""},
        {{"--convert", "--cover-max", "big", "m"},
         "--cover-max takes a size from 1 to 16384 pixels (0: covers as they are), not "
         "\"big\""},
        {{"--convert", "m", "--link"}, "--link needs a value"},
        {{"--convert", "--dest-beside", "--dest", "/o", "m"},
         "--dest-beside puts each file beside its source: it takes no --dest"},
    };
    for (const auto& [args, error] : cases) EXPECT_EQ(ParseConvertOptions(args).error, error);
}

TEST(ParseConvertOptions, TheBatchOptionsWinOverTheSettingsFile) {
    // The settings file as its lines, already split. Each value here differs from what the
    // "overruled" case asks for, except Verify, which that case leaves alone.
    const std::vector<std::string> file = {
        "Codec:      3",       "Bitrate:     320",   "VBR:         4",    "Verify:      yes",
        "Existing:    update", "LossySources: copy", "Link:        hard", "CoverMax:    500"};
    // One merge of options and settings. The args go between "--convert" and the path "m"; want
    // changes a default BatchOptions, so a case names only the fields that should differ from the
    // defaults.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool useFile;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*want)(BatchOptions&);
        ExistingAnswer existing;
    };
    const Case cases[] = {
        {"nothing", {}, false, [](BatchOptions&) {}, ExistingAnswer::Skip},
        {"every flag",
         {"--name",          "{artist}/{title}",
          "--existing",      "update",
          "--copy-same",     "--verify",
          "--quality",       "256",
          "--vbr",           "-1",
          "--replaygain",    "album",
          "--max-rate",      "44100",
          "--max-bits",      "16",
          "--lossy-sources", "copy",
          "--link",          "reflink",
          "--cover-max",     "600",
          "--dest-beside"},
         false,
         [](BatchOptions& o) {
             o.nameTemplate = "{artist}/{title}";
             o.updateExisting = true;
             o.copySame = o.verify = true;
             // 256 is beyond the slider, so it is carried as a bitrate of its own. A slider value
             // such as the 128 further down leaves this field at its default.
             o.bitrate = 256;
             o.vbr = -1;
             o.replayGain = ReplayGainMode::Album;
             o.maxRate = 44100;
             o.maxBits = 16;
             o.lossyCopy = true;
             o.link = LinkMode::Reflink;
             o.coverMax = 600;
             o.beside = true;
         },
         ExistingAnswer::Update},
        {"the file's",
         {},
         true,
         [](BatchOptions& o) {
             // No option is given here, so the parsed answer is still Skip. The Update expected
             // for this case can only come from the file, by way of the merged options.
             o.bitrate = 320;
             o.vbr = 4;
             o.verify = true;
             o.updateExisting = true;
             o.lossyCopy = true;
             o.link = LinkMode::Hard;
             o.coverMax = 500;
         },
         ExistingAnswer::Update},
        // The slider's quality and --existing skip undo the file's.
        {"overruled",
         {"--quality", "128", "--existing", "skip", "--vbr", "0", "--lossy-sources", "convert",
          "--link", "copy", "--cover-max", "0"},
         true,
         [](BatchOptions& o) {
             // Level 0 is a real VBR level and replaces the file's 4; it does not mean "none".
             // Verify survives because no option speaks against it. The bitrate, the link mode,
             // the lossy copy and the cover size return to their defaults, and so are not named
             // here.
             o.vbr = 0;
             o.verify = true;
         },
         ExistingAnswer::Skip},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("m");
        const ParsedConvert p = ParseConvertOptions(args);
        ASSERT_EQ(p.error, "") << c.what;
        // Starts from the defaults, so a field that the merge changes without being asked shows up
        // as a difference.
        BatchOptions want;
        c.want(want);
        const BatchOptions got =
            BatchOptionsOf(p.options, c.useFile ? file : std::vector<std::string>{});
        EXPECT_EQ(got, want) << c.what;
        // Both arguments are needed: the answer may come from the option or from the settings. An
        // explicit "--existing skip" looks like the default answer, yet it has to beat an "update"
        // in the file.
        EXPECT_EQ(ExistingAnswerOf(p.options, got), c.existing) << c.what;
    }
    // 224 to 320 are beyond the slider: its top step keeps the channel rules (stereo).
    EXPECT_EQ(ParseConvertOptions({"--convert", "--quality", "224", "m"}).options.step, 12);
    // The line break and two blanks in front tie a flag to the start of its own usage line, so a
    // mention inside some description does not count. The blank or line break after it keeps a
    // longer option name from matching.
    for (const char* flag :
         {"\n  --name TEMPLATE ", "\n  --existing replace|skip|update\n", "\n  --copy-same ",
          "\n  --verify ", "\n  --quality KBPS ", "224, 256 or 320", "\n  --vbr N ",
          "\n  --replaygain track|album|off\n", "\n  --max-rate HZ ", "\n  --max-bits N ",
          "\n  --dest-beside "})
        EXPECT_NE(ConvertUsage().find(flag), std::string::npos) << flag;
    // A saved "Beside each source" gives way to a --dest given now.
    const ParsedConvert given = ParseConvertOptions({"--convert", "--dest", "/o", "m"});
    EXPECT_FALSE(BatchOptionsOf(given.options, {"Beside:      yes"}).beside);
    const ParsedConvert plain = ParseConvertOptions({"--convert", "m"});
    // The counterpart of the check above: without --dest the same line does take effect, so the
    // false there is not merely a setting that was never read.
    EXPECT_TRUE(BatchOptionsOf(plain.options, {"Beside:      yes"}).beside);
}

TEST(ParseConvertOptions, ShortHelpIsHelp) {
    // The first two lists have no path and would otherwise be errors, so help has to win over the
    // missing-path check. After "--" the same "-h" is a path and help stays off.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"--convert", "--help"}, true},
        {{"--convert", "-h"}, true},
        {{"--convert", "m", "-h"}, true},
        {{"--convert", "--", "-h"}, false},  // a path named -h
    };
    for (const auto& [args, help] : cases) {
        SCOPED_TRACE(args.back());
        const ParsedConvert p = ParseConvertOptions(args);
        EXPECT_EQ(p.error, "");
        EXPECT_EQ(p.options.help, help);
    }
    EXPECT_NE(ConvertUsage().find("\n  -h, --help "), std::string::npos) << ConvertUsage();
}

// The names offered by the suggestion tests. Where several are equally near, the expected answers
// follow this order, as MP2 before MP3.
const std::vector<std::string> kFormats = {
    "AAC", "AC3", "FLAC", "LAME MP3 (mencoder)", "MP2", "MP3", "Ogg Vorbis", "Opus", "WAV", "WMA",
};

TEST(UnknownFormatText, SuggestsTheNearestNames) {
    // Case does not count, and a whole word of a longer name is enough, as "ogg" or "lame".
    // Otherwise a small slip is forgiven: a letter missing, added, replaced or swapped with its
    // neighbour. "AAc3" is one letter away from both AAC and AC3, so both are offered. The empty
    // text and "x" must suggest nothing, although an empty text is formally a part of every name.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"ogg vorbs", {"Ogg Vorbis"}},
        {"OGG VORIBS", {"Ogg Vorbis"}},
        {"ogg", {"Ogg Vorbis"}},
        {"vorbis", {"Ogg Vorbis"}},
        {"flack", {"FLAC"}},
        {"opsu", {"Opus"}},
        {"wave", {"WAV"}},
        {"AAc3", {"AAC", "AC3"}},
        {"mp4", {"MP2", "MP3"}},
        {"lame", {"LAME MP3 (mencoder)"}},
        {"Vinyl", {}},
        {"", {}},
        {"x", {}},
    };
    for (const auto& [given, near] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(NearestNames(given, kFormats), near);
    }
    // Several suggestions are joined with commas, and the whole "did you mean" part goes away when
    // there are none, as for "Vinyl".
    EXPECT_EQ(UnknownFormatText("ogg vorbs", kFormats),
              "unknown format \"ogg vorbs\" (see --list-formats); did you mean: Ogg Vorbis?");
    EXPECT_EQ(UnknownFormatText("mp4", kFormats),
              "unknown format \"mp4\" (see --list-formats); did you mean: MP2, MP3?");
    EXPECT_EQ(UnknownFormatText("Vinyl", kFormats),
              "unknown format \"Vinyl\" (see --list-formats)");
}

TEST(DestinationProblem, AFileIsNoDestination) {
    char pattern[] = "/tmp/vk-dest-XXXXXX";
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array and
    // dir may be taken from it only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // A leading dash, a blank and quotes in the name show that the message gives such names
    // unchanged.
    const std::string file = dir + "/-a 'file'.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the cases use it.
    std::ofstream(file) << "not a folder";
    // Folders that do not exist yet are no problem, but a file anywhere on the way is, and the
    // message drops the trailing slash. 300 letters exceed the 255 bytes that Linux file systems
    // commonly allow for one name. The last case needs the s suffix, since a plain literal would
    // end at the zero byte; a system call would end there too and see only the existing folder, so
    // that byte has to be refused beforehand.
    const std::pair<std::string, std::string> cases[] = {
        {dir, ""},
        {dir + "/", ""},
        {dir + "/new/deeper/", ""},
        {file, "cannot use \"" + file + "\" as the destination folder: Not a directory"},
        {file + "/", "cannot use \"" + file + "\" as the destination folder: Not a directory"},
        {file + "/sub/",
         "cannot use \"" + file + "/sub\" as the destination folder: Not a directory"},
        {"/dev/null", "cannot use \"/dev/null\" as the destination folder: Not a directory"},
        {dir + "/" + std::string(300, 'n'), "cannot use \"" + dir + "/" + std::string(300, 'n') +
                                                "\" as the destination folder: File name too long"},
        {dir + "/\0zzz"s,
         "cannot use \"" + dir + "/\\x00zzz\" as the destination folder: Invalid argument"},
    };
    for (const auto& [dest, problem] : cases) {
        SCOPED_TRACE(dest);
        EXPECT_EQ(DestinationProblem(dest), problem);
    }
    // Reached even after a mismatch, because the loop uses only EXPECT.
    std::filesystem::remove_all(dir);
}

// Why an output folder cannot be made, as a failed file's line says it.
TEST(ForceDirectoriesError, SaysWhyAFolderCannotBeMade) {
    char pattern[] = "/tmp/vk-mkdir-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::ofstream(dir + "/file") << "x";
    // The result is an errno value, with 0 for success, and a folder that is already there counts
    // as success. The last part of a path is to be a folder even without a trailing slash: for the
    // plain file the answer is ENOTDIR, where mkdir alone would report EEXIST.
    const std::pair<std::string, int> cases[] = {
        {dir + "/new/deeper/", 0},
        {dir, 0},
        {dir + "/file/sub/", ENOTDIR},
        {dir + "/file", ENOTDIR},
        {dir + "/" + std::string(300, 'n') + "/", ENAMETOOLONG},
        {"", ENOENT},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ForceDirectoriesError(path), error);
    }
    // A result of 0 also promises that the folders now exist, the missing parent "new" included.
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/new/deeper"));
    std::filesystem::remove_all(dir);
}

TEST(ChannelNotice, SaysWhenTheChannelsAskedForCannotBeHad) {
    const CodecDefinition mp3{"MP3", "ffmpeg", "-c:a libmp3lame -b:a $abrk -ac $ac", "mp3"};
    const CodecDefinition ogg{"Ogg Vorbis", "ffmpeg", "-c:a libvorbis -ac $ac", "ogg"};
    const CodecDefinition flac{"FLAC", "ffmpeg", "-c:a flac -ac $ac", "flac"};
    const CodecDefinition wav{"WAV", "ffmpeg", "-vn -c:a pcm_s16le -ac $ac", "wav"};
    // One question to ChannelNotice. An empty askedMono means that neither --mono nor --stereo was
    // given; channels is what the files will get. The format is held by reference, so the
    // definitions above must outlive the cases.
    struct Case {
        std::optional<bool> askedMono;
        const char* channels;
        int bitrate;
        const CodecDefinition& format;
        const char* notice;
    };
    // For lossy formats a notice appears only when the wish and the outcome differ: stereo asked
    // at 48 kbps comes out as mono, while at 64 kbps MP3 can have either. Ogg Vorbis is blamed by
    // its name and not by the bitrate, since no bitrate would help. Lossless formats turn this
    // round: --stereo is reported although the channels say "Stereo", because a mono file would
    // stay mono.
    const Case cases[] = {
        {std::nullopt, "Stereo", 128, mp3, ""},
        {std::nullopt, "Mono", 32, mp3, ""},
        {true, "Mono", 64, mp3, ""},
        {false, "Stereo", 64, mp3, ""},
        {false, "Stereo", 192, mp3, ""},
        {false, "Mono", 48, mp3, "--stereo ignored: 48 kbps is always mono, so the files are mono"},
        {true, "Stereo", 128, mp3,
         "--mono ignored: 128 kbps is always stereo, so the files are stereo"},
        // The bitrate named is the one the files get, beyond the slider too.
        {true, "Stereo", 320, mp3,
         "--mono ignored: 320 kbps is always stereo, so the files are stereo"},
        {true, "Stereo", 224, mp3,
         "--mono ignored: 224 kbps is always stereo, so the files are stereo"},
        {true, "Stereo", 64, ogg,
         "--mono ignored: Ogg Vorbis is always stereo, so the files are stereo"},
        {true, "Stereo", 32, ogg,
         "--mono ignored: Ogg Vorbis is always stereo, so the files are stereo"},
        {false, "Stereo", 32, ogg, ""},
        // Lossless: --mono is taken at any bitrate; --stereo cannot change a file's own.
        {true, "Mono", 48, flac, ""},
        {true, "Mono", 192, wav, ""},
        {std::nullopt, "Stereo", 32, flac, ""},
        {false, "Stereo", 32, wav, "--stereo ignored: WAV keeps the channels of each file"},
        {false, "Stereo", 128, flac, "--stereo ignored: FLAC keeps the channels of each file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.name + " " + std::to_string(c.bitrate) + " kbps");
        EXPECT_EQ(ChannelNotice(c.askedMono, c.channels, c.bitrate, c.format), c.notice);
    }
}

TEST(ResultLine, SaysWhatBecameOfAFile) {
    // The detail is joined according to the result: after "; " for a converted file, after ": "
    // for a failed one, and an empty detail adds nothing.
    EXPECT_EQ(ResultLine("/m/a.wav", FileResult::Converted, ""), "/m/a.wav: ok");
    // What the tool left out of a converted file.
    EXPECT_EQ(ResultLine("/m/a.mp3", FileResult::Converted, "left out the tag BIG (20.0 MB)"),
              "/m/a.mp3: ok; left out the tag BIG (20.0 MB)");
    EXPECT_EQ(ResultLine("/m/a.wav", FileResult::Failed, "bad data"), "/m/a.wav: failed: bad data");
    EXPECT_EQ(ResultLine("/m/a.wav", FileResult::Kept, ""), "/m/a.wav: skipped: exists");
    EXPECT_EQ(ResultLine("/m/a.mp3", FileResult::Copied, ""), "/m/a.mp3: copied");
    // Here the detail already begins with "not audio" and stands for the whole result; a prefix
    // would say it twice. The fixed words are used only when the detail is empty.
    EXPECT_EQ(ResultLine("/m/x.rar", FileResult::NotAudio, "not audio: no audio stream in it"),
              "/m/x.rar: not audio: no audio stream in it");
    EXPECT_EQ(ResultLine("/m/x.rar", FileResult::NotAudio, ""), "/m/x.rar: not audio");
    // A line break or escape in a name stays on the one line, other bytes as they are.
    EXPECT_EQ(ResultLine("/m/a\nb\x1b\t\xE9.wav", FileResult::Converted, ""),
              "/m/a\\nb\\x1b\\t\xE9.wav: ok");
}

TEST(SummaryLine, CountsAndTheExitCodeFollows) {
    // Tally is filled by position: converted, failed, skipped, not started, interrupted, then
    // copied and not audio as used further down. A field inserted in the middle would shift these
    // values without any error from the compiler where the types allow it.
    Tally t{12, 1, 3, 0, false};
    // 65 seconds are written 1:05. Hours appear only when there are some: below, 3725 = 3600 + 2 *
    // 60 + 5 becomes 1:02:05.
    EXPECT_EQ(SummaryLine(t, 65), "12 converted, 1 failed, 3 skipped (already there) in 1:05");
    EXPECT_EQ(ExitCodeOf(t), 1);
    t.failed = 0;
    // Skipped files alone do not make the run a failure.
    EXPECT_EQ(ExitCodeOf(t), 0);
    t.interrupted = true;
    t.notStarted = 4;
    EXPECT_EQ(SummaryLine(t, 3725),
              "12 converted, 0 failed, 3 skipped (already there) in 1:02:05; stopped, 4 files "
              "not converted");
    // 130 is the shell's convention for a program ended by Ctrl-C, 128 plus signal number 2. It is
    // given here although no file failed.
    EXPECT_EQ(ExitCodeOf(t), 130);
    // Copied sources are named only when there are some; they fail nothing.
    Tally copied{2, 0, 1, 0, false, 5};
    EXPECT_EQ(SummaryLine(copied, 4),
              "2 converted, 5 copied, 0 failed, 1 skipped (already there) in 0:04");
    EXPECT_EQ(ExitCodeOf(copied), 0);
    // Files that hold no audio are counted after the failures, and fail nothing alone.
    Tally notAudio{1, 0, 0, 0, false, 0, 2};
    EXPECT_EQ(SummaryLine(notAudio, 1),
              "1 converted, 0 failed, 2 not audio, 0 skipped (already there) in 0:01");
    EXPECT_EQ(ExitCodeOf(notAudio), 0);
    // Files without audio do not cover up a real failure beside them.
    notAudio.failed = 1;
    EXPECT_EQ(ExitCodeOf(notAudio), 1);
}

TEST(ProgressLine, FitsTheTerminal) {
    // Times go in as seconds: 41 gives 0:41 and 123.0 gives 2:03. Without an estimate the "left"
    // part is omitted, and without running files the colon goes too, as the next check shows.
    EXPECT_EQ(ProgressLine(3, 12, 25, 41, 123.0, {"a.flac", "b.wav"}, 200),
              "[3/12] 25% 0:41 elapsed, 2:03 left: a.flac, b.wav");
    EXPECT_EQ(ProgressLine(0, 2, 0, 0, std::nullopt, {}, 200), "[0/2] 0% 0:00 elapsed");
    // The text up to "caf" is 26 bytes long. With the whole two-byte letter and the mark it would
    // be 29 and fill the width, and one byte fewer would split the letter, so the cut falls back
    // before it and "~" makes 27. The name is written as two literals because the "ba" of "bar"
    // would otherwise be read as more digits of the \xA9 escape.
    const std::string cut = ProgressLine(0, 2, 0, 0, std::nullopt,
                                         {"caf\xC3\xA9"
                                          "bar.wav"},
                                         29);
    EXPECT_EQ(cut, "[0/2] 0% 0:00 elapsed: caf~");  // not inside the two bytes of the e
}

// The option names of a usage text: the first column of each line that begins with two
// blanks and a dash, up to the description ("  --mono, --stereo    the channels").
std::vector<std::string> ListedOptions(const std::string& usage) {
    std::vector<std::string> names;
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 looks only at the start of the line, so this is a "begins with"
        // test. Headings, continuation lines and the "  $ " examples fall out here.
        if (line.rfind("  -", 0) != 0) continue;
        // The column ends at the next double blank. If the line has none, the length wraps round
        // to a huge number and substr takes the rest of the line, which is right for an option
        // whose description starts on the next line.
        const std::string column = line.substr(2, line.find("  ", 2) - 2);
        // A name counts only at the start of the column or after a comma and blank, so a dash
        // inside a value's placeholder is not taken for an option. The name itself is the second
        // group: "-h, --help" yields both.
        static const std::regex kName("(^|, )(--?[a-z][a-z0-9-]*)");
        for (std::sregex_iterator m(column.begin(), column.end(), kName), end; m != end; ++m)
            names.push_back((*m)[2]);
    }
    return names;
}

// Every option name that the program's parsers compare an argument with: a string
// literal that is an option name and nothing else, in the files that read the
// command line. An option added there without a line in the usage is found so.
std::set<std::string> ParsedOptions() {
    std::set<std::string> names;
    // Options compared in a source file that is not in this list escape the check, so a parser
    // moved elsewhere has to be added here.
    for (const char* file :
         {"src/cli/cli_rules.cpp", "src/cli/convert_choice_rules.cpp", "src/main/args_rules.cpp"}) {
        std::ifstream in(std::string(VK_SOURCE_DIR) + "/" + file);
        // ASSERT cannot be used in a function that returns a value. An unreadable file therefore
        // fails the test but the loop goes on with an empty text.
        EXPECT_TRUE(in) << file;
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        // The closing quote must follow the name directly, so "--jobs" matches while a message
        // that starts with the same word does not. At least one letter is required, which leaves
        // out the bare "-" and "--".
        static const std::regex kLiteral("\"(--?[a-z][a-z0-9-]*)\"");
        for (std::sregex_iterator m(source.begin(), source.end(), kLiteral), end; m != end; ++m)
            names.insert((*m)[1]);
    }
    return names;
}

TEST(Usage, ListsEveryOptionOnceAndOnlyOptionsTheProgramTakes) {
    const std::string usage = ConvertUsage();
    std::map<std::string, int> listed;
    // The subscript creates a missing count as 0, so repeated names add up and show as more than 1
    // in the check below.
    for (const std::string& name : ListedOptions(usage)) ++listed[name];
    for (const auto& [name, times] : listed) EXPECT_EQ(times, 1) << name << " in\n" << usage;

    const std::set<std::string> parsed = ParsedOptions();
    // Too few found means the pattern no longer fits the sources.
    EXPECT_GE(parsed.size(), 25u);
    // One direction: what the parsers read must be documented. The loop further down checks the
    // other, that what is documented is taken by a parser.
    for (const std::string& name : parsed)
        EXPECT_EQ(listed.count(name), 1u) << name << " is read but not in the usage";

    // Each listed option is one that --convert or the window takes, not a typing slip.
    const auto exists = [](const std::string&) { return true; };
    for (const auto& [name, times] : listed) {
        // The "1" serves as the value for options that need one and is just another path for the
        // rest. It may well be a bad value, so only an "unknown option" error counts as a refusal.
        const std::string error = ParseConvertOptions({"--convert", name, "1", "m"}).error;
        const bool convertTakesIt = error.rfind("unknown option", 0) != 0;
        const bool windowTakesIt = ParseCommandLine({name}, "/", exists).err.empty();
        EXPECT_TRUE(convertTakesIt || windowTakesIt) << name << ": " << error;
    }
}

TEST(Usage, IsTheWindowsAndTheCommandLinesAlikeAndFitsATerminal) {
    const std::string usage = ConvertUsage();
    EXPECT_EQ(UsageText(), usage);
    EXPECT_EQ(usage.rfind("Usage: varnalo-kesh [OPTION]... [PATH]...\n"
                          "  or:  varnalo-kesh --convert [OPTION]... PATH...\n",
                          0),
              0u)
        << usage;
    // The groups, in this order, each a heading of its own.
    size_t at = 0;
    for (const char* group :
         {"\nOptions:\n", "\nInput:\n", "\nOutput:\n", "\nQuality:\n", "\nLibrary:\n", "\nSound:\n",
          "\nMany machines:\n", "\nExit status:\n", "\nExamples:\n"}) {
        // Each search starts at the heading found before, so a group in the wrong place is not
        // found. The position moves only on a hit, which keeps one missing heading from failing
        // all those after it.
        const size_t found = usage.find(group, at);
        EXPECT_NE(found, std::string::npos) << group << " after " << at;
        if (found != std::string::npos) at = found;
    }
    // The manual page is made of it: no line beyond 80 columns, none that ends in a
    // hyphen (help2man would join it with the next), examples as "  $ " lines.
    std::istringstream lines(usage);
    int examples = 0;
    for (std::string line; std::getline(lines, line);) {
        // The length is counted in bytes, so a character outside ASCII would weigh more than the
        // one column it takes.
        EXPECT_LE(line.size(), 80u) << line;
        EXPECT_FALSE(!line.empty() && line.back() == '-') << line;
        if (line.rfind("  $ varnalo-kesh ", 0) == 0) ++examples;
    }
    EXPECT_GE(examples, 2);
}

TEST(Usage, LongFormatListNeedsTheList) {
    EXPECT_TRUE(ParseConvertOptions({"--list-formats", "--long"}).options.longList);
    EXPECT_FALSE(ParseConvertOptions({"--list-formats"}).options.longList);
    // --long is refused with --convert instead of being ignored.
    EXPECT_EQ(ParseConvertOptions({"--convert", "--long", "m"}).error,
              "--long goes with --list-formats");
}

TEST(FormatTable, SaysWhatEachFormatKeepsFromItsDefinition) {
    // Definitions chosen so that each column has both answers. The codec in the arguments decides
    // lossless or lossy: flac and wavpack against the rest. ReplayGain is "yes" for the ffmpeg
    // rows and "no" for the other two tools. With -vn the cover is lost for WavPack and the second
    // MP3 entry, yet Ogg Vorbis still says "yes", so -vn alone does not settle that column.
    const std::vector<CodecDefinition> formats = {
        {"FLAC", "ffmpeg", "-map 0:a:0 -map 0:v? -map -0:V? -c:v copy -c:a flac -ac $ac", "flac"},
        {"LAME MP3 (mencoder)", "mencoder", "-oac mp3lame -lameopts cbr:br=$abr", "mp3"},
        {"Ogg Vorbis", "ffmpeg", "-vn -c:a libvorbis -b:a $abrk", "ogg"},
        {"WavPack", "ffmpeg", "-vn -c:a wavpack -ac $ac", "wv"},
        {"MP3 without covers", "ffmpeg", "-vn -c:a libmp3lame -b:a $abrk", "mp3"},
        {"WMA", "wencoder", "-profile $abr -mode $vm3", "wma"},
    };
    // Columns are as wide as their longest cell plus two blanks: "LAME MP3 (mencoder)" has 19
    // letters, so the extension starts after 21. Names may hold single blanks, which makes the
    // double blank the mark where a name ends. The last column gets no padding.
    EXPECT_EQ(FormatTable(formats),
              "FORMAT               EXTENSION  AUDIO     REPLAYGAIN  COVER\n"
              "FLAC                 flac       lossless  yes         yes\n"
              "LAME MP3 (mencoder)  mp3        lossy     no          yes\n"
              "Ogg Vorbis           ogg        lossy     yes         yes\n"
              "WavPack              wv         lossless  yes         no\n"
              "MP3 without covers   mp3        lossy     yes         no\n"
              "WMA                  wma        lossy     no          no\n");
    // The plain list stays one name a line, for scripts.
    EXPECT_EQ(FormatList(formats, false),
              "FLAC\nLAME MP3 (mencoder)\nOgg Vorbis\nWavPack\nMP3 without covers\nWMA\n");
    EXPECT_EQ(FormatList(formats, true), FormatTable(formats));
}

}  // namespace
