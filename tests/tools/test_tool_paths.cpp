// The conversion tools and the files around them: an output that is the source
// under another spelling, names made of awkward bytes, an existing output, settings
// the encoder refuses, a missing engine or source, sources that are no regular files,
// and tags that try to pass as output lines.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <regex>

#include "output_checks.h"
#include "support/support.h"
#include "tool_fixture.h"

using namespace tooltest;

namespace {

// One shipped format of each tool kind.
const char* const kKinds[] = {"MP3", "LAME MP3 (mencoder)", "WMA"};

// `text` as a regular expression that matches only itself.
std::string Escape(const std::string& text) {
    // Puts a backslash before each character that has a meaning in a regular expression and copies
    // the others, so "a.mp3" becomes "a\.mp3". Paths and tool messages go through here before they
    // are joined to parts that really are patterns.
    std::string pattern;
    for (char ch : text) {
        if (std::string(R"(\^$.|?*+()[]{}/)").find(ch) != std::string::npos) pattern += '\\';
        pattern += ch;
    }
    return pattern;
}

// gtest builds a new fixture object for each test, so each test has a TempDir of its own and the
// plain names used below (source.wav, out.mp3) cannot clash between tests.
class ToolFiles : public ::testing::Test {
protected:
    // A short WAV in `path`.
    static void MakeWav(const std::string& path, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"-f", "lavfi", "-i",
                                         "sine=frequency=440:sample_rate=44100:duration=1"};
        // The extra options have to stand after the input and before the path: there ffmpeg
        // applies them to the output file, which is how a caller sets the WAV's tags.
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(path);
        Ffmpeg(args);
    }
    TempDir temp;
};

// Runs each tool once for every spelling of an output that is really its own source. A run must
// fail with a single line and leave both the source's bytes and the folder's listing as they were.
TEST_F(ToolFiles, OutputThatIsTheSourceIsRefusedAndTheSourceKeptByteForByte) {
    for (const char* kind : kKinds) {
        CodecDef codec = LoadCodec(kind);
        // A folder for each tool keeps the listings apart, also where two formats share an
        // extension. The "../" spelling further down needs the folder's own name to come back into
        // it.
        std::string folder = temp / codec.tool;
        std::string name = "song." + codec.ext;
        std::string source = folder + "/" + name;
        MakeDirs(folder);
        // Cuts the extension off the source's path and puts "wav" in its place: ".../song.mp3"
        // less its last 3 characters is ".../song.", which gives ".../song.wav".
        MakeWav(source.substr(0, source.size() - codec.ext.size()) + "wav");
        // The source is a real file of the output's format, as when the destination
        // folder is the music folder itself.
        Ffmpeg({"-i", folder + "/song.wav", "-c:a", codec.ext == "wma" ? "wmav2" : "libmp3lame",
                source});
        // The link's target is the bare name, which the system resolves from the folder the link
        // is in, not from the working folder.
        ASSERT_EQ(symlink(name.c_str(), (folder + "/link." + codec.ext).c_str()), 0);
        // A hard link is a second name of equal standing for the same file: no path resolution
        // leads from one name to the other, so only the file's identity (device and inode) gives
        // it away.
        ASSERT_EQ(link(source.c_str(), (folder + "/hard." + codec.ext).c_str()), 0);
        const std::string before = ReadFile(source);
        // Taken after both links are made, so the comparison after each run also notices a link
        // that was replaced or removed, or a temporary file left behind.
        const std::vector<std::string> listing = ListDir(folder);

        struct Spelling {
            const char* what;
            std::string output;
            std::string cwd;
        };
        // The source is given by its full path throughout; only the output's spelling changes. The
        // "./" row names the source only when the tool runs inside the folder, so it alone sets a
        // working folder.
        const Spelling spellings[] = {
            {"the same text", source, ""},
            {"relative with ./", "./" + name, folder},
            {"a symbolic link", folder + "/link." + codec.ext, ""},
            {"a hard link", folder + "/hard." + codec.ext, ""},
            {"with /./", folder + "/./" + name, ""},
            {"with //", folder + "//" + name, ""},
            {"through ../", folder + "/../" + codec.tool + "/" + name, ""},
        };
        for (const Spelling& s : spellings) {
            SCOPED_TRACE(std::string(kind) + ", output spelled " + s.what + ": " + s.output);
            ToolProcess::Options options;
            options.cwd = s.cwd;
            ToolProcess tool(JobCommand(codec, 8, false, source, s.output), options);
            EXPECT_NE(tool.Wait(10s), 0);
            EXPECT_NE(tool.Output().find("refusing to write over the source"), std::string::npos)
                << tool.Output();
            EXPECT_EQ(tool.Lines().size(), 1u) << "one clear line:\n" << tool.Output();
            // Compared inside EXPECT_TRUE, so that a failure prints the short message and not two
            // whole audio files.
            EXPECT_TRUE(ReadFile(source) == before) << "the source changed";
            EXPECT_EQ(ListDir(folder), listing);
        }
    }
}

// Passes source and output names that could be taken for an option, a quoted word or a protocol,
// then probes the result to see that the job ran with its own settings.
TEST_F(ToolFiles, NamesWithAwkwardBytesPassThroughUntouched) {
    // A leading dash, blanks, both quotes, a protocol-like prefix, bytes that are no
    // UTF-8; given relative to the working folder, as a file name can arrive.
    const std::string source = "-in 'single' \"double\" pipe:1 \xe9\xff.wav";
    // With the folder in front, the name no longer begins with a dash, so making the file does not
    // depend on the handling under test. The tools below get the bare name.
    MakeWav(temp / source);
    for (const char* kind : kKinds) {
        CodecDef codec = LoadCodec(kind);
        std::string output = "-out \"" + codec.tool + "\" file: \xfe." + codec.ext;
        SCOPED_TRACE(std::string(kind) + ": " + output);
        ToolProcess::Options options;
        // Both names are relative, so this working folder is what makes them point into the
        // temporary folder.
        options.cwd = temp.Path();
        ToolProcess tool(JobCommand(codec, 4, true, source, output), options);
        ASSERT_EQ(tool.Wait(60s), 0) << tool.Output();
        MediaInfo info = ProbeMedia(temp / output);
        ASSERT_TRUE(info.ok) << info.error;
        // The job asks for mono, so one channel shows that the options around the odd names were
        // still read as options.
        EXPECT_EQ(info.channels, 1);
        EXPECT_NEAR(info.duration, 1.0, 0.1);
        // This tool reports percentages and no length line, so there is no first line to read a
        // duration from.
        if (codec.tool != "wencoder") {
            EXPECT_NEAR(DurationOf(tool.Lines().at(0)), 1.0, 0.01);
        }
    }
}

// The successful half of the rule for existing outputs: the new file takes the old one's place.
// The next test covers the half where the job fails.
TEST_F(ToolFiles, AnExistingOutputIsReplacedOnlyByACompleteFile) {
    const std::string old = "an older file of the same name";
    std::string source = temp / "source.wav";
    MakeWav(source);
    for (const char* kind : kKinds) {
        CodecDef codec = LoadCodec(kind);
        SCOPED_TRACE(kind);
        std::string folder = temp / codec.tool;
        std::string output = folder + "/out." + codec.ext;
        WriteFile(output, old);
        ToolProcess tool(JobCommand(codec, 8, false, source, output));
        ASSERT_EQ(tool.Wait(60s), 0) << tool.Output();
        // The old content is plain text, so a probe that finds one second of audio proves it was
        // replaced.
        MediaInfo info = ProbeMedia(output);
        EXPECT_TRUE(info.ok) << info.error;
        EXPECT_NEAR(info.duration, 1.0, 0.1);
        // The output must be the only entry: a temporary file that was not renamed or removed
        // would show up here.
        EXPECT_EQ(ListDir(folder), std::vector<std::string>{"out." + codec.ext});
    }
}

// Lets every engine fail on its settings, first with an older file at the output's path and then
// with none. The older file must survive unchanged, and in neither round may anything new stay in
// the folder.
TEST_F(ToolFiles, ARefusedSettingLeavesTheOutputAsItWas) {
    const std::string old = "an older file of the same name";
    std::string source = temp / "source.wav";
    MakeWav(source);
    // Settings each engine refuses: vorbis stereo below its minimum at 44.1 kHz, an
    // unknown mencoder audio codec, a profile the script does not know.
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::string output;
    };
    std::string ogg = temp / "out.ogg", mp3 = temp / "out.mp3", wma = temp / "out.wma";
    // The command lines are written out here, since JobCommand builds them from a format's
    // definition and these settings are meant to be refused.
    const Case cases[] = {
        {"ffmpeg",
         {ToolPath("dffmpeg.exe"), "-i", source, "-c:a", "libvorbis", "-b:a", "32k", "-ac", "2",
          "-ar", "44100", ogg},
         ogg},
        {"mencoder", {ToolPath("dmencoder.exe"), source, "-oac", "nosuchcodec", "-o", mp3}, mp3},
        {"wencoder",
         {ToolPath("dcscript.exe"), ToolPath("wmcmd.vbs"), "-input", source, "-profile", "999_44_2",
          "-mode", "0", "-output", wma},
         wma},
    };
    // The order of the rounds doesn't matter, because each case removes its output at the end and
    // so begins without one unless it writes the old file itself.
    for (bool existing : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (existing ? " over an existing file" : ""));
            if (existing) WriteFile(c.output, old);
            ToolProcess tool(c.argv);
            EXPECT_NE(tool.Wait(30s), 0);
            std::vector<std::string> expected = {"source.wav"};
            if (existing) {
                EXPECT_EQ(ReadFile(c.output), old);
                // Strips the temporary folder and the slash after it, leaving the bare name that
                // ListDir is compared with: "<folder>/out.ogg" gives "out.ogg".
                expected.push_back(c.output.substr(temp.Path().size() + 1));
            } else {
                EXPECT_FALSE(Exists(c.output)) << "the engine's empty file is left behind";
            }
            // "out.ogg" was appended behind "source.wav" but sorts before it, and vectors compare
            // element by element.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(ListDir(temp.Path()), expected) << "temporary files are left";
            // Without this, the older file of one case would turn up as an unexpected entry in the
            // listing of the next. Where the output does not exist the call fails without effect.
            unlink(c.output.c_str());
        }
    }
}

TEST_F(ToolFiles, MissingEngineOrSourceGivesOneClearLine) {
    std::string source = temp / "source.wav";
    MakeWav(source);
    std::string garbage = temp / "garbage.mp3";
    WriteFile(garbage, "this is no audio file\n");
    // An empty file is told apart from one with unknown content: it is reported as a source that
    // cannot be read, while the text file above is reported as not audio.
    const std::string nothing = temp / "empty.flac";
    WriteFile(nothing, "");
    std::string empty = temp / "no-engines";
    MakeDirs(empty);
    struct Case {
        const char* what;
        std::string kind;  // a format name, or "player"
        std::string source;
        bool noEngines;
        std::string message;
    };
    const Case cases[] = {
        {"no ffmpeg", "MP3", source, true, "cannot find ffmpeg"},
        {"no mencoder", "LAME MP3 (mencoder)", source, true, "cannot find mencoder"},
        {"no ffmpeg for WMA", "WMA", source, true, "cannot find ffmpeg"},
        {"no mplayer", "player", source, true, "cannot find mplayer"},
        {"missing source", "MP3", temp / "nothing.wav", false, "cannot read the source file"},
        {"missing source", "LAME MP3 (mencoder)", temp / "nothing.wav", false,
         "cannot read the source file"},
        {"missing source", "WMA", temp / "nothing.wav", false, "cannot read the source file"},
        {"not audio", "MP3", garbage, false, "dffmpeg.exe: not audio: "},
        {"not audio", "LAME MP3 (mencoder)", garbage, false, "dmencoder.exe: not audio: "},
        {"not audio", "WMA", garbage, false, "dcscript.exe: not audio: "},
        {"an empty file", "MP3", nothing, false,
         "cannot read the source file " + nothing + ": the file is empty"},
        {"an empty file", "LAME MP3 (mencoder)", nothing, false, ": the file is empty"},
        {"an empty file", "FLAC", nothing, false, ": the file is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + std::string(" with ") + c.kind);
        std::string output = temp / "out.any";
        // The player takes only a source, so its command is put together here. The output path
        // then serves just for the check that nothing was written.
        std::vector<std::string> argv =
            c.kind == "player"
                ? std::vector<std::string>{ToolPath("dmplayer.exe"), "-identify", "-v", c.source}
                : JobCommand(LoadCodec(c.kind), 4, true, c.source, output);
        ToolProcess::Options options;
        if (c.noEngines) options.env["PATH"] = empty;
        ToolProcess tool(argv, options);
        EXPECT_NE(tool.Wait(10s), 0);
        // This has to be an ASSERT: the next check indexes the first line, which must not happen
        // when the tool printed nothing.
        ASSERT_EQ(tool.Lines().size(), 1u) << tool.Output();
        EXPECT_NE(tool.Lines()[0].find(c.message), std::string::npos) << tool.Output();
        EXPECT_FALSE(Exists(output));
    }
}

// Gives every tool, the player included, sources that are pipes, sockets or devices, directly and
// through links. Each must be refused by its type, while a link to a real WAV must still work.
TEST_F(ToolFiles, OnlyRegularFilesAreReadAsSources) {
    // A pipe, a socket or a device with a music name would leave an engine waiting for
    // data for ever; a link to a regular file is as good as the file.
    std::string wav = temp / "song.wav";
    MakeWav(wav);
    std::string fifo = temp / "pipe.mp3", socketFile = temp / "socket.wav";
    // Nobody ever opens this pipe for writing, so a plain open for reading would block and show as
    // a run that outlasts the guard.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The size must be strictly smaller than the array: strcpy also writes the terminating zero,
    // and sun_path is a short fixed array that a long temporary path could overflow.
    ASSERT_LT(socketFile.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketFile.c_str());
    // Binding is what creates the socket's file. Closing the descriptor afterwards does not remove
    // it, so the name stays as a source for the cases below.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(sock);
    ASSERT_EQ(symlink(fifo.c_str(), (temp / "link to pipe.flac").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (temp / "zero.ogg").c_str()), 0);
    ASSERT_EQ(symlink(wav.c_str(), (temp / "link to song.wav").c_str()), 0);

    struct Source {
        const char* what;
        std::string path;
        bool regular;
    };
    const Source sources[] = {
        {"a named pipe", fifo, false},
        {"a socket", socketFile, false},
        {"a character device", "/dev/zero", false},
        {"a link to a named pipe", temp / "link to pipe.flac", false},
        {"a link to a device", temp / "zero.ogg", false},
        {"a link to a regular file", temp / "link to song.wav", true},
    };
    struct Kind {
        std::string format;   // a format name, or "player"
        std::string refusal;  // the line before the path
    };
    const Kind kinds[] = {
        {"MP3", "dffmpeg.exe: cannot read the source file "},
        {"LAME MP3 (mencoder)", "dmencoder.exe: cannot read the source file "},
        {"WMA", "dcscript.exe: cannot read the source file "},
        {"player", "dmplayer.exe: cannot read "},
    };
    ToolProcess::Options options;
    options.env["HOME"] = temp.Path();  // mplayer writes a config folder there
    for (const Source& s : sources) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(k.format + " from " + s.what);
            bool player = k.format == "player";
            // The player has no format, so its codec stays empty and the output's name is just
            // "out.", a file that must not appear.
            CodecDef codec = player ? CodecDef{} : LoadCodec(k.format);
            std::string output = temp / ("out." + codec.ext);
            std::vector<std::string> argv =
                player
                    ? std::vector<std::string>{ToolPath("dmplayer.exe"), "-identify", "-v", s.path}
                    : JobCommand(codec, 4, true, s.path, output);
            // A source that is no regular file (a pipe, a device) never ends once it
            // is read: an exit within the guard is a refusal before reading.
            ToolProcess tool(argv, options);
            int code = tool.Wait(10s);
            if (s.regular) {
                EXPECT_EQ(code, 0) << tool.Output();
                // A conversion must have written its file; the player must not have written any.
                EXPECT_EQ(Exists(output), !player);
            } else {
                EXPECT_EQ(code, 1) << tool.Output();
                // Comparing the whole list asks for exactly one line, and for the path as it was
                // given: a link is reported by its own name, not by its target's.
                EXPECT_EQ(tool.Lines(),
                          std::vector<std::string>{k.refusal + s.path + ": not a regular file"});
                EXPECT_FALSE(Exists(output));
            }
            // Formats may share an extension, so an output left here could pass for the next
            // tool's.
            unlink(output.c_str());
        }
    }
}

// Feeds each tool noise, a truncated file and a file with broken frames, and matches the whole
// last line: the tool's name, the source's path and the reason.
TEST_F(ToolFiles, ADamagedSourceEndsWithTheEnginesReasonAsTheLastLine) {
    // The program keeps a failed job's last line as the reason it shows.
    std::mt19937 random(7);
    // The generator has a fixed seed, so the noise and the damage are the same on every run and a
    // failure can be repeated.
    auto noise = [&](size_t size) {
        std::string bytes(size, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random() & 255);
        return bytes;
    };
    std::string wav = temp / "song.wav";
    Ffmpeg(
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=20", "-ac", "2", wav});
    std::string m4a = temp / "cut short.m4a", flac = temp / "damaged.flac";
    Ffmpeg({"-i", wav, "-c:a", "aac", m4a});
    WriteFile(m4a, ReadFile(m4a).substr(0, 60000));  // the index at the end is gone
    Ffmpeg({"-i", wav, "-c:a", "flac", flac});
    std::string frames = ReadFile(flac);
    // Overwrites single bytes at 2000, 2997, 3994 and so on. The start stays whole, so the file is
    // still recognised as FLAC, while the frames hit fail their checksums.
    for (size_t at = 2000; at < frames.size(); at += 997) frames[at] = noise(1)[0];
    WriteFile(flac, frames);
    std::string garbage = temp / "noise.mp3";
    WriteFile(garbage, noise(20000));
    // What ffprobe says of the noise, after the file's name.
    std::string probed;
    RunProgram({"ffprobe", "-v", "error", "file:" + garbage}, &probed);
    // Skips "file:" (5 characters), the path, and ": " (2 characters), which is where the 7 comes
    // from; what is left is the reason alone.
    std::string noiseReason =
        probed.substr(probed.rfind("file:" + garbage + ": ") + garbage.size() + 7);
    while (!noiseReason.empty() && noiseReason.back() == '\n') noiseReason.pop_back();
    ASSERT_FALSE(noiseReason.empty()) << probed;

    // The reason, as a pattern. ffmpeg gives up on a source whose frames mostly fail;
    // mencoder goes on with what it can decode, so its tool names the decoder's
    // complaint and how much could be decoded.
    const std::string invalid = "Invalid data found when processing input";
    // Matches for example " (only 3.2 s of 20.0 s could be decoded)". The decoded part may vary;
    // the total is the 20 seconds the WAV was made with.
    const std::string lost = R"( \(only \d+\.\d s of 20\.0 s could be decoded\))";
    struct Case {
        const char* what;
        std::string source;
        std::string ffmpegReason, mencoderReason;
        bool notAudio = false;  // no audio at all: said so, not as a damaged file
    };
    const Case cases[] = {
        {"noise named .mp3", garbage, Escape(noiseReason), Escape(noiseReason), true},
        {"an M4A cut short", m4a, invalid, invalid},
        {"a FLAC with damaged frames", flac, invalid, ".+" + lost},
    };
    // Goes by the same index as kKinds, so the two lists must keep the same order.
    const std::string tools[] = {"dffmpeg.exe", "dmencoder.exe", "dcscript.exe"};
    for (const Case& c : cases) {
        for (size_t k = 0; k < std::size(kKinds); ++k) {
            CodecDef codec = LoadCodec(kKinds[k]);
            SCOPED_TRACE(std::string(kKinds[k]) + " from " + c.what);
            std::string output = temp / ("out." + codec.ext);
            ToolProcess tool(JobCommand(codec, 8, false, c.source, output));
            const int code = tool.Wait(60s);
            EXPECT_NE(code, 0);
            EXPECT_FALSE(Exists(output));
            std::vector<std::string> lines = tool.Lines();
            ASSERT_FALSE(lines.empty());
            // Path and fixed words are escaped so that the dots in them match only dots, while the
            // reason is joined on as a pattern. The WMA tool shares ffmpeg's reason; only mencoder
            // has its own.
            std::regex last(Escape(tools[k] + ": cannot read audio from " + c.source + ": ") +
                            (codec.tool == "mencoder" ? c.mencoderReason : c.ffmpegReason));
            if (c.notAudio) {
                EXPECT_EQ(lines.back(),
                          tools[k] + ": not audio: ffmpeg knows no audio or media format in it");
                // A source without any audio has an exit code of its own; for the damaged ones any
                // code but 0 will do.
                EXPECT_EQ(code, 3);
            } else {
                EXPECT_TRUE(std::regex_match(lines.back(), last)) << tool.Output();
            }
            unlink(output.c_str());
        }
    }
}

// Hides copies of the tools' own output lines in the tags of the sources. If one were printed as
// it is, the program's parser could take it for a real length or real progress.
TEST_F(ToolFiles, TagTextNeverReachesTheOutputAsALine) {
    // After a harmless first line come a length line, a progress line in time, one in percent and
    // one in the style of mplayer's -identify. The false length, 9:09:09, is far from the real
    // second.
    const std::string forged =
        "Title\nDuration: 09:09:09.00, start: 0.000000\nsize= 1kB time=99999.00\n"
        "Encoded: 1 KB (99.9%) Elapsed: 1 s\nID_LENGTH=999.00";
    std::string wav = temp / "tagged.wav", mp3 = temp / "tagged.mp3";
    MakeWav(wav, {"-metadata", "title=" + forged, "-metadata", "comment=" + forged});
    Ffmpeg({"-i", wav, "-c:a", "libmp3lame", "-metadata", "title=" + forged, "-metadata",
            "artist=" + forged, mp3});
    // The tags are read from two containers, as a WAV and an MP3 store them in different ways.
    for (const std::string& source : {wav, mp3}) {
        for (const char* kind : kKinds) {
            CodecDef codec = LoadCodec(kind);
            SCOPED_TRACE(std::string(kind) + " from " + source);
            std::string output = temp / ("out." + codec.ext);
            ToolProcess tool(JobCommand(codec, 8, false, source, output));
            ASSERT_EQ(tool.Wait(60s), 0) << tool.Output();
            // Every line has one of the tool's own shapes; the length is the real one.
            if (codec.tool == "wencoder")
                ExpectPercentShapes(tool.Lines());
            else
                ExpectTimeShapes(tool.Lines(), ProbeMedia(source).duration);
            unlink(output.c_str());
        }
    }
}

}  // namespace
