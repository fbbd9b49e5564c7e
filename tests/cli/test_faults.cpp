// The command-line batch under faults from outside: a disk that fills, a destination
// that is read-only or goes away, sources deleted or cut short during the batch, the
// program killed outright, names at the file system's limit and settings files of any
// shape. Each case runs the built program with the real tools on real files.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <regex>

#include "cli/batch_process.h"
#include "support/wav_bytes.h"

namespace {

// The two ways a tool writes its output before it gets its name.
struct WriteWay {
    const char* how;
    std::vector<std::string> env;
};
std::vector<WriteWay> WriteWays() {
    return {{"unnamed temporary files", {}}, {"hidden temporary files", {"VKTOOLS_NO_TMPFILE=1"}}};
}

// The engines of the jobs the in-process engine takes.
std::vector<WriteWay> Engines() { return {{"in-process", {}}, {"ffmpeg", {"VK_FORCE_FFMPEG=1"}}}; }

using namespace cli_test;
using namespace std::string_literals;

// A tmpfs mounted for one test, unmounted when it ends, however it ends.
class Mounted {
public:
    // False with the reason when this machine does not let the test mount one.
    bool Mount(const std::string& path, const std::string& options, std::string* why) {
        MakeDirs(path);
        if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            *why = "cannot mount a tmpfs here: " + std::string(strerror(errno));
            return false;
        }
        path_ = path;
        return true;
    }
    // Makes the mounted file system read-only, with what it holds.
    bool ReadOnly(std::string* why) {
        if (mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                  nullptr) != 0) {
            *why = "cannot remount read-only: " + std::string(strerror(errno));
            return false;
        }
        return true;
    }
    ~Mounted() {
        if (!path_.empty()) umount2(path_.c_str(), MNT_DETACH);
    }

private:
    std::string path_;
};

// Every entry below `folder` (hidden ones too), relative to it; folders end in '/'.
std::set<std::string> EntriesBelow(const std::string& folder) {
    std::set<std::string> entries;
    if (!fs::exists(folder)) return entries;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        entries.insert(fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
    return entries;
}

// The lines of one run's standard error that name `path`'s result.
std::string ResultOf(const Result& r, const std::string& path) {
    for (const std::string& line : Lines(r.err))
        if (line.rfind(path + ": ", 0) == 0) return line.substr(path.size() + 2);
    return "(no line)";
}

double Seconds(const std::string& file) {
    const std::string duration = Probe(file)["duration"];
    return duration.empty() ? -1 : std::stod(duration);
}

// A silent song that takes a while to encode, in a small file.
void LongSilence(const std::string& path, int seconds) {
    MakeDirs(fs::path(path).parent_path());
    std::string out;
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "anullsrc=r=44100:cl=stereo", "-t", std::to_string(seconds), "-c:a",
                          "flac", "file:" + path},
                         &out),
              0)
        << out;
}

// Whether a source whose path holds `part` is being read: by one of the program's tools
// (converting in-process) or by a tool's engine.
bool HasOpen(pid_t pid, const std::string& part) {
    std::error_code error;
    for (fs::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && fd != end; fd.increment(error)) {
        std::error_code gone;
        if (fs::read_symlink(fd->path(), gone).string().find(part) != std::string::npos)
            return true;
    }
    return false;
}

bool Converting(pid_t program, const std::string& part) {
    for (pid_t tool : Children(program)) {
        if (HasOpen(tool, part)) return true;
        for (pid_t engine : Children(tool))
            if (HasOpen(engine, part)) return true;
    }
    return false;
}

class Faults : public CommandLineBatch {};

// Names at the limit: the number of a clash or a longer extension shortens the name, at
// a character's start, and the file is written.
TEST_F(Faults, NamesThatTheNumberOrExtensionPushPast255BytesAreShortened) {
    std::string e125;  // 250 bytes of two-byte characters
    for (int i = 0; i < 125; ++i) e125 += "\xC3\xA9";
    const std::string x252(252, 'x');
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<std::string>>> sources;  // name, codec
        std::string format;
        std::set<std::string> outputs;
    };
    const Case cases[] = {
        {"the clash number",
         {{e125 + ".flac", {"-c:a", "flac"}}, {e125 + ".wav", {}}},
         "mp3",
         {e125 + ".mp3", e125.substr(0, 246) + " (2).mp3"}},
        {"a longer extension",
         {{x252 + ".wv", {"-c:a", "wavpack"}}},
         "opus",
         {std::string(250, 'x') + ".opus"}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string m = tmp / ("music" + std::to_string(++run) + "/");
        for (const auto& [name, codec] : c.sources) Tone(m + name, 0.3, codec);
        const std::string out = tmp / ("out" + std::to_string(run));
        const Result r = Run({"--convert", "--format", c.format, "--dest", out, m});
        EXPECT_EQ(r.code, 0) << r.err;
        for (const auto& source : c.sources) EXPECT_EQ(ResultOf(r, m + source.first), "ok");
        EXPECT_EQ(FilesBelow(out), c.outputs);
        for (const std::string& name : c.outputs) EXPECT_NEAR(Seconds(out + "/" + name), 0.3, 0.1);
        // A run again finds them there.
        const Result again = Run({"--convert", "--format", c.format, "--dest", out, m});
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_NE(again.err.find("0 converted, 0 failed, " + std::to_string(c.outputs.size()) +
                                 " skipped"),
                  std::string::npos)
            << again.err;
    }
}

// A destination on a disk that fills: each file that does not fit fails with the
// system's reason; those written are whole; nothing partial or hidden is left.
TEST_F(Faults, AFullDiskFailsTheFilesThatDoNotFit) {
    const std::string m = tmp / "music/";
    const int count = 6;
    for (int i = 1; i <= count; ++i)
        Tone(m + "song" + std::to_string(i) + ".flac", 1.0, {"-c:a", "flac"});
    int run = 0;
    std::vector<WriteWay> ways = WriteWays();
    ways.push_back({"ffmpeg's writing", {"VK_FORCE_FFMPEG=1"}});
    for (const WriteWay& c : ways) {
        SCOPED_TRACE(c.how);
        const std::string disk = tmp / ("disk" + std::to_string(++run));
        Mounted mounted;
        std::string why;
        // A second of 16-bit mono WAV takes 22 pages: room for three.
        if (!mounted.Mount(disk, "size=300k", &why)) GTEST_SKIP() << why;
        const Result r =
            Run({"--convert", "--format", "wav", "--jobs", "2", "--dest", disk, m}, c.env);
        EXPECT_EQ(r.code, 1) << r.err;
        int ok = 0, full = 0;
        for (int i = 1; i <= count; ++i) {
            const std::string name = "song" + std::to_string(i);
            const std::string result = ResultOf(r, m + name + ".flac");
            if (result == "ok") {
                ++ok;
                EXPECT_NEAR(Seconds(disk + "/" + name + ".wav"), 1.0, 0.05) << name;
            } else {
                // The reason in the same words whichever engine wrote: no library's
                // wording, no engine's temporary file.
                EXPECT_EQ(result,
                          "failed: cannot write the output: No space left on device; no "
                          "output written");
                EXPECT_FALSE(fs::exists(disk + "/" + name + ".wav")) << name;
                ++full;
            }
        }
        EXPECT_GE(ok, 1) << r.err;
        EXPECT_GE(full, 1) << r.err;
        EXPECT_EQ(EntriesBelow(disk).size(), static_cast<size_t>(ok)) << r.err;
        EXPECT_NE(r.err.find(std::to_string(ok) + " converted, " + std::to_string(full) +
                             " failed, 0 skipped"),
                  std::string::npos)
            << r.err;
    }
}

// A destination that cannot be written: every file fails with the system's reason, and
// the run ends with exit code 1.
TEST_F(Faults, AReadOnlyDestinationFailsEachFileWithTheReason) {
    const std::string m = tmp / "music/";
    Tone(m + "a.wav", 0.3);
    Tone(m + "Live/b.wav", 0.3);
    const std::string disk = tmp / "disk";
    Mounted mounted;
    std::string why;
    if (!mounted.Mount(disk, "size=1m", &why)) GTEST_SKIP() << why;
    MakeDirs(disk + "/there/Live");
    if (!mounted.ReadOnly(&why)) GTEST_SKIP() << why;
    struct Case {
        const char* what;
        std::string dest;
    };
    const Case cases[] = {
        {"the folders are there", disk + "/there"},
        {"the folders must be made", disk + "/new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Run({"--convert", "--dest", c.dest, m});
        EXPECT_EQ(r.code, 1) << r.err;
        for (const char* name : {"a.wav", "Live/b.wav"}) {
            const std::string result = ResultOf(r, m + name);
            EXPECT_EQ(result.rfind("failed: ", 0), 0u) << result;
            EXPECT_NE(result.find("Read-only file system"), std::string::npos) << result;
        }
        EXPECT_NE(r.err.find("0 converted, 2 failed, 0 skipped"), std::string::npos) << r.err;
    }
    EXPECT_EQ(EntriesBelow(disk), (std::set<std::string>{"there/", "there/Live/"}));
}

// The destination removed while a file is being written: that file fails with the
// reason, the run goes on and ends with exit code 1.
TEST_F(Faults, ADestinationRemovedDuringTheBatch) {
    const std::string m = tmp / "music/";
    LongSilence(m + "1 long.flac", 300);
    Tone(m + "2 after.wav", 0.3);
    const std::string out = tmp / "out";
    Running program({"--convert", "--format", "opus", "--jobs", "1", "--dest", out,
                     m + "1 long.flac", m + "2 after.wav"},
                    Environment(Home()));
    ASSERT_TRUE(PumpUntil([&] { return Converting(program.Pid(), "1 long"); }, 20s));
    fs::remove_all(out);
    const Result r = program.Wait(120s);
    EXPECT_EQ(r.code, 1) << r.err;
    const std::string result = ResultOf(r, m + "1 long.flac");
    EXPECT_EQ(result.rfind("failed: ", 0), 0u) << r.err;
    EXPECT_NE(result.find("No such file or directory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" converted, 1 failed, 0 skipped"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out + "/1 long.opus"));
}

// Sources deleted or cut short while the batch runs: each fails with its reason, the
// others are converted, and no partial file is left.
TEST_F(Faults, SourcesDeletedOrCutDuringTheBatch) {
    const std::string m = tmp / "music/";
    LongSilence(m + "1 long.flac", 1200);
    Tone(m + "2 deleted.wav", 0.5);
    Tone(m + "3 cut.wav", 4.0);
    Tone(m + "4 whole.wav", 0.5);
    const std::string out = tmp / "out";
    Running program({"--convert", "--format", "opus", "--jobs", "1", "--dest", out,
                     m + "1 long.flac", m + "2 deleted.wav", m + "3 cut.wav", m + "4 whole.wav"},
                    Environment(Home()));
    ASSERT_TRUE(PumpUntil([&] { return Converting(program.Pid(), "1 long"); }, 20s));
    fs::remove(m + "2 deleted.wav");
    fs::resize_file(m + "3 cut.wav", fs::file_size(m + "3 cut.wav") / 8);
    // The file being converted is cut too.
    fs::resize_file(m + "1 long.flac", fs::file_size(m + "1 long.flac") / 20);
    const Result r = program.Wait(120s);
    EXPECT_EQ(r.code, 1) << r.err;
    struct Expect {
        const char* name;
        const char* reason;  // part of the failure's reason
    };
    const Expect expects[] = {{"1 long.flac", "ended early"},
                              {"2 deleted.wav", "No such file or directory"},
                              {"3 cut.wav", "the source ended early"}};
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.name);
        const std::string result = ResultOf(r, m + e.name);
        EXPECT_EQ(result.rfind("failed: ", 0), 0u) << r.err;
        EXPECT_NE(result.find(e.reason), std::string::npos) << r.err;
    }
    EXPECT_EQ(ResultOf(r, m + "4 whole.wav"), "ok");
    EXPECT_NE(r.err.find("1 converted, 3 failed, 0 skipped"), std::string::npos) << r.err;
    EXPECT_EQ(EntriesBelow(out), std::set<std::string>{"4 whole.opus"});
    EXPECT_NEAR(Seconds(out + "/4 whole.opus"), 0.5, 0.1);
}

// The program killed outright in the middle of a batch: its tools end with it and leave
// nothing behind, and a run again with --existing skip completes the tree.
TEST_F(Faults, AKilledProgramLeavesNothingThatARunAgainWouldKeep) {
    const std::string m = tmp / "music/";
    const std::pair<std::string, double> sources[] = {
        {"1.wav", 0.3}, {"2 long.flac", 120}, {"Live/3.wav", 0.3}, {"Live/4.wav", 0.3}};
    for (const auto& [name, seconds] : sources) {
        if (seconds > 10)
            LongSilence(m + name, static_cast<int>(seconds));
        else
            Tone(m + name, seconds);
    }
    int run = 0;
    for (const WriteWay& c : WriteWays()) {
        SCOPED_TRACE(c.how);
        const std::string out = tmp / ("out" + std::to_string(++run));
        std::vector<std::string> args = {"--convert",  "--format", "opus",   "--jobs", "1",
                                         "--existing", "skip",     "--dest", out,      m};
        std::vector<pid_t> tools, engines;
        {
            // On ffmpeg, so that the tool has an engine of its own that must end too.
            std::vector<std::string> env = c.env;
            env.emplace_back("VK_FORCE_FFMPEG=1");
            Running program(args, Environment(Home(), env));
            // The first file is done and the long song is being written by the engine.
            ASSERT_TRUE(PumpUntil(
                [&] {
                    if (!fs::exists(out + "/1.opus") || !Converting(program.Pid(), "2 long"))
                        return false;
                    for (pid_t tool : Children(program.Pid()))
                        if (!Children(tool).empty()) return true;
                    return false;
                },
                30s));
            tools = Children(program.Pid());
            for (pid_t tool : tools)
                for (pid_t engine : Children(tool)) engines.push_back(engine);
            kill(program.Pid(), SIGKILL);
            EXPECT_EQ(program.Wait(10s).code, 1000 + SIGKILL);
        }
        EXPECT_FALSE(engines.empty());
        for (pid_t pid : tools) EXPECT_TRUE(PumpUntil([&] { return Gone(pid); }, 5s)) << pid;
        for (pid_t pid : engines) EXPECT_TRUE(PumpUntil([&] { return Gone(pid); }, 5s)) << pid;
        EXPECT_EQ(EntriesBelow(out), std::set<std::string>{"1.opus"});

        const Result again = Run(args, c.env);
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_NE(again.err.find("3 converted, 0 failed, 1 skipped"), std::string::npos)
            << again.err;
        EXPECT_EQ(FilesBelow(out),
                  (std::set<std::string>{"1.opus", "2 long.opus", "Live/3.opus", "Live/4.opus"}));
        for (const auto& [name, seconds] : sources) {
            const std::string output = out + "/" + name.substr(0, name.rfind('.')) + ".opus";
            EXPECT_NEAR(Seconds(output), seconds, 0.1) << output;
        }
    }
}

// A damaged source is converted only as far as it decodes: the file fails on every
// engine alike, by how much of its declared length came out, and nothing is written.
// The same file whole converts.
TEST_F(Faults, DamagedSourcesFailAlikeOnEveryEngine) {
    const std::string m = tmp / "music/";
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::string> codec;
        // Damages the file's bytes; `random` is the same generator in every run.
        std::function<void(std::string&, std::mt19937&)> damage;
    };
    const auto randomBytesInTheMiddle = [](std::string& bytes, std::mt19937& random) {
        for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 5000; ++i)
            bytes[i] = static_cast<char>(random());
    };
    // One bit in a hundred bytes of the last 60 %, each frame's check still in place.
    const auto flippedBits = [](std::string& bytes, std::mt19937& random) {
        for (size_t i = bytes.size() * 2 / 5; i < bytes.size(); ++i)
            if (random() % 100 == 0) bytes[i] = static_cast<char>(bytes[i] ^ (1 << random() % 8));
    };
    const Case cases[] = {
        {"Ogg Vorbis with 5000 random bytes",
         "vorbis.ogg",
         {"-c:a", "libvorbis"},
         randomBytesInTheMiddle},
        {"Opus with 5000 random bytes", "voice.opus", {"-c:a", "libopus"}, randomBytesInTheMiddle},
        {"FLAC with bits flipped", "flipped.flac", {"-c:a", "flac"}, flippedBits},
    };
    const std::regex early(
        R"(failed: the source ended early \(\d\.\d s of 5\.0 s\); no output written)");
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string whole = m + "whole-" + c.name, damaged = m + c.name;
        std::vector<std::string> codec = {"-ac", "2"};
        codec.insert(codec.end(), c.codec.begin(), c.codec.end());
        Tone(whole, 5.0, codec);
        std::string bytes = ReadFile(whole);
        std::mt19937 random(37);
        c.damage(bytes, random);
        WriteFile(damaged, bytes);
        std::string first;
        for (const WriteWay& engine : Engines()) {
            SCOPED_TRACE(engine.how);
            const std::string out = tmp / ("out" + std::to_string(++run));
            const Result r =
                Run({"--convert", "--format", "mp3", "--dest", out, damaged, whole}, engine.env);
            EXPECT_EQ(r.code, 1) << r.err;
            const std::string result = ResultOf(r, damaged);
            EXPECT_TRUE(std::regex_match(result, early)) << result;
            if (first.empty()) first = result;
            EXPECT_EQ(result, first) << "the engines disagree";
            EXPECT_EQ(ResultOf(r, whole), "ok");
            const std::string stem = whole.substr(m.size(), whole.rfind('.') - m.size());
            EXPECT_EQ(EntriesBelow(out), std::set<std::string>{stem + ".mp3"});
            EXPECT_NEAR(Seconds(out + "/" + stem + ".mp3"), 5.0, 0.1);
        }
    }
}

// Sources of distinct channels, so that a mix down and back up cannot pass for the
// source: `channels` tones of their own frequencies at `bits` bits.
void Tones(const std::string& path, int channels, int bits, const std::string& codec) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error"};
    std::string merge;
    for (int i = 0; i < channels; ++i) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "sine=frequency=" + std::to_string(300 + 110 * i) +
                                     ":duration=0.4:sample_rate=44100"});
        merge += "[" + std::to_string(i) + "]";
    }
    if (channels > 1)
        args.insert(args.end(),
                    {"-filter_complex", merge + "amerge=inputs=" + std::to_string(channels)});
    args.insert(args.end(), {"-c:a", codec, "-sample_fmt", bits == 24 ? "s32" : "s16"});
    if (bits == 24) args.insert(args.end(), {"-bits_per_raw_sample", "24"});
    args.push_back("file:" + path);
    MakeDirs(fs::path(path).parent_path());
    std::string out;
    ASSERT_EQ(RunProgram(args, &out), 0) << out;
}

// The decoded samples, as 32-bit integers, hashed.
std::string SamplesMd5(const std::string& file) {
    std::string out;
    RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + file, "-map", "0:a:0", "-c:a",
                "pcm_s32le", "-f", "md5", "-"},
               &out);
    return out;
}

// A lossless output keeps the audio as it is, channels included, from the start values
// (64 Kbps, Mono) and from a settings file that says Mono; only --mono makes it mono.
TEST_F(Faults, LosslessOutputsKeepEachSourcesChannelsAndSamples) {
    const std::string m = tmp / "music/";
    struct Source {
        const char* name;
        int channels, bits;
        const char* codec;
    };
    const Source sources[] = {
        {"stereo24.flac", 2, 24, "flac"},
        {"surround.wav", 6, 16, "pcm_s16le"},
        {"mono.wav", 1, 16, "pcm_s16le"},
    };
    for (const Source& s : sources) Tones(m + s.name, s.channels, s.bits, s.codec);
    struct Case {
        const char* format;
        const char* ext;
        bool keeps24;  // a 24-bit source is written at 24 bits (WAV is always 16)
        std::vector<std::string> args;
        int forcedChannels;  // 0: each source's own
    };
    const Case cases[] = {
        {"FLAC", "flac", true, {}, 0},
        {"ALAC", "m4a", true, {}, 0},
        {"AIFF", "aiff", true, {}, 0},
        {"WavPack", "wv", true, {}, 0},
        {"WAV", "wav", false, {}, 0},
        {"FLAC", "flac", true, {"--quality", "32"}, 0},
        {"ALAC", "m4a", true, {"--use-settings"}, 0},
        {"FLAC", "flac", true, {"--mono"}, 1},
    };
    // The window's saved choice: 64 Kbps, Mono.
    WriteFile(Home() + "/.config/VarnaloKesh.txt", "Audio:       4\r\nAMode:       Mono\r\n");
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + (c.args.empty() ? "" : " " + c.args[0]));
        const std::string dest = tmp / ("out" + std::to_string(++run) + "/");
        std::vector<std::string> args = {"--convert", "--format", c.format, "--dest", dest};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(m);
        const Result r = Run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        for (const Source& s : sources) {
            SCOPED_TRACE(s.name);
            const std::string base = fs::path(s.name).stem().string();
            const std::string output = dest + base + "." + c.ext;
            EXPECT_EQ(Probe(output)["channels"],
                      std::to_string(c.forcedChannels ? c.forcedChannels : s.channels));
            if (c.forcedChannels || (s.bits == 24 && !c.keeps24)) continue;
            const std::string source = SamplesMd5(m + s.name);
            ASSERT_EQ(source.rfind("MD5=", 0), 0u) << source;
            EXPECT_EQ(SamplesMd5(output), source) << "not the source's samples";
        }
    }
}

// An ID3v2.4 tag of the frames (ID, body).
std::string Id3v2Tag(const std::vector<std::pair<std::string, std::string>>& frames) {
    const auto syncsafe = [](size_t n) {
        return std::string{static_cast<char>(n >> 21 & 127), static_cast<char>(n >> 14 & 127),
                           static_cast<char>(n >> 7 & 127), static_cast<char>(n & 127)};
    };
    std::string body;
    for (const auto& [id, frame] : frames) body += id + syncsafe(frame.size()) + "\0\0"s + frame;
    return "ID3\4\0\0"s + syncsafe(body.size()) + body;
}

// Tags and pictures too large for the output's kind of file are left out, and the file's
// line names them; the rest of the tags come along, and the output opens. Formats that
// hold them keep them.
TEST_F(Faults, TagsTooLargeForTheOutputAreLeftOutAndNamed) {
    const std::string m = tmp / "music/";
    Tone(m + "plain.mp3", 1.0, {"-c:a", "libmp3lame", "-id3v2_version", "0", "-write_id3v2", "0"});
    const std::string audio = ReadFile(m + "plain.mp3");
    const auto text = [](size_t size) { return "\3BIG\0"s + std::string(size, 'x'); };
    std::string png;
    {
        std::string out;
        ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                              "color=c=red:size=8x8", "-frames:v", "1", "-f", "image2pipe", "-c:v",
                              "png", "file:" + (tmp / "cover.png")},
                             &out),
                  0)
            << out;
        // A PNG's reader stops at its end: the bytes after it only make it large.
        png = ReadFile(tmp / "cover.png") + std::string(size_t{17} << 20, '\0');
    }
    WriteFile(m + "big tag.mp3",
              Id3v2Tag({{"TIT2", "\3A Title"}, {"TXXX", text(size_t{20} << 20)}}) + audio);
    WriteFile(m + "long tag.mp3",
              Id3v2Tag({{"TIT2", "\3A Title"}, {"TXXX", text(100 << 10)}}) + audio);
    WriteFile(m + "big cover.mp3",
              Id3v2Tag({{"TIT2", "\3A Title"}, {"APIC", "\0image/png\0\3\0"s + png}}) + audio);
    struct Case {
        const char* source;
        const char* format;
        const char* ext;
        std::string notice;  // empty: the tag or cover is kept
    };
    const Case cases[] = {
        {"big tag.mp3", "flac", "flac",
         "left out the tag BIG (20.0 MB): FLAC holds at most 16 MB of tags"},
        {"big tag.mp3", "wavpack", "wv",
         "left out the tag BIG (20.0 MB): a WavPack file's tags are read up to 16 MB"},
        {"long tag.mp3", "wma", "wma",
         "left out the tag BIG (100.0 KB): WMA holds at most 64 KB in a tag"},
        {"big cover.mp3", "flac", "flac",
         "left out the cover picture (17.0 MB): FLAC holds at most 16 MB in a picture"},
        {"big tag.mp3", "mp3", "mp3", ""},
        {"big cover.mp3", "mp3", "mp3", ""},
    };
    int run = 0;
    for (const WriteWay& engine : Engines()) {
        SCOPED_TRACE(engine.how);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.source) + " to " + c.format);
            const std::string out = tmp / ("out" + std::to_string(++run)), source = m + c.source;
            const Result r =
                Run({"--convert", "--format", c.format, "--dest", out, source}, engine.env);
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(ResultOf(r, source), c.notice.empty() ? "ok" : "ok; " + c.notice);
            const std::string output = out + "/" + fs::path(c.source).stem().string() + "." + c.ext;
            std::string probed;
            ASSERT_EQ(RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                  "format=duration:format_tags=title,BIG:stream=codec_type", "-of",
                                  "default=nw=1", "file:" + output},
                                 &probed, 60000),
                      0)
                << probed.substr(0, 400);
            // The names as each engine wrote them; the values as they were.
            std::string lower = probed;
            for (char& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_NE(lower.find("tag:title=a title\n"), std::string::npos)
                << probed.substr(0, 400);
            const bool tagKept = lower.find("tag:big=xxx") != std::string::npos;
            const bool coverKept = lower.find("codec_type=video") != std::string::npos;
            const bool bigTag = std::string(c.source) != "big cover.mp3";
            EXPECT_EQ(tagKept, bigTag && c.notice.empty()) << probed.substr(0, 400);
            EXPECT_EQ(coverKept, !bigTag && c.notice.empty()) << probed.substr(0, 400);
            EXPECT_NEAR(Seconds(output), 1.0, 0.1);
        }
    }
}

// A valid WAV of 1 Hz, ten samples, is ten seconds of sound on every engine: the
// formats that resample it and those that keep its rate.
TEST_F(Faults, AOneHertzWavConvertsWholeOnEveryEngine) {
    const std::string source = tmp / "music/slow.wav";
    WriteFile(source,
              test_wav::MonoWav(1, {0, 9000, -9000, 16000, -16000, 3000, -3000, 800, -800, 0}));
    int run = 0;
    for (const WriteWay& engine : Engines()) {
        SCOPED_TRACE(engine.how);
        for (const auto& [format, ext] : {std::pair{"mp3", "mp3"}, std::pair{"opus", "opus"},
                                          std::pair{"flac", "flac"}, std::pair{"wma", "wma"}}) {
            SCOPED_TRACE(format);
            const std::string out = tmp / ("out" + std::to_string(++run));
            const Result r =
                Run({"--convert", "--format", format, "--dest", out, source}, engine.env);
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(ResultOf(r, source), "ok");
            EXPECT_NEAR(Seconds(out + "/slow." + ext), 10.0, 0.1);
        }
    }
}

// The "id" of each of a plan's or a journal's lines.
std::set<std::string> IdsOf(const std::string& lines) {
    std::set<std::string> ids;
    for (const std::string& line : Lines(lines)) {
        const size_t at = line.find("\"id\":\"");
        if (at != std::string::npos) ids.insert(line.substr(at + 6, 16));
    }
    return ids;
}

// The plan of a shard is that shard's jobs, the ones its conversion runs: the shards'
// plans together are the whole plan, each job in one of them.
TEST_F(Faults, APlanOfAShardIsTheJobsTheShardConverts) {
    const std::string m = tmp / "music/";
    for (int i = 1; i <= 12; ++i) Tone(m + "song " + std::to_string(i) + ".wav", 0.1);
    const std::string out = tmp / "out";
    const Result whole = Run({"--plan", "--format", "flac", "--dest", out, m});
    ASSERT_EQ(whole.code, 0) << whole.err;
    const std::set<std::string> all = IdsOf(whole.out);
    ASSERT_EQ(all.size(), 12u) << whole.out;
    std::set<std::string> planned;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const std::string shard = std::to_string(k) + "/3";
        const Result plan = Run({"--plan", "--format", "flac", "--shard", shard, "--dest", out, m});
        ASSERT_EQ(plan.code, 0) << plan.err;
        const std::set<std::string> ids = IdsOf(plan.out);
        EXPECT_EQ(Lines(plan.out).size(), ids.size()) << plan.out;
        EXPECT_LT(ids.size(), all.size()) << plan.out;
        for (const std::string& id : ids) EXPECT_TRUE(planned.insert(id).second) << id;
        // The shard's conversion runs the jobs its plan says, and no other.
        const std::string journal = tmp / ("journal" + std::to_string(k));
        const Result run = Run({"--convert", "--format", "flac", "--shard", shard, "--journal",
                                journal, "--dest", out, m});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(IdsOf(ReadFile(journal + "/shard-" + std::to_string(k) + "-of-3.jsonl")), ids);
    }
    EXPECT_EQ(planned, all);
    EXPECT_EQ(FilesBelow(out).size(), 12u);
}

// A shard runs the album step of the whole plan's options: its tracks get album gain.
TEST_F(Faults, AShardWritesTheAlbumGainItIsAskedFor) {
    const std::string m = tmp / "music/";
    for (const char* name : {"1.flac", "2.flac"})
        Tone(m + name, 0.5, {"-c:a", "flac", "-metadata", "album=One"});
    const std::string out = tmp / "out";
    const Result r = Run({"--convert", "--format", "flac", "--replaygain", "album", "--shard",
                          "0/1", "--dest", out, m});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* name : {"1.flac", "2.flac"}) {
        std::string tags;
        RunProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1",
                    "file:" + out + "/" + name},
                   &tags);
        EXPECT_NE(tags.find("REPLAYGAIN_ALBUM_GAIN="), std::string::npos) << name << "\n" << tags;
    }
}

// A journal whose last line a crash cut short: the next run's first record is a line of
// its own, and the report counts every converted file and says what it skipped.
TEST_F(Faults, AJournalLineCutShortByACrashKeepsTheNextRunsRecords) {
    const std::string m = tmp / "music/";
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) Tone(m + name, 0.3);
    const std::string journal = tmp / "journal";
    WriteFile(journal + "/shard-0-of-1.jsonl", "{\"id\":\"0\",\"result\":\"do");
    const std::string out = tmp / "out";
    const Result r = Run({"--convert", "--journal", journal, "--dest", out, m});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("3 converted, 0 failed"), std::string::npos) << r.err;
    const Result report = Run({"--report", journal});
    EXPECT_EQ(report.code, 0) << report.err;
    EXPECT_EQ(report.out, "3 converted, 0 failed, 0 missing\nskipped: 1 unreadable journal line\n");
    // A run again finds all three done.
    const Result again = Run({"--convert", "--journal", journal, "--dest", out, m});
    EXPECT_NE(again.err.find("0 converted, 0 failed, 3 skipped"), std::string::npos) << again.err;
}

// A journal folder that cannot be written stops the run before any file is converted,
// with a usage error that names it.
TEST_F(Faults, AJournalThatCannotBeWrittenStopsTheRunBeforeAnyFile) {
    const std::string m = tmp / "music/";
    Tone(m + "a.wav", 0.3);
    const std::string disk = tmp / "disk";
    Mounted mounted;
    std::string why;
    if (!mounted.Mount(disk, "size=1m", &why)) GTEST_SKIP() << why;
    MakeDirs(disk + "/journal");
    if (!mounted.ReadOnly(&why)) GTEST_SKIP() << why;
    const struct {
        const char* what;
        std::string journal, error;
    } cases[] = {
        {"the folder is there", disk + "/journal",
         "cannot write the journal " + disk + "/journal/shard-0-of-1.jsonl: Read-only file system"},
        {"the folder must be made", disk + "/new",
         "cannot make the journal folder " + disk + "/new: Read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = tmp / "out";
        const Result r = Run({"--convert", "--journal", c.journal, "--dest", out, m});
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.err, "varnalo-kesh: " + c.error + "\n");
        EXPECT_FALSE(fs::exists(out)) << "a file was converted";
    }
}

// A CUE sheet whose track begins at or past the end of its audio file: that track fails
// with the reason and leaves nothing, on either engine, and the track before it, which
// the sheet lets run past the end, holds the file's audio to its end. A time too large
// to hold in samples is no other case.
TEST_F(Faults, ACueTrackThatBeginsPastTheEndOfItsAudioFails) {
    const std::string m = tmp / "music/";
    Tone(m + "Album.flac", 1.0, {"-ar", "44100", "-c:a", "flac"});
    const struct {
        const char* what;
        const char* index;
    } indexes[] = {{"ten minutes into a second", "10:00:00"},
                   {"at the end to the sample", "00:01:00"},
                   {"too large to hold", "999999999999999:00:00"}};
    const struct {
        const char* engine;
        std::vector<std::string> env;
    } engines[] = {{"in-process", {}}, {"ffmpeg", {"VK_FORCE_FFMPEG=1"}}};
    int run = 0;
    for (const auto& i : indexes) {
        WriteFile(m + "Album.cue", std::string("FILE \"Album.flac\" WAVE\nTRACK 01 AUDIO\n"
                                               "TITLE \"First\"\nINDEX 01 00:00:00\n"
                                               "TRACK 02 AUDIO\nTITLE \"Second\"\nINDEX 01 ") +
                                       i.index + "\n");
        for (const auto& e : engines) {
            SCOPED_TRACE(std::string(i.what) + ", " + e.engine);
            const std::string out = tmp / ("out" + std::to_string(++run));
            const Result r = Run({"--convert", "--format", "mp3", "--dest", out, m}, e.env);
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_EQ(ResultOf(r, m + "Album.flac #01 First"), "ok");
            EXPECT_EQ(ResultOf(r, m + "Album.flac #02 Second"),
                      "failed: the track begins at or past the end of the source (1.0 s); no "
                      "output written");
            EXPECT_NE(r.err.find("1 converted, 1 failed, 0 skipped"), std::string::npos) << r.err;
            EXPECT_EQ(EntriesBelow(out), std::set<std::string>{"01 First.mp3"});
            EXPECT_NEAR(Seconds(out + "/01 First.mp3"), 1.0, 0.1);
        }
    }
}

// An album kept as one file with its sheet becomes FLAC tracks that are the album's
// audio, from the start values: stereo, and the tracks joined are the album.
TEST_F(Faults, ACueAlbumToALosslessFormatIsTheAlbumsAudio) {
    const std::string m = tmp / "album/";
    Tones(m + "Album.wav", 2, 16, "pcm_s16le");
    WriteFile(m + "Album.cue",
              "FILE \"Album.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"One\"\nINDEX 01 00:00:00\n"
              "TRACK 02 AUDIO\nTITLE \"Two\"\nINDEX 01 00:00:15\n");
    const std::string dest = tmp / "out/";
    const Result r = Run({"--convert", "--format", "FLAC", "--dest", dest, m});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string joined;
    for (const char* track : {"01 One.flac", "02 Two.flac"}) {
        SCOPED_TRACE(track);
        EXPECT_EQ(Probe(dest + track)["channels"], "2");
        std::string out;
        ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i",
                              "file:" + dest + track, "-f", "s16le", "file:" + tmp / "track.raw"},
                             &out),
                  0)
            << out;
        joined += ReadFile(tmp / "track.raw");
    }
    std::string out;
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i",
                          "file:" + m + "Album.wav", "-f", "s16le", "file:" + tmp / "whole.raw"},
                         &out),
              0)
        << out;
    const std::string whole = ReadFile(tmp / "whole.raw");
    ASSERT_EQ(whole.size(), 17640u * 2 * 2);  // 0.4 s of stereo
    EXPECT_TRUE(joined == whole) << "the tracks are not the album's audio";
}

// 224, 256 and 320 Kbps lie beyond the slider and are stereo, as its top steps are:
// from the flag and from a settings file whose slider says 64 Kbps, Mono. A --mono
// against them is named with the bitrate the files get.
TEST_F(Faults, ABitrateBeyondTheSliderIsStereoFromTheSettingsFileToo) {
    const std::string m = tmp / "music/";
    Tones(m + "a.wav", 2, 16, "pcm_s16le");
    const std::string settings = Home() + "/.config/VarnaloKesh.txt";
    struct Case {
        const char* what;
        std::string settings;
        std::vector<std::string> args;
        const char* channels;
        const char* bitrate;
        const char* notice;
    };
    const Case cases[] = {
        {"the settings file's 320",
         "Audio:       4\r\nAMode:       Mono\r\nBitrate: 320\r\n",
         {"--use-settings"},
         "2",
         "320000\n",
         ""},
        {"the flag against --mono",
         "",
         {"--quality", "320", "--mono"},
         "2",
         "320000\n",
         "varnalo-kesh: --mono ignored: 320 kbps is always stereo, so the files are stereo\n"},
        {"the slider's 64 over the settings file's 320",
         "Audio:       4\r\nAMode:       Mono\r\nBitrate: 320\r\n",
         {"--use-settings", "--quality", "64"},
         "1",
         "64000\n",
         ""},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(settings);
        if (!c.settings.empty()) WriteFile(settings, c.settings);
        const std::string dest = tmp / ("out" + std::to_string(++run) + "/");
        std::vector<std::string> args = {"--convert", "--format", "MP3", "--dest", dest};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(m + "a.wav");
        const Result r = Run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Probe(dest + "a.mp3")["channels"], c.channels);
        std::string bitrate;
        RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                    "stream=bit_rate", "-of", "default=nw=1:nk=1", "file:" + dest + "a.mp3"},
                   &bitrate);
        EXPECT_EQ(bitrate, c.bitrate);
        if (*c.notice)
            EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.notice);
        else
            EXPECT_EQ(r.err.find("ignored"), std::string::npos) << r.err;
    }
}

// Settings files with lines of any length and any bytes: --use-settings reads what it
// can, converts, and leaves the file as it was. A destination holding a NUL byte names
// no folder: it is refused before anything is written.
TEST_F(Faults, BadSettingsLinesOfAnyLengthAreReadAround) {
    const std::string m = tmp / "music/";
    Tone(m + "a.wav", 0.3);
    const std::string big(1 << 20, '7');
    const std::string saved = tmp / "saved/";
    const std::string dest = "Destination: " + saved + "\r\n";
    struct Case {
        const char* what;
        std::string text;
        const char* output;  // below the saved destination; none when the run is refused
    };
    const Case cases[] = {
        {"a megabyte of digits", "Codec:      " + big + "\r\nAudio: " + big + "\r\n" + dest,
         "a.mp3"},
        {"a megabyte line with no key", std::string(1 << 20, 'x') + "\r\n" + dest, "a.mp3"},
        {"a megabyte folder name", "Source: " + big + "\r\n" + dest, "a.mp3"},
        {"binary bytes", "Codec:  \0\xFF\x01 6\r\nAMode: \0\x80\r\n"s + dest, "a.mp3"},
        {"numbers past any int",
         "Codec: 99999999999999999999\r\nAudio: -99999999999999999999\r\n"
         "Jobs: 99999999999999999999999\r\n" +
             dest,
         "a.mp3"},
        {"the largest ints",
         "Codec: 2147483647\r\nAudio: -2147483648\r\nJobs: 2147483647\r\n" + dest, "a.mp3"},
        {"no line end at all", "Codec:      6\r\n" + dest + "Audio:       8", "a.ogg"},
        {"lone carriage returns", "Codec:      6\r" + dest.substr(0, dest.size() - 2) + "\r",
         "a.ogg"},
        {"a NUL byte in the destination", "Destination: " + saved + "\0zzz/\r\n"s, nullptr},
    };
    const std::string file = Home() + "/.config/VarnaloKesh.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(saved);
        WriteFile(file, c.text);
        const Result r = Run({"--convert", "--use-settings", m});
        if (c.output) {
            EXPECT_EQ(r.code, 0) << r.err.substr(0, 2000);
            EXPECT_EQ(ResultOf(r, m + "a.wav"), "ok");
            EXPECT_GT(Seconds(saved + c.output), 0.2) << c.output;
        } else {
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_EQ(r.err, "varnalo-kesh: cannot use \"" + saved +
                                 "\\x00zzz\" as the destination folder: Invalid argument\n");
            EXPECT_FALSE(fs::exists(saved));
        }
        EXPECT_EQ(ReadFile(file), c.text);
    }
}

}  // namespace
