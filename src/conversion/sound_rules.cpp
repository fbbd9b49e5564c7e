/*
 * Works out what a format can keep, when a source is reduced, and which loudness figures and tool
 * switches follow from that. Before a job runs, FactsOf, CapFor, SoundSwitches and CoverSwitch
 * turn formats and options into decisions. After measuring, the gain functions turn a loudness
 * into tag values. Once a batch is done, AlbumsOf groups its outputs and AlbumGainCommand builds
 * the command line for such a group. The functions share no state beyond the constant table of
 * file kinds.
 */
#include "conversion/sound_rules.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "conversion/batch_rules.h"
#include "conversion/copy_rules.h"
#include "platform/posix/command_line.h"
#include "platform/posix/strutil.h"

namespace vk {

// Wraps the bare template in a definition so that IsLosslessFormat can judge it. The tool is fixed
// to ffmpeg here, so a caller's own tool plays no part in the answer.
bool IsLosslessCodec(const std::string& code) {
    CodecDefinition definition;
    definition.tool = "ffmpeg";
    definition.code = code;
    return IsLosslessFormat(definition);
}

namespace {
// What the tags of a kind of file hold, by the output's extension. A picture goes in
// as a stream of the file where the route maps the source's pictures along, or, in an
// Ogg file (whose muxer takes no picture stream), as a comment the tool writes.
struct FileKind {
    // Lower case and without a dot, because FactsOf compares it with the lowered extension.
    const char* ext;
    bool gains;
    bool pictures;
    bool pictureAsComment;
};
constexpr FileKind kFileKinds[] = {
    {"mp3", true, true, false},  {"flac", true, true, false}, {"m4a", true, true, false},
    {"aiff", true, true, false}, {"aif", true, true, false},  {"ogg", true, true, true},
    {"opus", true, true, true},  {"wv", true, false, false},
    // WAV's RIFF INFO, ASF, bare MP2 frames and AC3 hold no gain, nor any picture.
};
}  // namespace

// An extension that is not in the table leaves both `replayGain` and `cover` false; `lossless`
// depends on the template alone.
FormatFacts FactsOf(const CodecDefinition& format) {
    FormatFacts facts;
    facts.lossless = IsLosslessCodec(format.code);
    const std::string ext = Lower(format.ext), tool = Lower(format.tool);
    for (const FileKind& kind : kFileKinds) {
        if (ext != kind.ext) continue;
        // Only the ffmpeg tool measures the file it wrote.
        facts.replayGain = kind.gains && tool == "ffmpeg";
        // A picture kept as a comment needs no mapped stream, so here the tool alone decides and
        // the template is not searched.
        if (kind.pictureAsComment)
            facts.cover = tool == "ffmpeg";
        else
            // The mencoder tool maps the source's pictures itself.
            facts.cover =
                kind.pictures &&
                ((tool == "ffmpeg" && Contains(format.code, "-map 0:v?")) || tool == "mencoder");
    }
    return facts;
}

CapDecision CapFor(int sourceRate, int sourceBits, int maxRate, int maxBits) {
    CapDecision d;
    // With a cap of 48000, a source of 96000 goes to 48000 and one of 176400 to 44100. With a cap
    // of 32000, 88200 goes to 32000, since 44100 would exceed the cap.
    if (maxRate > 0 && sourceRate > maxRate) {
        // 88.2 kHz halves to 44.1 kHz, a simpler ratio than 48 kHz and no less faithful.
        d.rate = sourceRate % 44100 == 0 && maxRate >= 44100 ? 44100 : maxRate;
    }
    if (maxBits > 0 && sourceBits > maxBits) d.bits = maxBits;
    return d;
}

// Each switch brings its own leading blank, so the result can be appended to a command as it is.
// ReplayGain stands outside the lossless test and applies to lossy formats too.
std::string SoundSwitches(const BatchOptions& options, const std::string& code) {
    std::string switches;
    if (IsLosslessCodec(code)) {
        if (options.maxRate > 0) switches += " --max-rate " + std::to_string(options.maxRate);
        if (options.maxBits > 0) switches += " --max-bits " + std::to_string(options.maxBits);
    }
    if (options.replayGain == ReplayGainMode::Track) switches += " --replaygain track";
    if (options.replayGain == ReplayGainMode::Album) switches += " --replaygain album";
    return switches;
}

std::string CoverSwitch(const BatchOptions& options, const std::string& tool,
                        const std::string& code) {
    if (options.coverMax <= 0) return "";
    const std::string t = Lower(tool);
    const bool keeps =
        t == "mencoder" ||
        (t == "ffmpeg" && (Contains(code, "0:v?") || Contains(code, "libvorbis") ||
                           Contains(code, "libopus") || Contains(code, "-c:a flac")));
    return keeps ? " --cover-max " + std::to_string(options.coverMax) : "";
}

// A track at -10.48 LUFS gets -7.52 dB; one quieter than -18 LUFS gets a positive gain.
double ReplayGainDb(double lufs) { return -18.0 - lufs; }

std::string GainText(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f dB", db);
    return text;
}

std::string PeakText(double peak) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", peak);
    return text;
}

// Needs a finite `lufs`, which HasLoudness tests: lround has no defined result for others. At
// -10.5 LUFS the gain is -12.5 dB, stored as -3200.
int R128Gain(double lufs) {
    const long q = std::lround((-23.0 - lufs) * 256.0);
    return static_cast<int>(q < -32768 ? -32768 : q > 32767 ? 32767 : q);
}

// A loudness of exactly -70 LUFS still counts as silence.
bool HasLoudness(double lufs) { return std::isfinite(lufs) && lufs > -70.0; }

std::vector<Album> AlbumsOf(const std::vector<AlbumTrack>& converted,
                            const std::vector<AlbumTrack>& there) {
    std::vector<Album> albums;
    // Maps an output folder and album tag to a position in `albums`; positions stay valid while
    // that vector grows, where pointers would not.
    std::map<std::pair<std::string, std::string>, size_t> index;
    std::set<std::string> listed;
    for (const AlbumTrack& t : converted) {
        // The album test comes first, so a file without an album is not entered in `listed`. The
        // insert fails for an output seen before, which keeps it from being measured twice.
        if (t.album.empty() || !listed.insert(t.output).second) continue;
        const auto key = std::make_pair(ExtractFilePath(t.output), t.album);
        // The current size is the position a new album will take. If the key exists, emplace
        // changes nothing and `at` leads to the earlier position.
        const auto [at, added] = index.emplace(key, albums.size());
        if (added) albums.emplace_back();
        albums[at->second].outputs.push_back(t.output);
        albums[at->second].jobs.push_back(t.job);
    }
    for (const AlbumTrack& t : there) {
        const auto at = index.find(std::make_pair(ExtractFilePath(t.output), t.album));
        // A file already taken from `converted` is skipped here, so it is not listed again as one
        // that was there before.
        if (at == index.end() || !listed.insert(t.output).second) continue;
        albums[at->second].outputs.push_back(t.output);
    }
    return albums;
}

// `appfolder` must end in '/', since the tool's path is appended directly. Quoting keeps a path
// with blanks one argument.
std::string AlbumGainCommand(const std::string& appfolder,
                             const std::vector<std::string>& outputs) {
    std::string line = QuoteArgument(appfolder + "tools/dffmpeg.exe") + " --album-gain";
    for (const std::string& output : outputs) line += " " + QuoteArgument(output);
    return line;
}

std::string AlbumStepHint(const BatchCounts& counts, int album, int albums) {
    return BatchHint(counts, std::nullopt) + ", album gain " + IntToStr(album) + " of " +
           IntToStr(albums);
}

std::string AlbumStepFailure(const std::string& reason) { return "album gain failed: " + reason; }

}  // namespace vk
