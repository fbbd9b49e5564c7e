// What a music file says about itself, read with TagLib: its tags in Unicode (UTF-8)
// whatever kind they are (ID3v2, Vorbis comments, MP4, APE, ASF) and its audio
// properties. Reading starts no tool and is safe on broken files.
#pragma once

#include <optional>
#include <string>

namespace vk {

struct SourceTags {
    std::string title, artist, album, albumArtist, genre, comment;
    int track = 0, trackTotal = 0;  // 0: none
    int disc = 0, discTotal = 0;
    int year = 0;
    // Audio properties; 0 when unknown.
    int lengthMs = 0;
    int bitrate = 0;  // Kbps
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;  // lossless formats only
    std::string codec;      // "MP3", "FLAC", "Vorbis", "Opus", "AAC", "ALAC", "WAV", ...
    bool lossless = false;
};

// The file begins as a kind of audio (or holds an MPEG frame sync in its first 64 KiB).
// TagLib searches a whole file for an MPEG frame when it finds none near the start,
// which takes minutes on a large file of something else: only such files go to it.
bool LooksLikeAudio(const std::string& path);

// Whether the file is of a kind that keeps a CUE sheet in its tags (FLAC, WavPack,
// Monkey's Audio), by its name alone.
bool MayHoldCueSheet(const std::string& path);

// The CUE sheet an album file holds in its tags (a FLAC's CUESHEET comment, the
// "Cuesheet" APE item of WavPack and Monkey's Audio); empty when it has none. Other
// kinds are not opened.
std::string ReadEmbeddedCueSheet(const std::string& path);

// Whether the file is an AC3 (or E-AC3) stream: two frames in a row from its start, as
// their headers tell. TagLib reads no AC3.
bool IsAc3Stream(const std::string& path);

// Nothing when the file cannot be opened as audio TagLib knows.
std::optional<SourceTags> ReadSourceTags(const std::string& path);

}  // namespace vk
