// CUE sheets without the window: an album kept as one audio file (or a few) with a
// sheet that says where each track begins. The sheet's text is UTF-8 here; reading it
// in another code page is the caller's part (TextToUtf8).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "filelist/source_tags.h"

namespace vk {

struct CueTrack {
    int number = 0;
    size_t file = 0;  // which of the sheet's files its INDEX 01 lies in
    std::string title, performer, songwriter;
    int64_t index1 = 0;  // INDEX 01, in CD frames (1/75 s) into its file
    // The part of its file the track is, in CD frames: up to the next track's INDEX 01
    // in the same file (a pregap, INDEX 00, belongs to the track before it), -1 for the
    // end of the file. The first track of a file begins at the file's start, so that
    // nothing of the file is left out.
    int64_t from = 0, to = -1;
};

struct CueSheet {
    std::string title, performer, songwriter;  // the album's
    std::string date, genre, discId, comment;  // REM lines
    std::vector<std::string> files;            // as the sheet names them, in order
    std::vector<CueTrack> tracks;              // audio tracks only, in order
};

// Nothing, with the reason in `error` ("line 7: ..."), when the text is no sheet this
// program can split: no FILE or no audio TRACK, a TRACK before any FILE, a track
// without INDEX 01, a time that is not mm:ss:ff, or a track that begins before the one
// before it in the same file.
std::optional<CueSheet> ParseCueSheet(const std::string& text, std::string* error);

// A CD frame position as a sample position at `sampleRate`, rounded down; exact for
// every rate that is a multiple of 75 (44.1, 48, 88.2, 96, 192 kHz, ...). A position
// too far out to hold in samples is kFarthestSample, which lies past any file's end.
inline constexpr int64_t kFarthestSample = INT64_MAX / 75;
int64_t CueFrameToSample(int64_t frames, int sampleRate);

// The audio file that a FILE line names, among `folderNames` (the names in the sheet's
// folder): the name itself; else the same name in another case; else a music file with
// the same base name (rippers leave "Album.wav" in sheets whose audio was compressed to
// "Album.flac" later). Empty when none is there.
std::string FindCueAudio(const std::string& named, const std::vector<std::string>& folderNames);

// One listed track of a sheet: the part of its audio file, in samples, and the tags the
// sheet gives it (ffmpeg's names: title, artist, album, album_artist, composer, track
// "5/12", date, genre), written over the audio file's own.
struct TrackPart {
    int64_t start = 0, end = -1;  // end -1: to the end of the file
    std::vector<std::pair<std::string, std::string>> tags;
    bool operator==(const TrackPart&) const = default;
};

// The part and tags of the sheet's track `index` in a file of `sampleRate`.
TrackPart TrackPartOf(const CueSheet& sheet, size_t index, int sampleRate);

// What a track says of itself, as names from tags read it: the sheet's title, performer
// (the track's, else the album's) as artist, the album's performer as album artist,
// album, number and count, REM DATE and REM GENRE, over the album file's own tags
// (`file`), which give whatever the sheet leaves out. A track the sheet gives no title
// is "Track N": the album file's title names no single track.
SourceTags TrackTags(const TrackPart& part, const std::optional<SourceTags>& file);

// The row's name of a track: "05 Title", "05 Track 5" without a title; a '/' in the
// title, which no file name can hold, becomes '-'.
std::string TrackRowName(const CueTrack& track);

// How a track is named where its album file's path alone would not tell it apart:
// "PATH #03 Title" (the sheet's number and title), "PATH #03" without a title.
std::string TrackLabel(const std::string& path, const TrackPart& part);

// A track's part as one text, for a cell of the window's list ("START:END", then one
// "key=value" line per tag), and back; nothing for a text that is no part.
std::string PartText(const TrackPart& part);
std::optional<TrackPart> PartOfText(const std::string& text);

// True for a file name that ends in ".cue" (any case).
bool IsCueSheet(const std::string& path);

}  // namespace vk
