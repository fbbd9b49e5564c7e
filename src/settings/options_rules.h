// The choices beyond step 2's format, quality and channels, for the window (one
// Options dialog) and the command line alike. With none set a batch does exactly what
// it always did; the settings file keeps them as lines of their own, written only
// when they differ from these defaults.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/posix/file_link.h"

namespace vk {

enum class ReplayGainMode { Off, Track, Album };

struct BatchOptions {
    // Output names from tags, "{albumartist}/{year} - {album}/{track:02} {title}";
    // empty: the source's own name and sub-folder.
    std::string nameTemplate;
    // Convert an existing output again only when its source changed since.
    bool updateExisting = false;
    // A source already in the target codec at or below the bitrate is copied as it is.
    bool copySame = false;
    // Each output is decoded once after it is written and checked against its source.
    bool verify = false;
    // 224, 256 or 320 Kbps instead of the slider's bitrate; 0: the slider's.
    int bitrate = 0;
    // A VBR quality level instead of a bitrate: LAME V0..V9, Ogg Vorbis q -1..10.
    std::optional<int> vbr;
    ReplayGainMode replayGain = ReplayGainMode::Off;
    // For lossless outputs: at most this sample rate (Hz) and bit depth; 0: no cap.
    int maxRate = 0;
    int maxBits = 0;
    // The destination is kept in step with the library: outputs whose source is gone
    // are removed, those of moved sources moved (implies updating).
    bool mirror = false;
    // Output names as players' file systems (FAT, exFAT) hold them, wherever they go.
    bool portableNames = false;
    // The masks of the files a mirror copies beside the music; empty: the default
    // list (DefaultCompanions), "none": none.
    std::string companions;
    // A lossy source (MP3, AAC, Vorbis, Opus, WMA, MP2, AC3) whose output would be lossy
    // is copied as it is, with its own extension, instead of being encoded again.
    bool lossyCopy = false;
    // How a file the batch copies rather than converts is put at its output.
    LinkMode link = LinkMode::Copy;
    // Embedded covers larger than this on either side are scaled to fit and stored as
    // JPEG; 0: covers as they are.
    int coverMax = 0;
    // Each output goes into its source's own folder, not below the destination.
    bool beside = false;

    bool operator==(const BatchOptions&) const = default;
};

// Whether a batch keeps its destination in step with the library (Mirror): outputs
// beside their sources have no destination of their own to keep, so none does then.
inline bool Mirrors(const BatchOptions& o) { return o.mirror && !o.beside; }

// The settings file's lines for the options that differ from the defaults.
std::vector<std::string> OptionLines(const BatchOptions& options);
// The options the settings file's lines hold; lines that are no option's are ignored
// here (the settings file keeps them), a missing line means the default.
BatchOptions ReadOptionLines(const std::vector<std::string>& lines);
// Whether a line is an option's ("Name: ...", "Existing: update", ...): such lines
// count for no other setting, whatever their value holds.
bool IsOptionLine(const std::string& line);

// The values an option may take; anything else is the default.
bool ValidBitrateOption(int kbps);     // 224, 256, 320
bool ValidVbrOption(int level);        // -1 to 10 (LAME takes 0 to 9)
bool ValidMaxRateOption(int hz);       // 8000 to 768000
bool ValidMaxBitsOption(int bits);     // 16, 24
bool ValidCoverMaxOption(int pixels);  // 1 to 16384

// "copy", "reflink", "hard": the link modes by name; nothing for another name.
std::optional<LinkMode> LinkModeNamed(const std::string& name);
const char* LinkModeName(LinkMode mode);

}  // namespace vk
