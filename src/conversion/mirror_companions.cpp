// The mirror's companions: covers copied, playlists written anew.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "conversion/mirror_run.h"
#include "library/companion_rules.h"
#include "library/portable_names_rules.h"
#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "platform/posix/whole_file.h"

namespace vk {

namespace {
// The companions below one root: its folders walked as the music scan walks them
// (hidden names and the destination left out, each folder once).
struct Found {
    // `folder` is the key FindCompanions looks up among the jobs' source folders, so it must be
    // spelled exactly as ExtractFilePath gives it, closing '/' included.
    std::string path, folder;
    bool playlist = false;
};

// Walks with a stack of pending folders instead of recursion. `root` must end in '/', because
// entry names are appended to it directly.
void WalkRoot(const std::string& root, const FolderId& dest, const std::vector<std::string>& masks,
              std::vector<Found>& found) {
    std::set<FolderId> seen;
    std::vector<std::string> pending = {root};
    while (!pending.empty()) {
        const std::string folder = pending.back();
        pending.pop_back();
        FolderId id;
        // The identity, not the path, decides whether a folder was visited, so a link back to a
        // parent cannot make the walk endless. A folder whose identity can't be read is not
        // skipped here; ListFolder then decides.
        if (FolderIdOf(folder, id) && (id == dest || !seen.insert(id).second)) continue;
        std::vector<DirEntry> entries;
        if (!ListFolder(folder, entries)) continue;
        for (const DirEntry& e : entries) {
            if (e.name[0] == '.') continue;
            if (e.isDir) {
                pending.push_back(folder + e.name + "/");
            } else if (e.isRegular && IsPlaylist(e.name)) {
                // Tested before the masks, so a playlist whose name also matches a mask still
                // counts as a playlist.
                found.push_back({folder + e.name, folder, true});
            } else if (e.isRegular && IsCompanion(e.name, masks)) {
                found.push_back({folder + e.name, folder, false});
            }
        }
    }
}
}  // namespace

namespace {
// Where each folder's music goes (a name template may spread it over folders).
using OutputFolders = std::unordered_map<std::string, std::set<std::string>>;
// Maps a source folder to the set of output folders its jobs write to; a folder without jobs has
// no entry.
OutputFolders OutputFoldersOf(const BatchPlan& plan) {
    OutputFolders outputFolders;
    const std::string* last = nullptr;  // jobs come folder by folder
    std::set<std::string>* folders = nullptr;
    for (const PlannedJob& job : plan.jobs) {
        // The last entry is reused while the job lies directly in that folder. After "/m/a/",
        // "/m/a/x.flac" reuses it, but "/m/a/b/y.flac" has a further '/' and is looked up anew.
        if (!last || job.path.compare(0, last->size(), *last) != 0 ||
            job.path.find('/', last->size()) != std::string::npos) {
            // A folder that comes up again later gets its existing entry back, so the order of
            // jobs affects only speed. The two pointers stay valid as the map grows, since
            // rehashing an unordered_map does not move its elements.
            const auto it = outputFolders.try_emplace(ExtractFilePath(job.path)).first;
            last = &it->first;
            folders = &it->second;
        }
        folders->insert(job.outputFolder);
    }
    return outputFolders;
}

// The covers and playlists among the files the scan found.
std::vector<Found> CompanionsAmong(const std::vector<std::string>& files,
                                   const std::vector<std::string>& masks) {
    std::vector<Found> found;
    for (const std::string& path : files) {
        const std::string name = ExtractFileName(path);
        if (IsPlaylist(name))
            found.push_back({path, ExtractFilePath(path), true});
        else if (IsCompanion(name, masks))
            found.push_back({path, ExtractFilePath(path), false});
    }
    return found;
}
}  // namespace

// Rebuilds the list from nothing, from the library's file list when there is one and otherwise by
// walking the roots. Nothing is copied or written here; CopyCompanions and WritePlaylists work
// through the list later.
void MirrorRun::FindCompanions() {
    companions_.clear();
    if (settings_.companionMasks.empty() && !settings_.playlists) return;
    const OutputFolders outputFolders = OutputFoldersOf(plan_);
    std::vector<Found> found;
    if (libraryFiles_) {
        found = CompanionsAmong(*libraryFiles_, settings_.companionMasks);
    } else {
        FolderId dest;
        FolderIdOf(dest_, dest);
        for (const std::string& root : roots_)
            WalkRoot(root, dest, settings_.companionMasks, found);
    }
    for (const std::string& root : roots_) {
        for (const Found& f : found) {
            // PlaceCompanion cuts the root off by its length, so only paths that begin with this
            // root may reach it.
            if (f.path.compare(0, root.size(), root) != 0) continue;
            // Both ways of searching collect playlists whatever the setting, so they are dropped
            // here when only covers are wanted.
            if (f.playlist && !settings_.playlists) continue;
            const auto placed = outputFolders.find(f.folder);
            PlaceCompanion(f.path, f.folder, root, f.playlist,
                           placed == outputFolders.end() ? nullptr : &placed->second);
        }
    }
}

// A null `outputFolders` means that no job has its source in this folder. A cover is then dropped,
// while a playlist keeps its sub-folder: with root "/m/" and destination "/d/", "/m/a/x.m3u" goes
// to "/d/a/x.m3u".
void MirrorRun::PlaceCompanion(const std::string& path, const std::string& folder,
                               const std::string& root, bool playlist,
                               const std::set<std::string>* outputFolders) {
    const std::string name =
        plan_.portableNames ? PortablePart(ExtractFileName(path)) : ExtractFileName(path);
    if (!outputFolders) {
        // A folder of playlists without music of its own still has its place.
        if (!playlist) return;
        const std::string sub = folder.substr(root.size());
        const std::string place = dest_ + (plan_.portableNames ? PortableFolder(sub) : sub);
        companions_.push_back({path, folder, place + name, true, false});
        return;
    }
    // The set is sorted, so the folder that gets the playlist is the first by name, whatever the
    // order of the jobs.
    for (const std::string& into : *outputFolders) {
        companions_.push_back({path, folder, into + name, playlist, false});
        if (playlist) return;  // one playlist, beside the first folder's music
    }
}

// Copies only covers marked due. A failure is reported and the loop goes on, leaving that cover's
// entry as it was.
void MirrorRun::CopyCompanions(const MirrorSay& say) {
    for (const PlannedCompanion& c : companions_) {
        if (c.playlist || !c.due) continue;
        std::string error;
        const int made = ForceDirectoriesError(ExtractFilePath(c.output));
        const CopyEnd end = made != 0
                                ? CopyEnd::Failed
                                : CopyFileWhole(c.source, c.output, &error, [] { return false; });
        if (end != CopyEnd::Copied) {
            say(c.source + ": not copied: " + (made != 0 ? SystemErrorText(made) : error));
            continue;
        }
        // Stamped after the copy, so the entry describes the file as it now lies on disk. Without
        // a stamp of the output no entry is made.
        const std::optional<FileStamp> source = StampOf(c.source), output = StampOf(c.output);
        if (!output) continue;
        mirror_.entries[Relative(c.output)] = {MadeKind::Companion,
                                               c.source,
                                               {source ? source->size : 0, 0},
                                               source ? source->mtimeNs : 0,
                                               *output};
        changed_ = true;
        ++tally_.companions;
        say(c.source + ": copied");
    }
}

// Needs the results of the finished batch, in the order of the plan's jobs, because a playlist may
// name only outputs that are there.
void MirrorRun::WritePlaylists(const std::vector<JobStatus>& results, const MirrorSay& say) {
    if (std::none_of(companions_.begin(), companions_.end(),
                     [](const PlannedCompanion& c) { return c.playlist; }))
        return;
    // The output of each source that has one after the batch.
    std::map<std::string, std::string> outputOf;
    for (size_t j = 0; j < plan_.jobs.size(); ++j) {
        const PlannedJob& job = plan_.jobs[j];
        // A job beyond the end of `results` counts as not started.
        const JobStatus status = j < results.size() ? results[j] : JobStatus::NotStarted;
        const bool there =
            status == JobStatus::Converted || status == JobStatus::Kept || mirror_.moved[j];
        // Tracks of a file are left out, since several of them share one source path and none
        // stands for the whole file. If a path occurs twice, the first output is kept.
        if (there && !job.part) outputOf.emplace(job.path, plan_.Output(job));
    }
    const auto lookup = [&](const std::string& source) -> std::optional<std::string> {
        const auto it = outputOf.find(source);
        if (it == outputOf.end()) return std::nullopt;
        return it->second;
    };
    for (const PlannedCompanion& c : companions_)
        if (c.playlist) WritePlaylist(c, lookup, say);
}

void MirrorRun::WritePlaylist(const PlannedCompanion& c, const PlaylistLookup& lookup,
                              const MirrorSay& say) {
    const std::string relative = Relative(c.output);
    const std::optional<FileStamp> there = StampOf(c.output);
    const auto entry = mirror_.entries.find(relative);
    // An entry alone is not enough: the file must still match what was recorded, so a playlist
    // edited since then is left alone.
    const bool ours = entry != mirror_.entries.end() && StillAsMade(entry->second, there);
    if (there && !ours) return;  // a playlist the mirror did not write stays
    std::string text;
    try {
        text = ReadFileBytes(c.source);
    } catch (const std::exception& e) {
        return say(c.source + ": not written: " + e.what());
    }
    const RewrittenPlaylist rewritten =
        RewritePlaylist(text, c.folder, ExtractFilePath(c.output), lookup);
    tally_.leftOut += rewritten.leftOut;
    // With 2 of 12 entries left out, the note begins " (2 of 12 entries left out"; with none it is
    // empty.
    const std::string note = rewritten.leftOut > 0
                                 ? " (" + IntToStr(rewritten.leftOut) + " of " +
                                       IntToStr(rewritten.entries) +
                                       " entries left out: their files have no output)"
                                 : "";
    // Equal bytes are not written again, so the file, its entry and the tally stay unchanged; only
    // left-out entries are still reported.
    if (there && ReadFileBytes(c.output) == rewritten.text) {
        if (!note.empty()) say(c.output + ": kept" + note);
        return;
    }
    try {
        ForceDirectories(ExtractFilePath(c.output));
        WriteFileAtomic(c.output, rewritten.text);
    } catch (const std::exception& e) {
        return say(c.output + ": not written: " + e.what());
    }
    // Reached only after a successful write. The new stamp is what a later StillAsMade check
    // compares with to recognise the playlist as the mirror's own.
    const std::optional<FileStamp> source = StampOf(c.source), written = StampOf(c.output);
    if (!written) return;
    mirror_.entries[relative] = {MadeKind::Playlist,
                                 c.source,
                                 {source ? source->size : 0, 0},
                                 source ? source->mtimeNs : 0,
                                 *written};
    changed_ = true;
    ++tally_.playlists;
    say(c.output + ": written" + note);
}

}  // namespace vk
