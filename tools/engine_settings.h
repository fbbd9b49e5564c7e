// The settings of a job's ffmpeg options, read by value as ffmpeg reads them: the codec
// by its name, the bitrate as ffmpeg's expression evaluator computes it ("128k",
// "1000*(st(0,32)+13*eq(ld(0),32))"), numbers with their SI prefixes, the audio filters
// by name and option. The in-process engine takes a job by these values, whatever the
// spacing or order of the definition that made them; an option this reader does not
// know leaves the job to ffmpeg.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vktools {

// A value as ffmpeg reads a numeric codec option (-b:a): an expression of its evaluator
// (numbers with SI prefixes, "dB", "B"; + - * / ^ and parentheses; st, ld, eq, gt, gte,
// lt, lte, min, max, abs, if, ifnot, not, floor, ceil, round, trunc; PI, E, PHI), blanks
// anywhere. Nothing for what ffmpeg refuses, or a value that is not finite.
std::optional<double> FfmpegExpression(const std::string& text);

// A value as ffmpeg reads a plain numeric option (-ac, -ar, -q:a): one number with an
// optional SI prefix, nothing after it.
std::optional<double> FfmpegNumber(const std::string& text);

// One filter of a filter chain: its name and its options in their order, a key empty
// for an option given by its place.
struct AudioFilter {
    std::string name;
    std::vector<std::pair<std::string, std::string>> options;
};

// A filter chain ("volume=256/256:precision=fixed,aresample=44100") as ffmpeg splits it:
// filters at commas, a name before "=", options at colons, each "key=value" or a value;
// blanks around them do not count. Nothing for a chain with quotes, escapes, labels or
// an empty filter, which are left to ffmpeg.
std::optional<std::vector<AudioFilter>> ReadFilterChain(const std::string& text);

struct EngineSettings {
    std::optional<std::string> codec;         // -c:a, -codec:a, -acodec
    std::optional<long long> bitrate;         // -b:a, -ab: bits per second
    std::optional<double> quality;            // -q:a, -qscale:a, -aq
    std::optional<int> channels;              // -ac
    std::optional<int> rate;                  // -ar
    std::optional<std::string> sampleFormat;  // -sample_fmt
    std::vector<AudioFilter> filters;         // -af, -filter:a
    std::vector<std::string> maps;            // -map, in their order
    std::optional<std::string> videoCodec;    // -c:v, -vcodec
    bool noVideo = false;                     // -vn
    std::optional<int> writeId3v2;            // -write_id3v2
    // -metadata KEY=VALUE in their order; an empty value removes the tag.
    std::vector<std::pair<std::string, std::string>> tags;
};

// The settings of `options`; nothing when one is not an option this reader knows, or
// its value is not one ffmpeg would take.
std::optional<EngineSettings> ReadEngineSettings(const std::vector<std::string>& options);

}  // namespace vktools
