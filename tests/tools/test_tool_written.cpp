// A conversion counts as done only when the file holds all of it: a disk that fills at
// the very end (ffmpeg still ends with status 0 after "Error writing trailer", mencoder
// says nothing at all) and a source that ends before its declared length both fail,
// with the reason as the last line and nothing left in the output folder.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <regex>

#include "support/locale_and_names.h"
#include "support/support.h"
#include "tool_fixture.h"

using namespace tooltest;

namespace {

constexpr long long kPage = 4096;

long long Pages(long long bytes) { return (bytes + kPage - 1) / kPage; }

std::string ToolName(const CodecDef& codec) {
    return codec.tool == "mencoder"   ? "dmencoder.exe"
           : codec.tool == "wencoder" ? "dcscript.exe"
                                      : "dffmpeg.exe";
}

// A small tmpfs, unmounted when the test ends, however it ends.
class SmallDisk {
public:
    // False with the reason when this machine does not let the test mount one.
    bool Mount(const std::string& path, long long bytes, std::string* why) {
        MakeDirs(path);
        std::string options = "size=" + std::to_string(Pages(bytes) * kPage);
        if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            *why = "cannot mount a tmpfs here: " + std::string(strerror(errno));
            return false;
        }
        path_ = path;
        return true;
    }
    // The free space, in pages.
    long long FreePages() const {
        struct statvfs st;
        if (statvfs(path_.c_str(), &st) != 0) return -1;
        return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize) / kPage;
    }
    ~SmallDisk() {
        if (!path_.empty()) umount2(path_.c_str(), MNT_DETACH);
    }

private:
    std::string path_;
};

struct FullDiskCase {
    const char* how;  // how the tool writes its temporary file
    bool named;       // a hidden named file in place of an unnamed one
};

const FullDiskCase kWays[] = {{"unnamed", false}, {"hidden", true}};

using FullDiskParam = std::tuple<std::string, int>;  // format, index into kWays

class ToolFullDisk : public ::testing::TestWithParam<FullDiskParam> {};

TEST_P(ToolFullDisk, ALastWriteThatFailsLeavesNothingAndSaysWhy) {
    const std::string format = std::get<0>(GetParam());
    const FullDiskCase& way = kWays[std::get<1>(GetParam())];
    CodecDef codec = LoadCodec(format);
    TempDir temp;
    std::string source = temp / "song.wav";
    Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=8", "-ac", "2",
            source});
    ToolProcess::Options options;
    if (way.named) options.env["VKTOOLS_NO_TMPFILE"] = "1";

    // The whole output's size, from a run with room enough.
    std::string roomy = temp / ("whole." + codec.ext);
    {
        ToolProcess tool(JobCommand(codec, 4, true, source, roomy), options);
        ASSERT_EQ(tool.Wait(60s), 0) << tool.Output();
    }
    long long size = static_cast<long long>(ReadFile(roomy).size());
    ASSERT_GT(size, 0);

    // The mencoder kind writes twice into the output folder: the encoded frames, then
    // a tagged copy beside them. Each of its writes gets a disk that lacks one page
    // for it; the other kinds write once.
    std::vector<long long> spares = {Pages(size) - 1};
    if (codec.tool == "mencoder") spares.push_back(2 * Pages(size) - 1);
    for (long long spare : spares) {
        SCOPED_TRACE(format + ", " + way.how + " temporary file, " + std::to_string(spare) +
                     " pages free for " + std::to_string(size) + " bytes");
        SmallDisk disk;
        std::string folder = temp / ("disk" + std::to_string(spare));
        std::string why;
        if (!disk.Mount(folder, 2 * size + 256 * 1024, &why)) GTEST_SKIP() << why;
        long long filler = disk.FreePages() - spare;
        ASSERT_GT(filler, 0);
        WriteFile(folder + "/filler", std::string(static_cast<size_t>(filler * kPage), '\0'));
        ASSERT_EQ(disk.FreePages(), spare);

        std::string output = folder + "/song." + codec.ext;
        ToolProcess tool(JobCommand(codec, 4, true, source, output), options);
        EXPECT_NE(tool.Wait(60s), 0) << tool.Output();
        std::vector<std::string> lines = tool.Lines();
        ASSERT_FALSE(lines.empty());
        std::regex reason(ToolName(codec) + R"(: cannot write the output: .+; no output written)");
        EXPECT_TRUE(std::regex_match(lines.back(), reason)) << tool.Output();
        EXPECT_EQ(ListDir(folder), std::vector<std::string>{"filler"})
            << "no output and no temporary file are left";
    }
}

std::string FullDiskName(const ::testing::TestParamInfo<FullDiskParam>& info) {
    return RowName(std::get<0>(info.param) + "_" + kWays[std::get<1>(info.param)].how);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ToolFullDisk,
                         ::testing::Combine(::testing::ValuesIn(ShippedFormatNames()),
                                            ::testing::Range(0, 2)),
                         FullDiskName);

// Sources whose header declares 30 s of which only the first 2.5 s are there.
struct CutSource {
    const char* what;
    const char* name;
    std::vector<std::string> encode;  // ffmpeg options that make it from the WAV
    // The reason of the mencoder kind, which reads on past the cut with complaints and
    // names them, as for any source it could decode less than a third of; empty: the
    // source ended early, as for the other kinds.
    const char* mencoderReason;
};

const CutSource kCutSources[] = {
    {"WAV", "cut.wav", {"-c:a", "pcm_s16le"}, ""},
    {"FLAC cut inside a frame",
     "cut.flac",
     {"-c:a", "flac"},
     R"(cannot read audio from .+: .+ \(only \d+\.\d s of 30\.0 s could be decoded\))"},
};

using CutParam = std::tuple<int, std::string>;  // index into kCutSources, format

class ToolCutSource : public ::testing::TestWithParam<CutParam> {};

TEST_P(ToolCutSource, FailsAsASourceThatEndedEarly) {
    const CutSource& cut = kCutSources[std::get<0>(GetParam())];
    CodecDef codec = LoadCodec(std::get<1>(GetParam()));
    TempDir temp;
    std::string whole = temp / (std::string("whole.") + cut.name), source = temp / cut.name;
    Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=30", "-ac", "2",
            "-c:a", "pcm_s16le", temp / "song.wav"});
    std::vector<std::string> args = {"-i", temp / "song.wav"};
    args.insert(args.end(), cut.encode.begin(), cut.encode.end());
    args.push_back(whole);
    Ffmpeg(args);
    std::string bytes = ReadFile(whole);
    WriteFile(source, bytes.substr(0, bytes.size() / 12));

    std::string folder = temp / "out";
    MakeDirs(folder);
    std::string output = folder + "/song." + codec.ext;
    ToolProcess tool(JobCommand(codec, 8, false, source, output));
    EXPECT_NE(tool.Wait(60s), 0) << tool.Output();
    std::vector<std::string> lines = tool.Lines();
    ASSERT_FALSE(lines.empty());
    std::string reason =
        codec.tool == "mencoder" && *cut.mencoderReason
            ? cut.mencoderReason
            : R"(the source ended early \(\d\.\d s of 30\.0 s\); no output written)";
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(ToolName(codec) + ": " + reason)))
        << tool.Output();
    EXPECT_TRUE(ListDir(folder).empty()) << "no output is left";

    // The same source whole converts.
    ToolProcess again(JobCommand(codec, 8, false, whole, output));
    EXPECT_EQ(again.Wait(60s), 0) << again.Output();
    EXPECT_TRUE(Exists(output));
}

std::string CutName(const ::testing::TestParamInfo<CutParam>& info) {
    return RowName(std::string(kCutSources[std::get<0>(info.param)].what) + "_to_" +
                   std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EachToolKind, ToolCutSource,
                         ::testing::Combine(::testing::Range(0, 2),
                                            ::testing::Values("MP3", "LAME MP3 (mencoder)", "WMA")),
                         CutName);

// WAVs whose header gives no usable size: their writer could not go back to fill it in.
// They hold all of their audio and convert whole.
struct UnsizedWav {
    const char* what;
    uint32_t dataSize;  // what the header says of the audio's bytes
};

const UnsizedWav kUnsizedWavs[] = {
    {"written to a pipe", 0xffffffffu},
    {"with sizes of 2 GiB as a recorder writes them to a pipe", 0x7fffffffu},
};

uint32_t DataSizeOf(const std::string& wav) {
    size_t at = wav.find("data");
    if (at == std::string::npos || at + 8 > wav.size()) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(wav.data() + at + 4);
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

using UnsizedParam = std::tuple<int, std::string>;  // index into kUnsizedWavs, format

class ToolUnsizedWav : public ::testing::TestWithParam<UnsizedParam> {};

TEST_P(ToolUnsizedWav, ConvertsWhole) {
    const UnsizedWav& kind = kUnsizedWavs[std::get<0>(GetParam())];
    CodecDef codec = LoadCodec(std::get<1>(GetParam()));
    TempDir temp;
    std::string source = temp / "song.wav";
    Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=5", "-ac", "2",
            "-c:a", "pcm_s16le", "-seekable", "0", source});
    std::string bytes = ReadFile(source);
    ASSERT_EQ(DataSizeOf(bytes), 0xffffffffu) << "ffmpeg left the sizes unknown";
    size_t data = bytes.find("data") + 4;
    for (size_t at : {size_t{4}, data})
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(kind.dataSize >> (8 * i));
    WriteFile(source, bytes);
    ASSERT_EQ(DataSizeOf(ReadFile(source)), kind.dataSize);

    std::string output = temp / ("song." + codec.ext);
    ToolProcess tool(JobCommand(codec, 8, false, source, output));
    ASSERT_EQ(tool.Wait(60s), 0) << tool.Output();
    MediaInfo out = ProbeMedia(output);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_NEAR(out.duration, 5.0, 0.2);
}

std::string UnsizedName(const ::testing::TestParamInfo<UnsizedParam>& info) {
    return RowName(std::string(kUnsizedWavs[std::get<0>(info.param)].what) + "_to_" +
                   std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EachToolKind, ToolUnsizedWav,
                         ::testing::Combine(::testing::Range(0, 2),
                                            ::testing::Values("MP3", "LAME MP3 (mencoder)", "WMA")),
                         UnsizedName);

}  // namespace
