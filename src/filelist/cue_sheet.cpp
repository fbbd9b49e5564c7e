/*
 * Turns added paths into list rows, putting a sheet's tracks in place of the sheet and the audio
 * it covers. ApplyCueSheets makes two passes, because a sheet may come after its audio file in the
 * list. The first runs Expand on the sheets, which takes its text from ReadSheet and checks the
 * audio, and maps the sheet's path and its audio paths to one entry. The second walks the paths in
 * order and places the rows, trying EmbeddedTracks for files no sheet claimed. A sheet that cannot
 * be used yields a reason text, and its audio is then treated like any other file.
 */
#include "filelist/cue_sheet.h"

#include <algorithm>
#include <map>
#include <set>

#include "filelist/music_rules.h"
#include "filelist/source_tags.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "platform/posix/text_encoding.h"

namespace vk {

namespace {
// `rows` are ready to list; `audio` lets ApplyCueSheets claim those files, so they get no row of
// their own.
struct Expanded {
    std::vector<ListedMusic> rows;
    std::vector<std::string> audio;  // the audio files the tracks come from
};

// The sheet read in the likeliest encoding whose FILE lines all name files that are
// there; in the likeliest one when none does.
std::optional<CueSheet> ReadSheet(const std::string& sheetPath,
                                  const std::vector<std::string>& names, std::string& why) {
    std::optional<CueSheet> likeliest;
    std::string firstError;
    for (const std::string& text : TextToUtf8Candidates(ReadFileBytes(sheetPath))) {
        std::string error;
        std::optional<CueSheet> sheet = ParseCueSheet(text, &error);
        if (!sheet) {
            // Candidates come likeliest first, so the first error is the one worth reporting when
            // no reading parses.
            if (firstError.empty()) firstError = error;
            continue;
        }
        if (std::all_of(
                sheet->files.begin(), sheet->files.end(),
                [&names](const std::string& named) { return !FindCueAudio(named, names).empty(); }))
            return sheet;
        // Kept although a named file was not found: Expand then has a sheet to work with and can
        // report that file by name.
        if (!likeliest) likeliest = std::move(sheet);
    }
    if (!likeliest) why = firstError;
    return likeliest;
}

std::optional<Expanded> Expand(const std::string& sheetPath, std::string& why) {
    const std::string folder = ExtractFilePath(sheetPath);
    // Only the listing needs "./". The paths built below keep the empty folder, so "album.flac" is
    // not turned into "./album.flac" and still matches an added path by its string.
    const std::vector<std::string> names = ListFileNames(folder.empty() ? "./" : folder, "*.*");
    const std::optional<CueSheet> sheet = ReadSheet(sheetPath, names, why);
    if (!sheet) return std::nullopt;
    Expanded expanded;
    std::vector<int> rates;
    for (const std::string& named : sheet->files) {
        const std::string found = FindCueAudio(named, names);
        if (found.empty()) {
            why = "the audio file \"" + named + "\" is not there";
            return std::nullopt;
        }
        const std::string path = folder + found;
        const std::optional<SourceTags> tags = ReadSourceTags(path);
        if (!tags || tags->sampleRate <= 0) {
            why = "\"" + found + "\" cannot be read as audio";
            return std::nullopt;
        }
        // `audio` and `rates` gain one entry per FILE line, in the sheet's order, so track.file
        // indexes both.
        expanded.audio.push_back(path);
        rates.push_back(tags->sampleRate);
    }
    for (size_t i = 0; i < sheet->tracks.size(); ++i) {
        const CueTrack& track = sheet->tracks[i];
        expanded.rows.push_back({expanded.audio[track.file], TrackRowName(track),
                                 TrackPartOf(*sheet, i, rates[track.file])});
    }
    return expanded;
}

// The tracks of a sheet the audio file holds in its tags; nothing when it holds none,
// or one that cannot be used (then `why` says so).
std::optional<std::vector<ListedMusic>> EmbeddedTracks(const std::string& path, std::string& why) {
    const std::string text = ReadEmbeddedCueSheet(path);
    // `why` stays empty here, which tells the caller that there was no sheet rather than an
    // unusable one.
    if (text.empty()) return std::nullopt;
    std::string error;
    const std::optional<CueSheet> sheet = ParseCueSheet(text, &error);
    if (!sheet) {
        why = "its own sheet: " + error;
        return std::nullopt;
    }
    // A sheet inside a file describes that file: one FILE line, whatever it names.
    if (sheet->files.size() != 1) {
        why =
            "its own sheet names " + IntToStr(static_cast<int64_t>(sheet->files.size())) + " files";
        return std::nullopt;
    }
    const std::optional<SourceTags> tags = ReadSourceTags(path);
    if (!tags || tags->sampleRate <= 0) {
        why = "it cannot be read as audio";
        return std::nullopt;
    }
    std::vector<ListedMusic> rows;
    for (size_t i = 0; i < sheet->tracks.size(); ++i)
        rows.push_back(
            {path, TrackRowName(sheet->tracks[i]), TrackPartOf(*sheet, i, tags->sampleRate)});
    return rows;
}
}  // namespace

std::vector<ListedMusic> ApplyCueSheets(const std::vector<std::string>& paths,
                                        std::vector<std::string>* reasons,
                                        const std::function<void()>& between) {
    std::vector<Expanded> sheets;
    std::map<std::string, size_t> sheetOf;  // a sheet's path, or an audio file it covers
    for (const std::string& path : paths) {
        // The map already holds a sheet that was expanded, so the same path given twice is
        // expanded once.
        if (!IsCueSheet(path) || sheetOf.count(path)) continue;
        std::string why;
        std::optional<Expanded> expanded = Expand(path, why);
        if (!expanded) {
            if (reasons) reasons->push_back(DisplayText(path) + ": " + why);
            continue;
        }
        // sheets.size() is read before the push_back below, so it is the index this sheet is about
        // to get.
        sheetOf[path] = sheets.size();
        // emplace leaves an existing entry alone: when a.cue (0) and b.cue (1) both name
        // album.flac, the file stays with 0, and b.cue still lists its own tracks through its own
        // path.
        for (const std::string& audio : expanded->audio) sheetOf.emplace(audio, sheets.size());
        sheets.push_back(std::move(*expanded));
    }
    std::vector<ListedMusic> rows;
    std::set<size_t> listed;
    for (const std::string& path : paths) {
        const auto sheet = sheetOf.find(path);
        if (sheet != sheetOf.end()) {
            // The insert succeeds only for the first path that leads to this sheet, be it the
            // sheet or one of its audio files; later ones add nothing.
            if (listed.insert(sheet->second).second)
                for (const ListedMusic& row : sheets[sheet->second].rows) rows.push_back(row);
            continue;
        }
        // A sheet missing from the map failed in the first pass, which dealt with its reason; it
        // must not become a row itself.
        if (IsCueSheet(path)) continue;
        // No sheet beside it: an album file may hold its own.
        if (between && MayHoldCueSheet(path)) between();
        std::string why;
        if (std::optional<std::vector<ListedMusic>> tracks = EmbeddedTracks(path, why)) {
            rows.insert(rows.end(), tracks->begin(), tracks->end());
            continue;
        }
        // An unusable sheet in the tags does not cost the file its place: it gets a reason and
        // still a whole-file row below.
        if (!why.empty() && reasons) reasons->push_back(DisplayText(path) + ": " + why);
        rows.push_back({path, DisplayNameOf(path), std::nullopt});
    }
    return rows;
}

std::string CueReasonsText(const std::vector<std::string>& reasons) {
    std::string text = reasons.size() == 1
                           ? "A CUE sheet could not be used; its audio is listed as it is:"
                           : "These CUE sheets could not be used; their audio is listed as it is:";
    for (const std::string& reason : reasons) text += "\n" + reason;
    return text;
}

}  // namespace vk
