// The command-line batch, run as a user runs it: the built program as a process with
// no display, the real tools, real files, exit codes and what it prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "cli/batch_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace cli_test;

TEST_F(CommandLineBatch, OptionsListFormatsAndUsageErrorsWithoutADisplay) {
    const Result list = Run({"--list-formats"});
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(list.err, "");
    const std::vector<std::string> names = Lines(list.out);
    EXPECT_EQ(names.front(), "AAC");
    EXPECT_NE(std::find(names.begin(), names.end(), "Ogg Vorbis"), names.end());
    EXPECT_EQ(names.size(), 13u);  // ten formats, then ALAC, AIFF and WavPack

    const Result help = Run({"--convert", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("Usage: varnalo-kesh [OPTION]... [PATH]...\n", 0), 0u);
    // One usage for the window and the command line.
    EXPECT_EQ(Run({"--help"}).out, help.out);

    const Result shortHelp = Run({"--convert", "-h"});
    EXPECT_EQ(shortHelp.code, 0);
    EXPECT_EQ(shortHelp.out, help.out);

    Tone(tmp / "m/a.wav", 0.5);
    const std::string file = tmp / "-not a folder";
    WriteFile(file, "x");
    const std::pair<std::vector<std::string>, std::string> errors[] = {
        {{"--convert", "--format", "ogg vorbs", tmp / "m"},
         "unknown format \"ogg vorbs\" (see --list-formats); did you mean: Ogg Vorbis?"},
        {{"--convert", "--dest", file, tmp / "m"},
         "cannot use \"" + file + "\" as the destination folder: Not a directory"},
        {{"--convert", "--dest", file + "/sub", tmp / "m"},
         "cannot use \"" + file + "/sub\" as the destination folder: Not a directory"},
        {{"--convert", "--frobnicate", tmp / "m"}, "unknown option --frobnicate"},
        {{"--convert", "--quality", "100", tmp / "m"},
         "--quality takes 32 to 192 kbps in steps of 16, or 224, 256 or 320, not \"100\""},
        {{"--convert", "--format", "Vinyl", tmp / "m"},
         "unknown format \"Vinyl\" (see --list-formats)"},
        {{"--convert", tmp / "missing"}, "no such file or folder: " + (tmp / "missing")},
        {{"--convert"}, "--convert needs files or folders"},
    };
    for (const auto& [args, error] : errors) {
        SCOPED_TRACE(error);
        const Result r = Run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "varnalo-kesh: " + error + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(Home() + "/Documents/My Music/Varnalo/a.mp3"));
}

// Channels that the quality or the format overrule are named on standard error; the
// files come out as the rules say.
// What "--list-formats --long" says of each format holds for a real output of it: a
// mono FLAC with a cover, converted with track gain into every format.
TEST_F(CommandLineBatch, TheLongFormatListHoldsForRealOutputs) {
    const Result table = Run({"--list-formats", "--long"});
    ASSERT_EQ(table.code, 0) << table.err;
    std::vector<std::string> rows = Lines(table.out);
    ASSERT_EQ(rows.front().rfind("FORMAT ", 0), 0u) << table.out;
    rows.erase(rows.begin());
    EXPECT_EQ(rows.size(), Lines(Run({"--list-formats"}).out).size()) << table.out;

    const std::string wav = tmp / "src/tone.wav", flac = tmp / "src/tone.flac";
    Tone(wav, 1.0, {"-ac", "1", "-ar", "44100", "-c:a", "pcm_s16le"});
    std::string out;
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "testsrc=size=64x64", "-frames:v", "1", "file:" + tmp / "cover.png"},
                         &out),
              0)
        << out;
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + wav, "-i",
                          "file:" + tmp / "cover.png", "-map", "0", "-map", "1", "-c:a", "flac",
                          "-c:v", "png", "-disposition:v", "attached_pic", "file:" + flac},
                         &out),
              0)
        << out;
    fs::remove(wav);
    auto samples = [](const std::string& file) {
        std::string md5;
        RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + file, "-map", "0:a",
                    "-c:a", "pcm_s16le", "-f", "md5", "-"},
                   &md5);
        return md5;
    };
    const std::string source = samples(flac);

    for (const std::string& row : rows) {
        // The name may hold blanks; the four columns after it do not.
        std::istringstream words(row);
        std::vector<std::string> cells;
        for (std::string w; words >> w;) cells.push_back(w);
        ASSERT_GE(cells.size(), 5u) << row;
        const std::string cover = cells.back(), gain = cells[cells.size() - 2],
                          audio = cells[cells.size() - 3], ext = cells[cells.size() - 4];
        std::string name = row.substr(0, row.find("  "));
        SCOPED_TRACE(name);
        const std::string dest = tmp / ("out/" + ext + "-" + std::to_string(cells.size()) + name);
        const Result run = Run({"--convert", "--format", name, "--quality", "64", "--mono",
                                "--replaygain", "track", "--dest", dest, flac});
        ASSERT_EQ(run.code, 0) << run.err;
        const std::string output = dest + "/tone." + ext;
        ASSERT_TRUE(fs::exists(output)) << run.err;

        EXPECT_EQ(audio == "lossless", samples(output) == source) << audio;
        const std::map<std::string, std::string> tags = ProbedTags(output);
        EXPECT_EQ(gain == "yes",
                  tags.count("replaygain_track_gain") + tags.count("r128_track_gain") > 0)
            << gain;
        std::string streams;
        RunProgram({"ffprobe", "-v", "error", "-show_entries",
                    "stream=codec_type:stream_disposition=attached_pic", "-of", "csv=p=0",
                    "file:" + output},
                   &streams);
        EXPECT_EQ(cover == "yes", streams.find("video,1") != std::string::npos)
            << cover << ": " << streams;
    }
}

// A library's folder holds files the scan takes for music by their names (".rar" holds
// "ra", ".aux" holds "au") that are no audio at all: each is said to be "not audio",
// counted apart, and fails nothing, on every engine. A damaged audio file still fails.
TEST_F(CommandLineBatch, FilesThatHoldNoAudioAreCountedApartAndFailNothing) {
    std::string noise;
    for (uint32_t x = 12345; noise.size() < 5000;) {
        x = x * 1103515245 + 12345;
        noise += static_cast<char>(x >> 24);
    }
    WriteFile(tmp / "lib/backup.rar", noise);
    WriteFile(tmp / "lib/thesis.aux", "\\relax\n\\citation{knuth}\n\\bibstyle{plain}\n");
    Tone(tmp / "lib/song.wav", 0.5);
    const struct {
        const char* what;
        const char* format;
        std::vector<std::string> env;
        const char* ext;
    } engines[] = {
        {"in-process engine", "MP3", {}, "mp3"}, {"ffmpeg", "MP3", {"VK_FORCE_FFMPEG=1"}, "mp3"},
        {"ffmpeg for AAC", "AAC", {}, "m4a"},    {"mencoder", "LAME MP3 (mencoder)", {}, "mp3"},
        {"the WMA tool", "WMA", {}, "wma"},
    };
    int run = 0;
    for (const auto& e : engines) {
        SCOPED_TRACE(e.what);
        const std::string dest = tmp / ("out/" + std::to_string(++run));
        const Result r =
            Run({"--convert", "--format", e.format, "--dest", dest, tmp / "lib"}, e.env);
        EXPECT_EQ(r.code, 0) << r.err;
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 4u) << r.err;
        const std::set<std::string> results(lines.begin(), lines.end() - 1);
        EXPECT_EQ(results.count(tmp / "lib/song.wav: ok"), 1u) << r.err;
        for (const char* name : {"lib/backup.rar", "lib/thesis.aux"})
            EXPECT_EQ(r.err.find(tmp / name + ": not audio: "), r.err.find(tmp / name)) << r.err;
        EXPECT_EQ(lines.back().rfind(
                      "1 converted, 0 failed, 2 not audio, 0 skipped (already there) in ", 0),
                  0u)
            << r.err;
        EXPECT_EQ(FilesBelow(dest), (std::set<std::string>{std::string("song.") + e.ext}));
    }

    // Content decides, not the name: a picture named .wav and a film without sound are
    // no audio; a FLAC whose data is damaged and a WAV cut to its header are audio
    // that cannot be read, and fail the run.
    Tone(tmp / "mixed/song.wav", 0.5);
    std::string out;
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "testsrc=size=32x32", "-frames:v", "1", "-f", "image2", "-c:v", "png",
                          "file:" + tmp / "mixed/picture.wav"},
                         &out),
              0)
        << out;
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "testsrc=size=32x32:duration=1", "-c:v", "ffv1", "-f", "matroska",
                          "file:" + tmp / "mixed/film.mka"},
                         &out),
              0)
        << out;
    WriteFile(tmp / "mixed/damaged.flac", "fLaC" + noise);
    WriteFile(tmp / "mixed/cut.wav", ReadFile(tmp / "mixed/song.wav").substr(0, 44));
    const Result mixed = Run({"--convert", "--dest", tmp / "out/mixed", tmp / "mixed"});
    EXPECT_EQ(mixed.code, 1) << mixed.err;
    for (const auto& [name, result] :
         std::map<std::string, std::string>{{"song.wav", ": ok"},
                                            {"picture.wav", ": not audio: no audio stream in it"},
                                            {"film.mka", ": not audio: no audio stream in it"},
                                            {"damaged.flac", ": failed: "},
                                            {"cut.wav", ": failed: "}}) {
        const std::string line = tmp / "mixed/" + name + result;
        EXPECT_NE(mixed.err.find(line), std::string::npos) << line << " in\n" << mixed.err;
    }
    EXPECT_NE(mixed.err.find("\n1 converted, 2 failed, 2 not audio, 0 skipped (already there) in "),
              std::string::npos)
        << mixed.err;
}

TEST_F(CommandLineBatch, OverruledChannelsAreNamed) {
    const std::string m = tmp / "music/";
    Tone(m + "a.wav", 0.5);
    struct Case {
        std::vector<std::string> options;
        const char* ext;
        const char* channels;
        const char* notice;  // the first line on standard error, or none
    };
    const Case cases[] = {
        {{"--quality", "32", "--stereo"},
         "mp3",
         "1",
         "varnalo-kesh: --stereo ignored: 32 kbps is always mono, so the files are mono"},
        {{"--quality", "128", "--mono"},
         "mp3",
         "2",
         "varnalo-kesh: --mono ignored: 128 kbps is always stereo, so the files are stereo"},
        {{"--format", "ogg vorbis", "--mono"},
         "ogg",
         "2",
         "varnalo-kesh: --mono ignored: Ogg Vorbis is always stereo, so the files are stereo"},
        {{"--quality", "64", "--stereo"}, "mp3", "2", nullptr},
        {{"--quality", "128"}, "mp3", "2", nullptr},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice ? c.notice : "no notice");
        const std::string out = tmp / ("out" + std::to_string(++run));
        std::vector<std::string> args = {"--convert", "--dest", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(m);
        const Result r = Run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_FALSE(lines.empty());
        if (c.notice) {
            EXPECT_EQ(lines.front(), c.notice);
        } else {
            EXPECT_EQ(r.err.find("ignored"), std::string::npos) << r.err;
        }
        EXPECT_EQ(Probe(out + "/a." + c.ext)["channels"], c.channels);
    }
}

// A mixed folder with the real tools, two at a time; every output checked by ffprobe.
TEST_F(CommandLineBatch, AMixedFolderIsConvertedAndCheckedFileByFile) {
    const std::string m = tmp / "music/";
    Tone(m + "a.wav", 1.0);
    Tone(m + "Jazz/b \"quoted\".flac", 1.2);
    Tone(m + "Jazz/Live/-c.ogg", 1.4, {"-c:a", "libvorbis"});
    Tone(m + "caf\xE9.mp3", 1.6);
    WriteFile(m + "notes.txt", "not music");
    WriteFile(m + "broken.mp3", std::string(4000, 'x'));  // no audio at all
    WriteFile(m + "damaged.flac", "fLaC" + std::string(4000, 'x'));
    const std::string out = tmp / "out";
    const Result r =
        Run({"--convert", "--format", "mp3", "--quality", "128", "--jobs", "2", "--dest", out, m});
    EXPECT_EQ(r.code, 1) << r.err;  // the damaged file failed
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 7u) << r.err;
    std::set<std::string> results(lines.begin(), lines.end() - 1);
    for (const char* name : {"a.wav", "Jazz/b \"quoted\".flac", "Jazz/Live/-c.ogg", "caf\xE9.mp3"})
        EXPECT_EQ(results.count(m + name + ": ok"), 1u) << name;
    bool damagedFailed = false, brokenNoAudio = false;
    for (const std::string& line : lines) {
        if (line.rfind(m + "damaged.flac: failed: ", 0) == 0) damagedFailed = true;
        if (line.rfind(m + "broken.mp3: not audio: ", 0) == 0) brokenNoAudio = true;
    }
    EXPECT_TRUE(damagedFailed) << r.err;
    EXPECT_TRUE(brokenNoAudio) << r.err;
    EXPECT_EQ(
        lines.back().rfind("4 converted, 1 failed, 1 not audio, 0 skipped (already there) in ", 0),
        0u);

    const std::pair<const char*, double> outputs[] = {{"a.mp3", 1.0},
                                                      {"Jazz/b \"quoted\".mp3", 1.2},
                                                      {"Jazz/Live/-c.mp3", 1.4},
                                                      {"caf\xE9.mp3", 1.6}};
    for (const auto& [name, seconds] : outputs) {
        SCOPED_TRACE(name);
        auto probe = Probe(out + "/" + name);
        EXPECT_EQ(probe["codec_name"], "mp3");
        EXPECT_EQ(probe["channels"], "2");  // 128 kbps is stereo, as in the window
        EXPECT_NEAR(std::stod(probe["duration"]), seconds, 0.12);
    }
    EXPECT_FALSE(fs::exists(out + "/broken.mp3"));
    EXPECT_FALSE(fs::exists(out + "/notes.mp3"));
}

TEST_F(CommandLineBatch, ARunAgainSkipsWhatIsThereAndEncodesNothing) {
    const std::string m = tmp / "music/";
    Tone(m + "a.wav", 0.5);
    Tone(m + "sub/b.wav", 0.5);
    const std::string out = tmp / "out";
    ASSERT_EQ(Run({"--convert", "--dest", out, m}).code, 0);
    // Dated back a month: a file written again would get a new time, however fast.
    const auto before = fs::last_write_time(out + "/a.mp3") - std::chrono::hours(24 * 30);
    fs::last_write_time(out + "/a.mp3", before);
    const Result again = Run({"--convert", "--dest", out, m});
    EXPECT_EQ(again.code, 0) << again.err;
    const std::vector<std::string> lines = Lines(again.err);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(
        std::set<std::string>(lines.begin(), lines.end() - 1),
        (std::set<std::string>{m + "a.wav: skipped: exists", m + "sub/b.wav: skipped: exists"}));
    EXPECT_EQ(fs::last_write_time(out + "/a.mp3"), before);
    // Replacing is asked for.
    EXPECT_EQ(Run({"--convert", "--existing", "replace", "--dest", out, m}).code, 0);
    EXPECT_NE(fs::last_write_time(out + "/a.mp3"), before);
}

// --existing update, with real ffmpeg: an unchanged source is kept, one touched since
// its output and one that changed its size (with an older time) are converted again.
TEST_F(CommandLineBatch, UpdateConvertsAgainOnlyWhatChanged) {
    const std::string m = tmp / "music/";
    Tone(m + "a.wav", 0.5);
    Tone(m + "b.wav", 0.5);
    Tone(m + "c.wav", 0.5);
    const std::string out = tmp / "out/";
    ASSERT_EQ(Run({"--convert", "--dest", out, m}).code, 0);
    const auto made = fs::last_write_time(out + "a.mp3");
    fs::last_write_time(m + "b.wav", made + 1s);
    fs::remove(m + "c.wav");
    Tone(m + "c.wav", 0.7);
    fs::last_write_time(m + "c.wav", made - 1h);
    const Result again = Run({"--convert", "--existing", "update", "--dest", out, m});
    EXPECT_EQ(again.code, 0) << again.err;
    const std::vector<std::string> lines = Lines(again.err);
    ASSERT_EQ(lines.size(), 4u) << again.err;
    EXPECT_EQ(
        std::set<std::string>(lines.begin(), lines.end() - 1),
        (std::set<std::string>{m + "a.wav: skipped: exists", m + "b.wav: ok", m + "c.wav: ok"}));
    EXPECT_EQ(fs::last_write_time(out + "a.mp3"), made);
}

// --copy-same: sources already in the format are copied as they are, byte for byte
// under odd names, beside a file that is converted; each line and the summary say so.
TEST_F(CommandLineBatch, CopySameCopiesWhatIsInTheFormatAlready) {
    const std::string m = tmp / "music/";
    const std::vector<std::string> mp3 = {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "96k"};
    const char* const copies[] = {"a.mp3", "Live/-b \"quoted\".mp3", "caf\xE9 it's.mp3"};
    for (const char* name : copies) Tone(m + name, 0.5, mp3);
    Tone(m + "c.wav", 0.5);
    const std::string out = tmp / "out/";
    const Result r = Run({"--convert", "--format", "mp3", "--quality", "128", "--copy-same",
                          "--jobs", "2", "--dest", out, m});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 5u) << r.err;
    std::set<std::string> expected = {m + "c.wav: ok"};
    for (const char* name : copies) {
        expected.insert(m + name + ": copied");
        EXPECT_EQ(ReadFile(out + name), ReadFile(m + name)) << name;
    }
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end() - 1), expected);
    EXPECT_EQ(
        lines.back().rfind("1 converted, 3 copied, 0 failed, 0 skipped (already there) in ", 0), 0u)
        << lines.back();
    EXPECT_EQ(Probe(out + "c.mp3")["codec_name"], "mp3");
}

// --name from the command line, and from the settings file with --use-settings.
TEST_F(CommandLineBatch, NamesFromATemplate) {
    const std::string m = tmp / "music/";
    Tone(m + "Live/a.wav", 0.5);
    const std::string out = tmp / "out/";
    const Result r = Run({"--convert", "--name", "{folder}/{artist} - {title}", "--dest", out, m});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(out + "Live/Unknown Artist - a.mp3"));
    WriteFile(Home() + "/.config/VarnaloKesh.txt",
              "Destination: " + out + "\r\nName:        {album}/{name}\r\n");
    ASSERT_EQ(Run({"--convert", "--use-settings", m}).code, 0);
    EXPECT_TRUE(fs::exists(out + "Unknown Album/a.mp3"));
    const Result bad = Run({"--convert", "--name", "{nope}", m});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("unknown field {nope}"), std::string::npos) << bad.err;
}

TEST_F(CommandLineBatch, TheSavedSettingsAreUsedOnlyWhenAsked) {
    const std::string m = tmp / "music/";
    Tone(m + "a.wav", 0.5);
    const std::string saved = tmp / "saved";
    // The format list's seventh entry is Ogg Vorbis; step 8 is 128 kbps.
    WriteFile(Home() + "/.config/VarnaloKesh.txt",
              "Codec:      6\r\nAudio:       8\r\nAMode:       Stereo\r\nSource:      /x/\r\n"
              "Destination: " +
                  saved + "/\r\n");
    const std::string settingsBefore = ReadFile(Home() + "/.config/VarnaloKesh.txt");
    ASSERT_EQ(Run({"--convert", "--use-settings", m}).code, 0);
    EXPECT_EQ(Probe(saved + "/a.ogg")["codec_name"], "vorbis");
    // Options win over the settings.
    ASSERT_EQ(Run({"--convert", "--use-settings", "--format", "wav", m}).code, 0);
    EXPECT_EQ(Probe(saved + "/a.wav")["codec_name"], "pcm_s16le");
    // Without it: the window's defaults (MP3, 64 kbps mono, My Music/Varnalo).
    ASSERT_EQ(Run({"--convert", m}).code, 0);
    auto probe = Probe(Home() + "/Documents/My Music/Varnalo/a.mp3");
    EXPECT_EQ(probe["codec_name"], "mp3");
    EXPECT_EQ(probe["channels"], "1");
    EXPECT_EQ(ReadFile(Home() + "/.config/VarnaloKesh.txt"), settingsBefore);  // never written
}

TEST_F(CommandLineBatch, ATerminalShowsOneLiveLine) {
    const std::string m = tmp / "music/";
    Tone(m + "a.wav", 1.0);
    Tone(m + "b.wav", 1.0);
    std::vector<std::string> args = {Program(), "--convert", "--dest", tmp / "out", m};
    std::vector<std::string> env = Environment(Home());
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        dup2(out[1], 1);  // standard output stays apart from the terminal
        auto argv = Pointers(args);
        auto envp = Pointers(env);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    std::string terminal;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the program has ended
        terminal.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const ssize_t stdoutBytes = read(out[0], buf, sizeof buf);
    close(out[0]);
    close(master);
    EXPECT_EQ(WEXITSTATUS(status), 0) << terminal;
    EXPECT_EQ(stdoutBytes, 0);
    EXPECT_NE(terminal.find("\r[0/2] 0% "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("\x1b[K"), std::string::npos);
    EXPECT_EQ(terminal.find(": ok"), std::string::npos);  // no line per file on a terminal
    EXPECT_NE(terminal.find("2 converted, 0 failed, 0 skipped (already there) in "),
              std::string::npos);
}

TEST_F(CommandLineBatch, CtrlCStopsEveryToolAtOnceAndLeavesNoPartialFile) {
    // Long silent songs: small files that take a while to encode; the last two in a
    // folder of their own (the third runs when the stop comes), whose output folder the
    // stop must not leave behind.
    const std::string m = tmp / "music/";
    for (int i = 1; i <= 4; ++i) {
        const std::string folder = i >= 3 ? m + "deep/er/" : m;
        MakeDirs(folder);
        std::string out;
        ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                              "anullsrc=r=44100:cl=stereo", "-t", "1200", "-c:a", "flac",
                              "file:" + folder + std::to_string(i) + ".flac"},
                             &out),
                  0)
            << out;
    }
    const std::string out = tmp / "out";
    // On ffmpeg, so that each tool has an engine of its own that the stop must reach too.
    Running program({"--convert", "--format", "opus", "--jobs", "3", "--dest", out, m},
                    Environment(Home(), {"VK_FORCE_FFMPEG=1"}));
    std::vector<pid_t> tools, engines;
    ASSERT_TRUE(PumpUntil(
        [&] {
            tools = Children(program.Pid());
            engines.clear();
            for (pid_t tool : tools)
                for (pid_t engine : Children(tool)) engines.push_back(engine);
            return tools.size() == 3 && engines.size() == 3;
        },
        20s));
    kill(program.Pid(), SIGINT);
    // Nothing converted (checked below) shows that the stop came before any file's end.
    const Result r = program.Wait(20s);
    EXPECT_EQ(r.code, 130) << r.err;
    for (pid_t pid : tools) EXPECT_TRUE(Gone(pid)) << "tool " << pid;
    for (pid_t pid : engines) EXPECT_TRUE(PumpUntil([&] { return Gone(pid); }, 2s)) << pid;
    int files = 0;
    if (fs::exists(out))
        for (const auto& e : fs::recursive_directory_iterator(out)) files += e.is_regular_file();
    EXPECT_EQ(files, 0);  // no partial output
    EXPECT_FALSE(fs::exists(out + "/deep")) << "an empty folder the batch made";
    EXPECT_NE(r.err.find("0 converted, 0 failed, 0 skipped (already there) in "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; stopped, 4 files not converted"), std::string::npos) << r.err;
}

// A library converted again and again converts what is new and nothing else: the
// destination inside the music folder, or the music folder itself, is no source; a
// link back up the tree and a file named twice are converted once.
TEST_F(CommandLineBatch, RunsAgainOverOneTreeConvertNothingNew) {
    struct Case {
        const char* what;
        std::string dest;                // below the music folder
        std::vector<std::string> extra;  // more paths after the music folder
        std::set<std::string> after;     // the music folder's files after every run
    };
    const std::string m = tmp / "music";
    const Case cases[] = {
        {"destination inside the music folder",
         m + "/out",
         {},
         {"a.wav", "Rock/b.flac", "out/a.mp3", "out/Rock/b.mp3"}},
        {"destination is the music folder", m, {}, {"a.wav", "a.mp3", "Rock/b.flac", "Rock/b.mp3"}},
        {"a file named twice, and again through its folder",
         m + "/out",
         {m + "/a.wav", m + "/./a.wav"},
         {"a.wav", "Rock/b.flac", "out/a.mp3", "out/Rock/b.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m);
        Tone(m + "/a.wav", 0.3);
        Tone(m + "/Rock/b.flac", 0.3);
        fs::create_directory_symlink("..", m + "/Rock/back");  // a link back to the top
        std::vector<std::string> args = {"--convert", "--dest", c.dest, m};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result first = Run(args);
        EXPECT_EQ(first.code, 0) << first.err;
        EXPECT_NE(first.err.find("2 converted, 0 failed, 0 skipped"), std::string::npos)
            << first.err;
        for (int run = 2; run <= 3; ++run) {
            const Result again = Run(args);
            EXPECT_EQ(again.code, 0) << again.err;
            EXPECT_NE(again.err.find("0 converted, 0 failed, 2 skipped"), std::string::npos)
                << "run " << run << ": " << again.err;
        }
        EXPECT_EQ(FilesBelow(m), c.after);
    }
}

// A tool killed from outside is a failure that says so, not its last progress line; a
// line break in a name does not split the file's line.
TEST_F(CommandLineBatch, AKilledToolSaysSoAndNamesStayOnTheirLine) {
    const std::string m = tmp / "music/";
    MakeDirs(m);
    std::string made;
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "anullsrc=r=44100:cl=stereo", "-t", "1200", "-c:a", "flac",
                          "file:" + m + "long.flac"},
                         &made),
              0)
        << made;
    Tone(m + "two\nlines.wav", 0.3);
    const std::string out = tmp / "out";
    Running program({"--convert", "--format", "opus", "--jobs", "1", "--dest", out,
                     m + "two\nlines.wav", m + "long.flac"},
                    Environment(Home()));
    std::vector<pid_t> tools;
    ASSERT_TRUE(PumpUntil(
        [&] {
            tools.clear();
            // The tool that reads the long file: a tool of its own, or the worker that
            // serves the batch's jobs once it has the long one (the first tool may still
            // be ending when its output is there).
            for (pid_t tool : Children(program.Pid())) {
                std::error_code error;
                const std::string fds = "/proc/" + std::to_string(tool) + "/fd";
                for (const auto& fd : fs::directory_iterator(fds, error))
                    if (fs::read_symlink(fd.path(), error).string().find("long.flac") !=
                        std::string::npos) {
                        tools.push_back(tool);
                        break;
                    }
            }
            return tools.size() == 1 && fs::exists(out + "/two\nlines.opus");
        },
        20s));
    kill(tools.front(), SIGKILL);
    const Result r = program.Wait(30s);
    EXPECT_EQ(r.code, 1) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0], m + "two\\nlines.wav: ok");
    EXPECT_EQ(lines[1], m + "long.flac: failed: The tool was stopped by signal 9 (Killed).");
    EXPECT_FALSE(fs::exists(out + "/long.opus"));
}

}  // namespace
