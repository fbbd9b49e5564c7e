#include "not_audio.h"

#include <cstdlib>

#include "common.h"
#include "engine.h"
#include "toolproc/output_rules.h"

namespace vktools {

namespace {
enum class Content { Audio, NoMedia, NoAudioStream, Unknown };

// What ffprobe makes of the source's bytes, once the engine could read no audio from
// it. Its debug level names the format a probe of the content found ("Format wav
// probed with size=2048 and score=99", or "detected only with low score of 12"); a
// score of 1 is the name's extension alone, which says nothing of the bytes.
Content ContentOf(const std::string& ffprobe, const std::string& source) {
    EngineRun run;
    run.argv = {
        ffprobe, "-v",      "debug",          "-hide_banner", "-show_entries", "stream=codec_type",
        "-of",   "csv=p=0", FfmpegUrl(source)};
    bool audio = false, recognised = false;
    run.onLine = [&audio](const std::string& line) {
        if (line.rfind("audio", 0) == 0) audio = true;
    };
    run.onErrLine = [&recognised](const std::string& line) {
        static const std::string kLow = " detected only with low score of ";
        if (line.find(" probed with size=") != std::string::npos) recognised = true;
        const size_t low = line.find(kLow);
        if (low != std::string::npos && std::atoi(line.c_str() + low + kLow.size()) > 1)
            recognised = true;
    };
    const EngineResult result = RunEngine(run);
    if (!result.started || result.stopSignal != 0) return Content::Unknown;
    if (result.status == 0 && !audio) return Content::NoAudioStream;
    return recognised ? Content::Unknown : Content::NoMedia;
}
}  // namespace

std::optional<int> NotAudio(const std::string& source) {
    const std::optional<std::string> ffprobe = FindEngine("ffprobe");
    if (!ffprobe || Signals::Poll() != 0) return std::nullopt;
    const Content content = ContentOf(*ffprobe, source);
    if (content == Content::NoMedia)
        PrintError(std::string(vk::NotAudioReason) + "ffmpeg knows no audio or media format in it");
    else if (content == Content::NoAudioStream)
        PrintError(std::string(vk::NotAudioReason) + "no audio stream in it");
    else
        return std::nullopt;
    return vk::NotAudioExitCode;
}

}  // namespace vktools
