// What the three encoding tools share: checks before the engine runs, the length
// probe, ffmpeg's progress report, and the end of a run.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine.h"
#include "output_file.h"

namespace vktools {

// The engine's full path, or a message and nothing when it is not installed.
std::optional<std::string> RequireEngine(const std::string& name, const std::string& package);

// The source can be read and the output is not the source (same file by device and
// inode: through "./", a link or another spelling). Prints the reason otherwise.
bool CheckPaths(const std::string& source, const std::string& output);

struct Probe {
    bool readable = false;          // ffprobe opened it as media
    std::optional<double> seconds;  // its length, when known
    bool estimated = false;         // the length is a guess from the bitrate
    std::string error;              // ffprobe's last complaint
    int stopSignal = 0;             // a stop signal arrived meanwhile
};
Probe ProbeLength(const std::string& ffprobe, const std::string& url);
// The length of the first audio stream, found by reading the source through without
// decoding it (a few hundred times faster than playing); nothing when that fails or a
// stop signal came, which then is in `stopSignal`.
std::optional<double> MeasureLength(const std::string& ffmpeg, const std::string& url,
                                    int* stopSignal);
// Probes the source's length, and measures it where the container gives none or only
// a guess. When the tool must end (a stop came, or the source holds no audio) it says
// why and gives the exit code in `exitCode`.
std::optional<Probe> ProbeSource(const std::string& ffprobe, const std::string& ffmpeg,
                                 const std::string& source, int& exitCode);

// ffmpeg's warning that a length is only guessed from the bitrate (far off for a
// variable bitrate without a header that gives the length).
bool IsLengthGuess(const std::string& message);
// An engine's log line without its "[context @ 0x...] " and "[level] " prefixes, and
// without the leading "URL: " of the source.
std::string EngineMessage(const std::string& line, const std::string& url = "");

// What an engine says it wrote, held against the written file before that file takes
// the output's place.
struct WrittenReport {
    long long bytes = -1;           // the file's size as the engine counted it; -1: not said
    std::optional<double> seconds;  // how much audio it converted; nothing when not said
    double sourceSeconds = 0;       // the source's length; 0 when not known for sure
};

// The length to hold a conversion against: the engine's length of the source, or the
// longer one that a WAV header declares (ffmpeg guesses the length of a WAV that was
// cut short from its size). 0 when neither is known.
double DeclaredLength(const std::string& source, double engineLength);

// How much audio ffmpeg encoded, from the end of its log at level "level+verbose": the
// samples its encoder took, at the output's rate. Its progress reports the output's
// timestamps, which run on over frames that a damaged source did not decode.
class EncodedAudio {
public:
    void Line(const std::string& line);
    // Nothing until the log has said both.
    std::optional<double> Seconds() const;

private:
    bool inOutput_ = false;
    int rate_ = 0;
    std::optional<long long> samples_;
};

// An error line of ffmpeg's level-prefixed log ("[flac @ 0x...] [error] text" or
// "[error] text") without its level; nothing for other lines.
std::optional<std::string> EngineErrorText(const std::string& line);

// ffmpeg's "-progress" report (key=value lines): one call per finished block.
class FfmpegProgress {
public:
    explicit FfmpegProgress(std::function<void(long long bytes, double seconds)> onBlock)
        : onBlock_(std::move(onBlock)) {}
    void Line(const std::string& line);
    long long Bytes() const { return bytes_; }
    double Seconds() const { return seconds_; }
    // The final report's size and time, once the engine has given it ("progress=end");
    // the time no longer than what `encoded` says was encoded.
    WrittenReport Written(double sourceSeconds, const EncodedAudio* encoded = nullptr) const;

private:
    std::function<void(long long, double)> onBlock_;
    long long bytes_ = 0;
    double seconds_ = 0;
    bool bytesKnown_ = false, secondsKnown_ = false, ended_ = false;
};

// Ogg files (Vorbis, Opus, FLAC in Ogg) keep their tags with the audio stream, where
// ffmpeg copies them only into outputs that do the same: the options that make them
// the output's own tags. Nothing for other sources, whose tags ffmpeg copies anyway.
std::vector<std::string> StreamTagOptions(const std::string& source, int input = 0);

// ffmpeg's own resampler loses the audio of a source of a few hertz (a 1 Hz WAV comes
// out empty) where soxr, which the in-process engine uses, takes any ratio: the options
// that make ffmpeg resample a source of `sourceRate` with soxr; none for the rates of
// recorded sound.
std::vector<std::string> ResamplerOptions(int sourceRate);

// The options that keep ffmpeg quiet and non-interactive, and report progress on
// standard output: nothing from the input (tags, names) is printed. Its log at `level`
// ("level+verbose": each line with its level prefix, as EngineErrorText reads it).
std::vector<std::string> FfmpegQuietOptions(const std::string& level = "error");

// Keeps the last lines an engine complained with, to explain a failure.
class ErrorTail {
public:
    // `url`: the source as the engine names it, left out of the messages.
    explicit ErrorTail(std::string url = "") : url_(std::move(url)) {}
    void Add(const std::string& line);
    void Print(const std::string& engine) const;
    // Why decoding the source failed ("Invalid data found when processing input"),
    // empty when no decoding error was reported.
    const std::string& DecodingError() const { return decoding_; }
    // The last complaint, without prefixes; empty when there was none.
    const std::string& Last() const { return last_; }
    // Why writing or closing the output failed ("No space left on device"); empty when
    // the engine did not complain of it. ffmpeg ends with status 0 after such a failure
    // at the trailer.
    const std::string& WriteError() const { return write_; }
    // What the decoders said of damaged data: ffmpeg's decoding error, else their most
    // frequent complaint (mencoder reports every damaged frame); empty when none.
    std::string Complaint() const;

private:
    std::string url_;
    std::vector<std::string> lines_;
    std::string decoding_, last_, write_;
    std::map<std::string, int> complaints_;
};

// mencoder decodes what it can of a damaged source and ends as if all was well: a
// source that it decoded with complaints into less than a third of its length counts
// as unreadable, as ffmpeg gives up when more than two thirds of the frames fail.
// Reports that as the last line and gives the exit code; nothing for a sound source.
std::optional<int> DamagedSource(const std::string& source, const std::string& engine,
                                 const ErrorTail& errors, double length, double decoded);

// Reports a stop that came before or during the engine's run; the exit code.
int Stopped(int engineStatus, int stopSignal);

// The last step of a run: the output is committed unless a stop came first; the exit
// code.
int CommitUnlessStopped(OutputFile& out);

// A source that ended before its declared length: the conversion is more than 1 % (at
// least half a second) shorter. Says so as the last line, discards the output and gives
// the exit code; nothing when the length is not known on either side.
std::optional<int> EndedEarly(const WrittenReport& written, const std::string& engine,
                              OutputFile& output, const ErrorTail& errors);

// A run that failed, was stopped, or wrote a file that is not what the engine says it
// wrote (a full disk at the end, a source that ended early): says why, as its last
// line, discards what was written and gives the exit code. Nothing for a run that
// succeeded.
std::optional<int> FailedRun(const EngineResult& result, const std::string& engine,
                             const std::string& source, OutputFile& output, const ErrorTail& errors,
                             const WrittenReport& written = {});

// Copies the source's bytes into the output as they are. Says why and gives the exit
// code when that fails or a stop comes; nothing when the whole file was copied.
std::optional<int> CopySource(const std::string& source, OutputFile& output);

// Decodes the written output once and holds it against the source: its decoded length
// within 0.1 s of `sourceSeconds`, or with `exact` its decoded samples (as 32-bit
// integers) equal to the source's by their MD5; with `sourceFilter` (an audio filter,
// a track's "atrim=...") those of that part of the source. Nothing when it holds, else
// why not. A stop that came meanwhile is in `stopSignal`.
std::optional<std::string> VerifyOutput(const std::string& ffmpeg, const std::string& source,
                                        const OutputFile& written, bool exact, double sourceSeconds,
                                        int* stopSignal, const std::string& sourceFilter = "");

// --verify and --verify-exact: VerifyOutput before the written file takes the output's
// name. When the check fails or a stop came, says why, discards the file and gives the
// exit code; nothing when it holds.
std::optional<int> CheckWritten(const std::string& ffmpeg, const std::string& source,
                                OutputFile& written, bool exact, double sourceSeconds,
                                const std::string& sourceFilter = "");
// Takes a leading --verify out of `args`; whether there was one.
bool TakeVerifySwitch(std::vector<std::string>& args);

// Ends a run: on success (and when `check` finds nothing wrong) the written file
// replaces the output, otherwise it is discarded. Returns the tool's exit code.
int FinishConversion(const EngineResult& result, const std::string& engine,
                     const std::string& source, OutputFile& output, const ErrorTail& errors,
                     const WrittenReport& written = {},
                     const std::function<std::optional<int>()>& check = {});

}  // namespace vktools
