/*
 * Reads CUE sheets and describes each audio track as a range of samples with tags. ParseCueSheet
 * feeds CueReader one line at a time; Finish then checks the tracks and sets their bounds, since a
 * track's end is known only from the next one. Times stay in CD frames, 75 to a second, until
 * TrackPartOf converts them for a sample rate and gathers the tags. From that part come the merged
 * tags of TrackTags, the label of TrackLabel and the text form that PartText writes and PartOfText
 * reads back.
 */
#include "filelist/cue_rules.h"

#include <algorithm>

#include "filelist/music_rules.h"
#include "platform/posix/strutil.h"

namespace vk {

namespace {
// Upper-cases A-Z only.
std::string Upper(std::string text) {
    // Other bytes, such as those of UTF-8 letters, pass through unchanged whatever the locale.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Splits off the first word of `rest` (up to a blank) and returns it.
std::string TakeWord(std::string& rest) {
    size_t start = rest.find_first_not_of(" \t");
    if (start == std::string::npos) {
        rest.clear();
        return "";
    }
    // The blank after the word stays in `rest`, and the next call skips it: "01 00:03:12" returns
    // "01" and leaves " 00:03:12".
    size_t end = rest.find_first_of(" \t", start);
    std::string word = rest.substr(start, end == std::string::npos ? end : end - start);
    rest = end == std::string::npos ? "" : rest.substr(end);
    return word;
}

// A value as sheets write it: in double quotes (which may hold blanks), or bare.
std::string Value(const std::string& rest) {
    const std::string text = Trim(rest);
    if (!text.empty() && text.front() == '"') {
        const size_t close = text.find('"', 1);
        // The text starts after the opening quote, so its length is `close - 1`. Anything behind
        // the closing quote is dropped; without a closing quote the value runs to the line's end.
        return text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return text;
}

// FILE's name: quoted, or everything before the last word (the file type).
std::string FileName(const std::string& rest) {
    const std::string text = Trim(rest);
    if (!text.empty() && text.front() == '"') return Value(text);
    const size_t blank = text.find_last_of(" \t");
    // `My Album.wav WAVE` gives "My Album.wav". A single bare word is taken whole as the name,
    // with no type split off.
    return blank == std::string::npos ? text : Trim(text.substr(0, blank));
}

bool ParseNumber(const std::string& text, int64_t& value) {
    // Fifteen digits at most keep the value below 10^15, so the sum cannot overflow, and ParseTime
    // can still multiply it by 4500. Signs and blanks are refused. On false, `value` may hold the
    // digits read so far, so callers use it only after true.
    if (text.empty() || text.size() > 15) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// "mm:ss:ff" in CD frames; minutes may pass 99 on long files.
bool ParseTime(const std::string& text, int64_t& frames) {
    const size_t a = text.find(':');
    // Without a first colon `b` is npos as well, so the one test below covers both. A third colon
    // ends up in the frame text, where ParseNumber refuses it.
    const size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos) return false;
    int64_t m = 0, s = 0, f = 0;
    if (!ParseNumber(text.substr(0, a), m) || !ParseNumber(text.substr(a + 1, b - a - 1), s) ||
        !ParseNumber(text.substr(b + 1), f) || s >= 60 || f >= 75)
        return false;
    // "03:25:40" gives (3 * 60 + 25) * 75 + 40 = 15415 frames.
    frames = (m * 60 + s) * 75 + f;
    return true;
}

std::optional<CueSheet> Fail(std::string* error, int line, const std::string& why) {
    if (error) *error = line > 0 ? "line " + IntToStr(line) + ": " + why : why;
    return std::nullopt;
}

// A sheet read line by line. Each command's handler returns why the line cannot be
// read, empty when it can.
class CueReader {
public:
    // `rest` is a copy because TakeWord eats the keyword from it. The number is kept so that Track
    // can remember it for faults that only Finish can find.
    std::string Line(std::string rest, int number) {
        line_ = number;
        const std::string keyword = Upper(TakeWord(rest));
        if (keyword == "FILE") return File(rest);
        if (keyword == "TRACK") return Track(rest);
        if (keyword == "INDEX") return Index(rest);
        if (keyword == "TITLE" || keyword == "PERFORMER" || keyword == "SONGWRITER")
            return Credit(keyword, rest);
        // A remark cannot fail, so it falls through to the empty reason, as blank lines and
        // unknown commands do.
        if (keyword == "REM") Remark(rest);
        // CATALOG, ISRC, FLAGS, PREGAP, POSTGAP, CDTEXTFILE: nothing to split by.
        return "";
    }

    // To be called once, after the last line: it appends to the sheet's tracks and then moves the
    // sheet out of the reader.
    std::optional<CueSheet> Finish(std::string* error) {
        if (sheet_.files.empty()) return Fail(error, 0, "no FILE line");
        // All tracks are checked before the first bound is set, because Bound reads the INDEX 01
        // and the file of the next track too.
        for (const Parsed& parsed : tracks_)
            if (!parsed.started)
                return Fail(error, parsed.line,
                            "track " + IntToStr(parsed.track.number) + " has no INDEX 01");
        // A data track still ends the audio track before it.
        for (size_t i = 0; i < tracks_.size(); ++i) {
            // Bound fails only when a next track exists, so `tracks_[i + 1]` is in range here. The
            // message gives the next track's line, as that is the one that begins too early.
            if (!Bound(i)) {
                const Parsed& next = tracks_[i + 1];
                return Fail(error, next.line,
                            "track " + IntToStr(next.track.number) + " begins before track " +
                                IntToStr(tracks_[i].track.number) + " ends");
            }
            if (tracks_[i].audio) sheet_.tracks.push_back(tracks_[i].track);
        }
        if (sheet_.tracks.empty()) return Fail(error, 0, "no audio TRACK");
        return std::move(sheet_);
    }

private:
    // A track together with what only the reader needs; just `track` goes into the finished sheet.
    struct Parsed {
        CueTrack track;
        bool audio = true;
        bool started = false;  // INDEX 01 seen
        int line = 0;
    };

    std::string File(const std::string& rest) {
        const std::string name = FileName(rest);
        if (name.empty()) return "FILE names no file";
        // Tracks refer to a file by its position in this list, so a name that comes twice is kept
        // as two entries.
        sheet_.files.push_back(name);
        return "";
    }

    std::string Track(std::string rest) {
        if (sheet_.files.empty()) return "TRACK before any FILE";
        int64_t number = 0;
        if (!ParseNumber(TakeWord(rest), number)) return "TRACK without a number";
        Parsed parsed;
        parsed.track.number = static_cast<int>(number);
        // Any other mode, or none at all, marks a data track. It needs an INDEX 01 like the rest,
        // but Finish leaves it out of the result.
        parsed.audio = Upper(TakeWord(rest)) == "AUDIO";
        parsed.line = line_;
        tracks_.push_back(parsed);
        return "";
    }

    std::string Index(std::string rest) {
        if (tracks_.empty()) return "INDEX outside a TRACK";
        int64_t index = 0, frames = 0;
        // The words are taken in two statements because each call shortens `rest`; their order
        // decides which is the index and which the time.
        const std::string indexText = TakeWord(rest);
        const std::string timeText = TakeWord(rest);
        if (!ParseNumber(indexText, index)) return "INDEX without a number";
        if (!ParseTime(timeText, frames)) return "\"" + timeText + "\" is no mm:ss:ff time";
        // The track belongs to the file its INDEX 01 lies in; an INDEX 00 before
        // a FILE line is the end of the file before.
        Parsed& current = tracks_.back();
        // The first INDEX 01 counts and a repeated one is ignored. Other indexes must be well
        // formed, but their times are not kept.
        if (index == 1 && !current.started) {
            current.started = true;
            current.track.index1 = frames;
            // The list cannot be empty here, since Track refuses a track before any FILE line.
            current.track.file = sheet_.files.size() - 1;
        }
        return "";
    }

    // TITLE, PERFORMER, SONGWRITER: the album's before the first TRACK, then the track's.
    std::string Credit(const std::string& keyword, const std::string& rest) {
        const bool album = tracks_.empty();
        // The condition also guards `back()`, which must not be called on an empty list.
        std::string& title = album ? sheet_.title : tracks_.back().track.title;
        std::string& performer = album ? sheet_.performer : tracks_.back().track.performer;
        std::string& songwriter = album ? sheet_.songwriter : tracks_.back().track.songwriter;
        std::string& field = keyword == "TITLE"       ? title
                             : keyword == "PERFORMER" ? performer
                                                      : songwriter;
        // A repeated command replaces the earlier value.
        field = Value(rest);
        return "";
    }

    // The album's REM lines; a track's are of no use.
    void Remark(std::string rest) {
        const std::string what = Upper(TakeWord(rest));
        if (!tracks_.empty()) return;
        if (what == "DATE")
            sheet_.date = Value(rest);
        else if (what == "GENRE")
            sheet_.genre = Value(rest);
        else if (what == "DISCID")
            sheet_.discId = Value(rest);
        else if (what == "COMMENT")
            sheet_.comment = Value(rest);
    }

    // Sets the part of its file track `i` is; false when the next track in the same
    // file does not begin after it.
    bool Bound(size_t i) {
        CueTrack& track = tracks_[i].track;
        // File positions only grow from track to track, so the tracks of one file are neighbours
        // and the one before is enough to look at.
        const bool firstInFile = i == 0 || tracks_[i - 1].track.file != track.file;
        // The first track starts at 0 so that audio before its INDEX 01 is not lost. With INDEX 01
        // at frames 150, 15000 and 30000, the parts are 0 to 15000, 15000 to 30000, and 30000 to
        // the file's end.
        track.from = firstInFile ? 0 : track.index1;
        if (i + 1 < tracks_.size() && tracks_[i + 1].track.file == track.file) {
            track.to = tracks_[i + 1].track.index1;
            // Compared with `index1` and not `from`: a first track at 150 followed by one at 100
            // would otherwise pass as 0 to 100. Equal times fail too, as the track would be empty.
            if (track.to <= track.index1) return false;
        }
        return true;
    }

    CueSheet sheet_;
    std::vector<Parsed> tracks_;
    int line_ = 0;
};
}  // namespace

// Stops at the first line that cannot be read; no partial sheet is returned. `error` may be null
// when the reason is not wanted.
std::optional<CueSheet> ParseCueSheet(const std::string& text, std::string* error) {
    CueReader reader;
    int lineNumber = 0;
    size_t pos = 0;
    // `<=` lets an empty text count as one empty line, which leads to the "no FILE line" reason. A
    // text that ends in a line break yields one more empty line, which the reader accepts.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        // TakeWord splits at blanks and tabs only, so a carriage return left in place would stick
        // to the last word and make an INDEX time unreadable.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (const std::string why = reader.Line(std::move(line), lineNumber); !why.empty())
            return Fail(error, lineNumber, why);
    }
    return reader.Finish(error);
}

int64_t CueFrameToSample(int64_t frames, int sampleRate) {
    if (sampleRate <= 0) return 0;
    // A time this far out lies past the end of any file: it stays the farthest sample.
    if (frames > kFarthestSample / sampleRate) return kFarthestSample;
    // Multiplying before dividing keeps the fraction until the end; the result is rounded down. At
    // 44100 Hz a frame is 588 samples, so 15415 frames are 9064020. The test above keeps the
    // product within `kFarthestSample`.
    return frames * sampleRate / 75;
}

// Makes three passes, each looser than the last, over the whole list, so an exact match wins even
// when a looser one stands earlier. The name is returned as the folder spells it, and empty when
// nothing fits.
std::string FindCueAudio(const std::string& named, const std::vector<std::string>& folderNames) {
    // Sheets made on other systems may name the file with a folder or backslashes.
    std::string name = named;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    for (const std::string& candidate : folderNames)
        if (candidate == name) return candidate;
    for (const std::string& candidate : folderNames)
        if (SameText(candidate, name)) return candidate;
    // The last resort ignores the kind of file the sheet names and compares display names. Only
    // here must a candidate be music, and sheets are left out because a sheet often shares its
    // audio's name.
    const std::string base = DisplayNameOf(name);
    for (const std::string& candidate : folderNames)
        if (IsMusicFile(candidate) && !IsCueSheet(candidate) &&
            SameText(DisplayNameOf(candidate), base))
            return candidate;
    return "";
}

// `index` must be below the number of tracks; it is not checked. It counts the audio tracks kept
// by the parser and is not the number written in the sheet.
TrackPart TrackPartOf(const CueSheet& sheet, size_t index, int sampleRate) {
    const CueTrack& track = sheet.tracks[index];
    TrackPart part;
    part.start = CueFrameToSample(track.from, sampleRate);
    // A negative `to` means the track runs to the end of its file, written as -1 in the part.
    part.end = track.to < 0 ? -1 : CueFrameToSample(track.to, sampleRate);
    // Two times past any end are one sample: the track begins past its file's end.
    if (part.end >= 0 && part.end <= part.start) part.end = -1;
    // Empty values are left out, so TrackTags keeps what the audio file says for them.
    const auto add = [&](const char* key, const std::string& value) {
        if (!value.empty()) part.tags.emplace_back(key, value);
    };
    add("title", track.title);
    add("artist", track.performer.empty() ? sheet.performer : track.performer);
    add("album", sheet.title);
    add("album_artist", sheet.performer);
    add("composer", track.songwriter.empty() ? sheet.songwriter : track.songwriter);
    // The number is the sheet's own, but the total counts audio tracks only: number 5 among 12 of
    // them gives "5/12".
    add("track",
        IntToStr(track.number) + "/" + IntToStr(static_cast<int64_t>(sheet.tracks.size())));
    add("date", sheet.date);
    add("genre", sheet.genre);
    return part;
}

namespace {
// The first run of four digits in a date ("1997", "1997-05-01", "May 1997"); 0 for none.
int YearOf(const std::string& date) {
    // A digit on either side rules a group out, so "19970501" gives 0 and not 1997. Adding 4 to
    // `i` instead of subtracting it from the size keeps short texts from wrapping around.
    for (size_t i = 0; i + 4 <= date.size(); ++i) {
        int64_t year = 0;
        if ((i == 0 || date[i - 1] < '0' || date[i - 1] > '9') &&
            (i + 4 == date.size() || date[i + 4] < '0' || date[i + 4] > '9') &&
            ParseNumber(date.substr(i, 4), year))
            return static_cast<int>(year);
    }
    return 0;
}

// "5/12" as its number and count; 0 for a part that is missing.
void TrackNumbers(const std::string& text, int& number, int& count) {
    int64_t value = 0;
    const size_t slash = text.find('/');
    // Without a slash the whole text is the number. A part that is missing, unreadable or above
    // 99999 leaves its reference as the caller set it.
    if (ParseNumber(text.substr(0, slash), value) && value <= 99999)
        number = static_cast<int>(value);
    if (slash != std::string::npos && ParseNumber(text.substr(slash + 1), value) && value <= 99999)
        count = static_cast<int>(value);
}
}  // namespace

SourceTags TrackTags(const TrackPart& part, const std::optional<SourceTags>& file) {
    SourceTags tags = file.value_or(SourceTags{});
    // The file's title names the whole recording and not this track, so it must not show through
    // when the sheet gives none.
    tags.title.clear();
    for (const auto& [key, value] : part.tags) {
        if (key == "title") tags.title = value;
        if (key == "artist") tags.artist = value;
        if (key == "album") tags.album = value;
        if (key == "album_artist") tags.albumArtist = value;
        if (key == "genre") tags.genre = value;
        // A date without a year keeps the file's year.
        if (key == "date" && YearOf(value) > 0) tags.year = YearOf(value);
        if (key == "track") TrackNumbers(value, tags.track, tags.trackTotal);
    }
    // Has to follow the loop, which sets the track number used here. A title of blanks counts as
    // missing.
    if (Trim(tags.title).empty()) tags.title = "Track " + IntToStr(tags.track);
    return tags;
}

std::string TrackRowName(const CueTrack& track) {
    std::string number = IntToStr(track.number);
    if (number.size() < 2) number = "0" + number;
    std::string title = track.title.empty() ? "Track " + IntToStr(track.number) : track.title;
    // Neither character can stand in a Linux file name, and a '/' would read as a folder.
    for (char& c : title)
        if (c == '/' || c == '\0') c = '-';
    return number + " " + title;
}

std::string TrackLabel(const std::string& path, const TrackPart& part) {
    std::string number, title;
    for (const auto& [key, value] : part.tags) {
        if (key == "track") number = value.substr(0, value.find('/'));
        if (key == "title") title = value;
    }
    // Pads to two digits, so 5 becomes "05"; a part without a track tag shows "00".
    if (number.size() < 2) number = std::string(2 - number.size(), '0') + number;
    return path + " #" + number + (title.empty() ? "" : " " + title);
}

// A range and then one tag to a line, such as "0:8820000" followed by "title=Intro"; an open end
// is left blank, as in "8820000:". Values must hold no line break, which is true of those from
// ParseCueSheet, as each is cut from a single line.
std::string PartText(const TrackPart& part) {
    std::string text = IntToStr(part.start) + ":" + (part.end < 0 ? "" : IntToStr(part.end));
    for (const auto& [key, value] : part.tags) text += "\n" + key + "=" + value;
    return text;
}

std::optional<TrackPart> PartOfText(const std::string& text) {
    // The minimum turns npos into the text's length when there are no tag lines.
    const size_t lineEnd = std::min(text.find('\n'), text.size());
    const std::string range = text.substr(0, lineEnd);
    const size_t colon = range.find(':');
    TrackPart part;
    if (colon == std::string::npos || !ParseNumber(range.substr(0, colon), part.start))
        return std::nullopt;
    // Nothing after the colon is an open end and leaves `end` at its default; anything there must
    // be a number.
    if (colon + 1 < range.size() && !ParseNumber(range.substr(colon + 1), part.end))
        return std::nullopt;
    size_t pos = lineEnd;
    while (pos < text.size()) {
        // `pos` rests on the line break before the next tag. A break at the very end therefore
        // gives an empty line, which has no '=' and makes the whole text unreadable.
        const size_t start = pos + 1;
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // The first '=' splits, so a value may contain more of them but a key may not.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return std::nullopt;
        part.tags.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        pos = end;
    }
    return part;
}

// Judged by the ending alone, in either case; the file is not opened.
bool IsCueSheet(const std::string& path) { return EndsWith(Lower(path), ".cue"); }

}  // namespace vk
