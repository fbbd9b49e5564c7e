/*
 * Carries a conversion from the check of its paths to the commit or discard of its output.
 * ProbeSource settles the source's length; while an engine runs, FfmpegProgress, EncodedAudio and
 * ErrorTail collect facts from its lines; FinishConversion then judges the run through FailedRun,
 * runs the caller's check and commits. Functions that return an optional int give an exit code
 * when the job is over and nothing when it may go on. FailedRun, EndedEarly, CopySource and
 * CheckWritten discard the output before they return a code.
 */
#include "convert.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "not_audio.h"
#include "platform/posix/error.h"
#include "platform/posix/strutil.h"

namespace vktools {

using vk::Trim;

namespace {
constexpr size_t kErrorLines = 8;
// Bounds the table of distinct complaints, since messages with changing numbers would otherwise
// add an entry per line. Once it is full, known messages are still counted.
constexpr size_t kComplaintKinds = 64;

// The reason of an engine's complaint about writing or closing its output ("Error
// closing file file:/tmp/...: No space left on device"), empty for other messages.
std::string WriteFailure(const std::string& message) {
    for (const char* prefix :
         {"Error writing trailer", "Error closing file", "av_interleaved_write_frame()",
          "Error submitting a packet to the muxer", "Could not write header"}) {
        if (message.rfind(prefix, 0) != 0) continue;
        // The reason follows the last ": " (file names come before it).
        size_t colon = message.rfind(": ");
        return colon == std::string::npos ? message : message.substr(colon + 2);
    }
    // Whatever says so: these come only from writing.
    for (int error : {ENOSPC, EDQUOT, EFBIG})
        if (message.find(vk::SystemErrorText(error)) != std::string::npos)
            return vk::SystemErrorText(error);
    return "";
}
}  // namespace

std::optional<std::string> RequireEngine(const std::string& name, const std::string& package) {
    auto path = FindEngine(name);
    if (!path) PrintError("cannot find " + name + " (install the " + package + " package)");
    return path;
}

bool CheckPaths(const std::string& source, const std::string& output) {
    std::string reason = CheckReadable(source);
    // An engine given an empty file names a symptom of its own ("Error marking filters
    // as finished"); the cause is plainer.
    struct stat st;
    if (reason.empty() && stat(source.c_str(), &st) == 0 && st.st_size == 0)
        reason = "the file is empty";
    if (!reason.empty()) {
        PrintError("cannot read the source file " + source + ": " + reason);
        return false;
    }
    if (SameFile(source, output)) {
        PrintError("refusing to write over the source file: the output " + output +
                   " is the source " + source);
        return false;
    }
    return true;
}

// Standard output carries the bare duration and standard error the labelled messages. The two
// callbacks fill the probe while ffprobe runs, and the exit status decides afterwards whether the
// duration may be used.
Probe ProbeLength(const std::string& ffprobe, const std::string& url) {
    Probe probe;
    std::string out;
    EngineRun run;
    run.argv = {ffprobe,
                "-loglevel",
                "level+warning",
                "-show_entries",
                "format=duration",
                "-of",
                "default=noprint_wrappers=1:nokey=1",
                url};
    run.onLine = [&out](const std::string& line) {
        // The first line that is not blank wins; later ones are ignored.
        if (out.empty()) out = Trim(line);
    };
    run.onErrLine = [&](const std::string& line) {
        // The level is looked up in the raw line because EngineMessage strips it. A warning counts
        // only when it admits a guessed length; other messages overwrite each other, so the last
        // one is reported.
        std::string message = EngineMessage(line, url);
        if (IsLengthGuess(message))
            probe.estimated = true;
        else if (line.find("[warning] ") == std::string::npos && !message.empty())
            probe.error = message;
    };
    EngineResult result = RunEngine(run);
    probe.stopSignal = result.stopSignal;
    if (!result.started) {
        probe.error = "cannot start ffprobe: " + result.startError;
        return probe;
    }
    probe.readable = result.status == 0;
    char* end = nullptr;
    // The whole text has to be a number. "N/A" converts nothing, so end stays at the start and the
    // length remains unset.
    double seconds = strtod(out.c_str(), &end);
    if (probe.readable && end != out.c_str() && *end == '\0' && seconds >= 0)
        probe.seconds = seconds;
    return probe;
}

// Reads the first audio stream to its end without decoding it (stream copy into the null format)
// and takes the last time reported. The cost is one pass over the file. A stop, a failure or a
// time of 0 gives nothing.
std::optional<double> MeasureLength(const std::string& ffmpeg, const std::string& url,
                                    int* stopSignal) {
    EngineRun run;
    run.argv = {ffmpeg};
    for (auto& option : FfmpegQuietOptions()) run.argv.push_back(option);
    run.argv.insert(run.argv.end(), {"-i", url, "-map", "0:a:0", "-c", "copy", "-f", "null", "-"});
    // The final progress block is required besides status 0, so that a time from the middle of the
    // run is not taken for the length.
    bool ended = false;
    FfmpegProgress progress([](long long, double) {});
    run.onLine = [&](const std::string& line) {
        progress.Line(line);
        if (line == "progress=end") ended = true;
    };
    EngineResult result = RunEngine(run);
    *stopSignal = result.stopSignal;
    if (!result.started || result.status != 0 || result.stopSignal || !ended ||
        progress.Seconds() <= 0)
        return std::nullopt;
    return progress.Seconds();
}

std::optional<Probe> ProbeSource(const std::string& ffprobe, const std::string& ffmpeg,
                                 const std::string& source, int& exitCode) {
    std::string url = FfmpegUrl(source);
    Probe probe = ProbeLength(ffprobe, url);
    // Looked at before readable: a stopped ffprobe may also end with a failure status, and the
    // file would be blamed for it.
    if (probe.stopSignal) {
        exitCode = Stopped(0, probe.stopSignal);
        return std::nullopt;
    }
    if (!probe.readable) {
        // When NotAudio returns a code, that code ends the job and the general message below is
        // not printed.
        if (std::optional<int> code = NotAudio(source)) {
            exitCode = *code;
            return std::nullopt;
        }
        PrintError("cannot read audio from " + source +
                   (probe.error.empty() ? "" : ": " + probe.error));
        exitCode = 1;
        return std::nullopt;
    }
    // Measuring reads the entire stream, so it is done only when the length is missing or guessed.
    if (!probe.seconds || probe.estimated) {
        int stop = 0;
        std::optional<double> measured = MeasureLength(ffmpeg, url, &stop);
        if (stop) {
            exitCode = Stopped(0, stop);
            return std::nullopt;
        }
        // If measuring failed, the probe goes on as it was, with a missing length or with its
        // guess still marked as estimated.
        if (measured) {
            probe.seconds = measured;
            probe.estimated = false;
        }
    }
    return probe;
}

namespace {
// Puts four little-endian bytes together: 44 AC 00 00 gives 0xAC44, which is 44100. The top byte
// is widened to unsigned first, as a value of 0x80 or more shifted by 24 does not fit a signed
// int.
uint32_t Le32(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The length that a PCM WAV's header declares; nothing for other files, and for sizes
// that a writer leaves when it cannot go back to fill them in (0, all bits set, or
// about 2 GiB as recorders that write to a pipe put it).
std::optional<double> WavHeaderLength(const std::string& source) {
    // Limits the walk through a file made of very many tiny chunks.
    constexpr size_t kMostChunks = 64;
    int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<double> length;
    unsigned char head[12];
    uint32_t byteRate = 0;
    bool pcm = false;
    // A RIFF file opens with "RIFF", a 4-byte size and "WAVE"; the first chunk follows at offset
    // 12.
    if (pread(fd, head, sizeof head, 0) == sizeof head && memcmp(head, "RIFF", 4) == 0 &&
        memcmp(head + 8, "WAVE", 4) == 0) {
        off_t at = sizeof head;
        for (size_t i = 0; i < kMostChunks; ++i) {
            unsigned char chunk[16];
            if (pread(fd, chunk, 8, at) != 8) break;
            uint32_t size = Le32(chunk + 4);
            if (memcmp(chunk, "fmt ", 4) == 0) {
                // The buffer is reused for the chunk's body, which is fine because its name and
                // size have already been read.
                if (size < 16 || pread(fd, chunk, 16, at + 8) != 16) break;
                unsigned format = chunk[0] | chunk[1] << 8;
                // Plain, floating-point or extensible PCM, whose byte rate is exact.
                pcm = format == 1 || format == 3 || format == 0xfffe;
                // The byte rate follows the format (2 bytes), the channel count (2) and the sample
                // rate (4), hence offset 8.
                byteRate = Le32(chunk + 8);
            } else if (memcmp(chunk, "data", 4) == 0) {
                // For 16-bit stereo at 44100 Hz the byte rate is 176400, so a data size of 352800
                // gives 2.0 s. A data chunk that comes before the format chunk gives no length,
                // because pcm is still false.
                if (pcm && byteRate > 0 && size > 0 && size < 0x7fff0000u)
                    length = static_cast<double>(size) / byteRate;
                break;
            }
            // Chunks are padded to an even size: a chunk of 5 bytes takes 8 + 5 + 1 = 14 bytes in
            // the file. Without the padding the walk would land one byte short of the next name.
            at += 8 + static_cast<off_t>(size) + (size & 1);
        }
    }
    close(fd);
    return length;
}
}  // namespace

// Takes the longer of the two, so a WAV cut short keeps the length it was meant to have: a header
// of 10 s and an engine length of 6 s give 10. Without a usable header, a negative engine length
// becomes 0.
double DeclaredLength(const std::string& source, double engineLength) {
    std::optional<double> header = WavHeaderLength(source);
    return header && *header > engineLength ? *header : std::max(engineLength, 0.0);
}

bool IsLengthGuess(const std::string& message) {
    return message.rfind("Estimating duration from bitrate", 0) == 0;
}

// Peels off the component, the level and the url, in that order. With the url "file:a.mp3", "[mp3
// @ 0x55] [error] file:a.mp3: Invalid data" becomes "Invalid data". An empty url leaves file names
// in place.
std::string EngineMessage(const std::string& line, const std::string& url) {
    std::string text = Trim(line);
    // "[mp3 @ 0x55d3c71bb1c0] " (mencoder leaves out the blank), then "[error] " from
    // -loglevel level+...
    if (text.size() > 1 && text[0] == '[') {
        size_t close = text.find(']');
        // Only a tag with an address is a component; a bare "[error]" is left for the loop below.
        if (close != std::string::npos && text.find(" @ 0x") < close)
            text = Trim(text.substr(close + 1));
    }
    for (const char* level :
         {"[panic] ", "[fatal] ", "[error] ", "[warning] ", "[info] ", "[verbose] "}) {
        std::string prefix = level;
        if (text.compare(0, prefix.size(), prefix) == 0) text = Trim(text.substr(prefix.size()));
    }
    if (!url.empty() && text.compare(0, url.size() + 2, url + ": ") == 0)
        text = text.substr(url.size() + 2);
    return text;
}

// Takes one key=value line of ffmpeg's progress report. The values of a block are stored as they
// come, and its closing "progress" line hands them to onBlock_. Keys not named here, such as
// "MD5", are ignored.
void FfmpegProgress::Line(const std::string& line) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    std::string key = line.substr(0, eq), value = Trim(line.substr(eq + 1));
    char* end = nullptr;
    // "N/A" where the engine cannot tell.
    if (key == "total_size") {
        long long bytes = strtoll(value.c_str(), &end, 10);
        // An unusable value clears only the flag. The last good figure stays in bytes_, so the
        // callback does not fall back to 0 in the middle of a run; seconds_ is kept in the same
        // way.
        bytesKnown_ = end != value.c_str() && *end == '\0' && bytes >= 0;
        if (bytesKnown_) bytes_ = bytes;
    } else if (key == "out_time_us") {
        long long us = strtoll(value.c_str(), &end, 10);
        secondsKnown_ = end != value.c_str() && *end == '\0' && us >= 0;
        if (secondsKnown_) seconds_ = static_cast<double>(us) / 1e6;
    } else if (key == "progress") {
        if (value == "end") ended_ = true;
        onBlock_(bytes_, seconds_);
    }
}

// Without a final "progress=end" only the source's length is filled in, so figures from an
// unfinished run are not passed on as totals.
WrittenReport FfmpegProgress::Written(double sourceSeconds, const EncodedAudio* encoded) const {
    WrittenReport report;
    report.sourceSeconds = sourceSeconds;
    if (!ended_) return report;
    if (bytesKnown_) report.bytes = bytes_;
    if (secondsKnown_) report.seconds = seconds_;
    const std::optional<double> made = encoded ? encoded->Seconds() : std::nullopt;
    // The shorter length wins. With 78336 samples at 44100 Hz (1.78 s) and a reported time of 1.80
    // s, the report says 1.78.
    if (made && (!report.seconds || *made < *report.seconds)) report.seconds = made;
    return report;
}

namespace {
// The number in `text` that ends at `end` ("44100" before " Hz" in ", 44100 Hz").
std::optional<long long> NumberBefore(const std::string& text, size_t end) {
    size_t start = end;
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    // Up to 18 digits always fit a long long, so stoll cannot throw here.
    if (start == end || end - start > 18) return std::nullopt;
    return std::stoll(text.substr(start, end - start));
}
}  // namespace

// Gathers the output's sample rate from the stream list and its sample count from the closing
// statistics. Both are recognised by their level tags, so the engine has to run with a verbose log
// level that prints levels.
void EncodedAudio::Line(const std::string& line) {
    // "[info] Output #0, mp3, to '...':", then its streams:
    // "[info]   Stream #0:0: Audio: mp3, 44100 Hz, mono, fltp, 64 kb/s".
    if (line.rfind("[info] Output #0, ", 0) == 0) {
        inOutput_ = true;
        rate_ = 0;
        return;
    }
    // The input's streams are listed in the same form, perhaps with another rate, so lines before
    // the output header are skipped. Only the first rate found is kept.
    if (inOutput_ && rate_ == 0 && line.rfind("[info]   Stream #0:", 0) == 0) {
        const size_t audio = line.find(": Audio: ");
        const size_t hz = audio == std::string::npos ? audio : line.find(" Hz", audio);
        if (hz != std::string::npos)
            if (const std::optional<long long> rate = NumberBefore(line, hz))
                rate_ = static_cast<int>(*rate);
        return;
    }
    // "[verbose]   Output stream #0:0 (audio): 68 frames encoded (78336 samples); ..."
    static const std::string kStream = "[verbose]   Output stream #0:";
    static const std::string kSamples = " samples)";
    // Asking for audio keeps the statistics of other streams, such as a cover picture, from being
    // counted.
    if (line.rfind(kStream, 0) != 0 || line.find(" (audio): ") == std::string::npos) return;
    const size_t encoded = line.find(" frames encoded (");
    const size_t end = encoded == std::string::npos ? encoded : line.find(kSamples, encoded);
    if (end != std::string::npos) samples_ = NumberBefore(line, end);
}

// Needs both figures. If either line was absent or unreadable there is no length, and Written
// falls back on the progress time.
std::optional<double> EncodedAudio::Seconds() const {
    if (!samples_ || rate_ <= 0) return std::nullopt;
    return static_cast<double>(*samples_) / rate_;
}

// Returns an error line without its level but with its component: "[mp3 @ 0x55] [error] bad
// header" becomes "[mp3 @ 0x55] bad header". Warnings and unlabelled lines give nothing.
std::optional<std::string> EngineErrorText(const std::string& line) {
    for (const std::string level : {"[error] ", "[fatal] ", "[panic] "}) {
        size_t at = line.find(level);
        if (at == 0) return line.substr(level.size());
        // The label has to follow a component tag directly, so "[error] " somewhere inside a
        // message's text does not count.
        if (at != std::string::npos && line[0] == '[' && at >= 2 &&
            line.compare(at - 2, 2, "] ") == 0 && line.find(" @ 0x") < at)
            return line.substr(0, at) + line.substr(at + level.size());
    }
    return std::nullopt;
}

// Ogg files hold their tags on the audio stream, not on the container, so ffmpeg has to be told to
// take them from there. For input 0 the value is "0:s:a:0". A file that cannot be opened or has
// fewer than 4 bytes gets no option.
std::vector<std::string> StreamTagOptions(const std::string& source, int input) {
    char magic[4] = {};
    int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    bool ogg = read(fd, magic, sizeof magic) == sizeof magic && memcmp(magic, "OggS", 4) == 0;
    close(fd);
    if (!ogg) return {};
    return {"-map_metadata", std::to_string(input) + ":s:a:0"};
}

std::vector<std::string> ResamplerOptions(int sourceRate) {
    // No recording of sound is made at less than this.
    constexpr int kLowestRecordedRate = 1000;
    // 999 selects soxr and 1000 does not; 0 or less counts as unknown and changes nothing.
    if (sourceRate <= 0 || sourceRate >= kLowestRecordedRate) return {};
    return {"-resampler", "soxr"};
}

// The report on pipe:1 is what FfmpegProgress parses. With -nostdin nobody could answer the
// overwrite question, so -y answers it beforehand.
std::vector<std::string> FfmpegQuietOptions(const std::string& level) {
    return {"-hide_banner", "-nostdin",  "-nostats", "-loglevel",
            level,          "-progress", "pipe:1",   "-y"};
}

// Sorts one line into several records: the tail for Print, the last message, the reason of a
// failed write, the reason of a failed decoding, and the count of each decoder complaint.
// FailedRun and Decode choose among them once the engine has ended.
void ErrorTail::Add(const std::string& line) {
    std::string text = Trim(line);
    if (text.empty()) return;
    lines_.push_back(text);
    if (lines_.size() > kErrorLines) lines_.erase(lines_.begin());
    std::string message = EngineMessage(text, url_);
    if (message.empty()) return;
    // "Error initializing output stream 0:0 -- " gives its reason on the lines before.
    if (message.size() < 3 || message.compare(message.size() - 3, 3, " --") != 0) last_ = message;
    // Later messages without a write failure leave an earlier reason standing, so it survives
    // whatever the engine prints after it.
    std::string failure = WriteFailure(message);
    if (!failure.empty()) write_ = failure;
    // "Error while decoding stream #0:0: Invalid data found when processing input"
    static const std::string kDecoding = "Error while decoding stream #";
    if (message.compare(0, kDecoding.size(), kDecoding) == 0) {
        // The colon inside "0:0" has no blank after it, so the first ": " found is the one in
        // front of the reason.
        size_t colon = message.find(": ", kDecoding.size());
        if (colon != std::string::npos) decoding_ = message.substr(colon + 2);
    }
    // A decoder's lines carry its name and address ("[flac @ 0x7f75717ffd20]").
    if (text[0] == '[' && text.find(" @ 0x") < text.find(']') &&
        (complaints_.size() < kComplaintKinds || complaints_.count(message)))
        ++complaints_[message];
}

void ErrorTail::Print(const std::string& engine) const {
    for (const auto& line : lines_) PrintLine(engine + ": " + line);
}

// An explicit decoding error outranks the counts. Otherwise the most frequent complaint stands for
// the rest, as a damaged file tends to repeat one message many times. Empty means that neither was
// seen.
std::string ErrorTail::Complaint() const {
    if (!decoding_.empty()) return decoding_;
    std::string common;
    int most = 0;
    for (const auto& [message, count] : complaints_)
        if (count > most) most = count, common = message;
    return common;
}

// Blames the source only when the engine complained and less than a third was decoded. Of 30 s, 9
// decoded seconds are damage (27 < 30), while 10 are not (30 >= 30). An unknown length decides
// nothing. Any output is left to the caller.
std::optional<int> DamagedSource(const std::string& source, const std::string& engine,
                                 const ErrorTail& errors, double length, double decoded) {
    std::string complaint = errors.Complaint();
    if (complaint.empty() || length <= 0 || decoded * 3 >= length) return std::nullopt;
    errors.Print(engine);
    char lost[96];
    snprintf(lost, sizeof lost, " (only %.1f s of %.1f s could be decoded)", decoded, length);
    PrintError("cannot read audio from " + source + ": " + complaint + lost);
    return 1;
}

// Prints the message and works out the code but touches no file, so a caller that holds an output
// discards it first.
int Stopped(int engineStatus, int stopSignal) {
    PrintError(std::string("stopped by ") +
               (stopSignal == SIGINT ? "an interrupt" : "termination") + "; no output written");
    return StoppedExitCode(engineStatus, stopSignal);
}

int CommitUnlessStopped(OutputFile& out) {
    // Stop signals are blocked and show up only when polled; this is the last chance to honour one
    // before the output is put in place.
    if (const int stop = Signals::Poll()) {
        out.Discard();
        return Stopped(0, stop);
    }
    std::string error;
    if (!out.Commit(&error)) {
        PrintError(error);
        return 1;
    }
    return 0;
}

// Catches an engine that reports success although the source broke off. An unknown length on
// either side skips the test.
std::optional<int> EndedEarly(const WrittenReport& written, const std::string& engine,
                              OutputFile& output, const ErrorTail& errors) {
    if (written.sourceSeconds <= 0 || !written.seconds) return std::nullopt;
    // The margin is 1 percent but at least half a second: a 200 s source may lose 2 s, a 10 s
    // source 0.5 s.
    double slack = std::max(0.5, written.sourceSeconds * 0.01);
    if (*written.seconds >= written.sourceSeconds - slack) return std::nullopt;
    output.Discard();
    errors.Print(engine);
    char line[128];
    snprintf(line, sizeof line, "the source ended early (%.1f s of %.1f s); no output written",
             *written.seconds, written.sourceSeconds);
    PrintError(line);
    return 1;
}

// The order of the tests decides which cause is named: a failed start, then a stop, then the state
// of the output, then the engine's own failure. A stopped engine may also return an error status,
// so the stop has to come before the status. Nothing is returned when the output can be kept.
std::optional<int> FailedRun(const EngineResult& result, const std::string& engine,
                             const std::string& source, OutputFile& output, const ErrorTail& errors,
                             const WrittenReport& written) {
    if (!result.started) {
        output.Discard();
        PrintError("cannot start " + engine + ": " + result.startError);
        return 1;
    }
    // A stop that came after the engine's end still counts: nothing is written.
    int stop = result.stopSignal ? result.stopSignal : Signals::Poll();
    if (stop != 0) {
        output.Discard();
        return Stopped(result.status, stop);
    }
    long long size = output.Size();
    // Status 0 with an empty file is no success; it falls through to the failure messages below.
    if (result.status == 0 && size > 0) {
        // ffmpeg ends with status 0 when the disk fills at the trailer; what it wrote
        // last never reached the file.
        std::string problem;
        // The engine's own reason is preferred. The comparison of sizes catches a loss it did not
        // mention, and is skipped when the count of written bytes is negative.
        if (!errors.WriteError().empty())
            problem = errors.WriteError();
        else if (written.bytes >= 0 && size != written.bytes)
            problem = std::to_string(size) + " bytes on disk of " + std::to_string(written.bytes) +
                      " written";
        if (!problem.empty()) {
            output.Discard();
            errors.Print(engine);
            PrintError("cannot write the output: " + problem + "; no output written");
            return 1;
        }
        return EndedEarly(written, engine, output, errors);
    }
    output.Discard();
    errors.Print(engine);
    // A failed write says nothing about the source, so the source is examined only when there was
    // none.
    if (errors.WriteError().empty())
        if (std::optional<int> code = NotAudio(source)) return *code;
    // The last line says why: a failed write by its reason alone (the engine names its
    // temporary file), anything else as the engine put it.
    if (!errors.DecodingError().empty())
        PrintError("cannot read audio from " + source + ": " + errors.DecodingError());
    else if (!errors.WriteError().empty())
        PrintError("cannot write the output: " + errors.WriteError() + "; no output written");
    else if (result.status != 0 && !errors.Last().empty())
        PrintError(engine + " failed: " + errors.Last());
    else if (result.status != 0)
        PrintError(engine + " failed (exit status " + std::to_string(result.status) +
                   "); no output written");
    else
        PrintError(engine + " wrote nothing; no output written");
    // An engine that ended with 0 but wrote nothing still has to give a failure code.
    return result.status != 0 ? result.status : 1;
}

// Copies the source's bytes into the output as they are. Success returns nothing and leaves the
// commit to the caller.
std::optional<int> CopySource(const std::string& source, OutputFile& output) {
    // Captured by the callback, because the result Stopped does not tell which signal came, and
    // the exit code depends on it.
    int stop = 0;
    std::string error;
    const vk::CopyEnd end = vk::CopyBytes(source, output.File(), &error, [&stop] {
        stop = Signals::Poll();
        return stop != 0;
    });
    if (end == vk::CopyEnd::Copied) return std::nullopt;
    output.Discard();
    if (end == vk::CopyEnd::Stopped) return Stopped(0, stop);
    PrintError(error);
    return 1;
}

namespace {
// One decoding pass: the decoded length from the progress report, and with `md5` the
// MD5 of the samples as 32-bit integers. `failed` holds the engine's complaint.
struct Decoded {
    // Set at the end of Decode, and true only if failed stayed empty.
    bool ok = false;
    double seconds = 0;
    std::string md5;
    std::string failed;
    int stopSignal = 0;
};

Decoded Decode(const std::string& ffmpeg, const std::string& url, bool md5, int inheritFd,
               const std::string& filter = "") {
    EngineRun run;
    // A negative number means that the engine needs no descriptor from this process to open the
    // url.
    if (inheritFd >= 0) run.inheritFds = {inheritFd};
    run.argv = {ffmpeg};
    for (auto& option : FfmpegQuietOptions()) run.argv.push_back(option);
    run.argv.insert(run.argv.end(), {"-i", url, "-map", "0:a:0"});
    if (!filter.empty()) run.argv.insert(run.argv.end(), {"-af", filter});
    // Converting to one sample format before hashing makes files of different codecs and bit
    // depths comparable. Without the hash the decoded samples are dropped and only their length
    // counts.
    if (md5)
        run.argv.insert(run.argv.end(), {"-c:a", "pcm_s32le", "-f", "md5", "-"});
    else
        run.argv.insert(run.argv.end(), {"-f", "null", "-"});
    Decoded decoded;
    bool ended = false;
    FfmpegProgress progress([](long long, double) {});
    run.onLine = [&](const std::string& line) {
        // The hash arrives on the same stream as the progress report.
        if (line.rfind("MD5=", 0) == 0) decoded.md5 = line.substr(4);
        progress.Line(line);
        if (line == "progress=end") ended = true;
    };
    ErrorTail errors(url);
    run.onErrLine = [&errors](const std::string& line) { errors.Add(line); };
    EngineResult result = RunEngine(run);
    decoded.stopSignal = result.stopSignal;
    decoded.seconds = progress.Seconds();
    // A complaint fails the pass even with status 0, because ffmpeg can finish normally after
    // skipping damaged parts.
    if (!result.started)
        decoded.failed = "cannot start ffmpeg: " + result.startError;
    else if (!errors.Complaint().empty())
        decoded.failed = errors.Complaint();
    else if (result.status != 0 || !ended)
        decoded.failed = errors.Last().empty() ? "it does not decode" : errors.Last();
    decoded.ok = decoded.failed.empty();
    return decoded;
}
}  // namespace

// Returns what is wrong with the output, or nothing. An exact check compares hashes of the decoded
// samples, any other only the lengths. A stop also returns text, so the caller has to look at
// stopSignal before it treats the text as a fault.
std::optional<std::string> VerifyOutput(const std::string& ffmpeg, const std::string& source,
                                        const OutputFile& written, bool exact, double sourceSeconds,
                                        int* stopSignal, const std::string& sourceFilter) {
    const Decoded out = Decode(ffmpeg, FfmpegUrl(written.EnginePath()), exact, written.InheritFd());
    *stopSignal = out.stopSignal;
    if (out.stopSignal) return "stopped";
    if (!out.ok) return "the output does not decode: " + out.failed;
    if (exact) {
        // The filter applies to the source alone; the output is decoded as it stands.
        const Decoded in = Decode(ffmpeg, FfmpegUrl(source), true, -1, sourceFilter);
        *stopSignal = in.stopSignal;
        if (in.stopSignal) return "stopped";
        if (!in.ok) return "the source does not decode: " + in.failed;
        // A missing hash counts as a difference, otherwise two empty ones would pass as equal.
        if (out.md5.empty() || out.md5 != in.md5)
            return "the output's samples differ from the source's";
        return std::nullopt;
    }
    if (sourceSeconds <= 0) {
        std::optional<double> measured = MeasureLength(ffmpeg, FfmpegUrl(source), stopSignal);
        if (*stopSignal) return "stopped";
        if (!measured) return std::nullopt;  // nothing to hold it against
        sourceSeconds = *measured;
    }
    // The tolerance holds both ways: 10.08 s against 10.00 s passes, while 10.15 s or 9.85 s does
    // not.
    if (std::abs(out.seconds - sourceSeconds) <= 0.1) return std::nullopt;
    char line[128];
    snprintf(line, sizeof line, "the output decodes to %.2f s of the source's %.2f s", out.seconds,
             sourceSeconds);
    return std::string(line);
}

std::optional<int> CheckWritten(const std::string& ffmpeg, const std::string& source,
                                OutputFile& written, bool exact, double sourceSeconds,
                                const std::string& sourceFilter) {
    int stop = 0;
    const std::optional<std::string> wrong =
        VerifyOutput(ffmpeg, source, written, exact, sourceSeconds, &stop, sourceFilter);
    // The second test finds a signal that came after the last engine ended. Poll remembers it, so
    // Stop can name it below.
    if (stop || Signals::Poll()) {
        written.Discard();
        return Stopped(0, stop ? stop : Signals::Stop());
    }
    if (!wrong) return std::nullopt;
    written.Discard();
    PrintError("the written file failed its check: " + *wrong + "; no output written");
    return 1;
}

// Only the first argument is looked at. The switch is removed, so the remaining arguments keep
// their usual positions.
bool TakeVerifySwitch(std::vector<std::string>& args) {
    if (args.empty() || args.front() != "--verify") return false;
    args.erase(args.begin());
    return true;
}

// Judges the engine's run first, so the check is spent only on an output that passed. An empty
// check is skipped. A check that returns a code ends the job here without a message or a discard,
// so it has to do both itself, as CheckWritten does.
int FinishConversion(const EngineResult& result, const std::string& engine,
                     const std::string& source, OutputFile& output, const ErrorTail& errors,
                     const WrittenReport& written,
                     const std::function<std::optional<int>()>& check) {
    if (std::optional<int> code = FailedRun(result, engine, source, output, errors, written))
        return *code;
    if (check)
        if (std::optional<int> code = check()) return *code;
    std::string error;
    if (!output.Commit(&error)) {
        PrintError(error);
        return 1;
    }
    return 0;
}

}  // namespace vktools
