// A run that keeps a destination in step with the library (--mirror, --watch, the
// window's "Mirror the folder"): around the batch of the job plan, it moves the
// outputs of moved sources before the conversions, records what the batch made, copies
// the companions, writes the playlists and, when every file was converted, removes the
// outputs whose source is gone, with the folders that this leaves empty.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "conversion/job_plan.h"
#include "conversion/job_rules.h"
#include "library/mirror_rules.h"

namespace vk {

struct MirrorSettings {
    std::vector<std::string> companionMasks;  // see CompanionMasks
    bool playlists = true;
    // A source changed less than this long ago (by its time) is left for a later run:
    // it may still be being written. 0: none is.
    int64_t settleNs = 0;
    int64_t nowNs = 0;  // the time to measure that against
};
// The settings the batch's options give: the companions they name, else the usual ones.
MirrorSettings MirrorSettingsFor(const BatchOptions& options);

// What the end of a mirrored batch says: "2 outputs moved, 1 removed."; and why outputs
// whose source is gone were kept when some were.
std::string MirrorEndText(const MirrorTally& tally);

// One line for the log or standard error; paths in it are as they are (the command
// line escapes their control characters).
using MirrorSay = std::function<void(const std::string& line)>;

// A companion of the library (a cover, a playlist) and where it goes.
class MirrorRun;

struct PlannedCompanion {
    std::string source;  // absolute
    std::string folder;  // the source's folder, ending in '/'
    std::string output;  // absolute
    bool playlist = false;
    bool due = false;  // a cover to copy: missing, or its source changed
};

// Whether a job's output stays as it is, with or without a mirror: the mirror's own of
// the source as it is, or one a move brings; else as KeepsOutput says, except that an
// output the mirror converts over (Replaces) stays only when it is a listed file. The
// window marks its rows, the batch passes its jobs over and a dry run leaves them out by
// this one rule.
bool KeepsOutput(ExistingAnswer answer, const BatchPlan& plan, int job, const MirrorRun* mirror);

// What a plain run (no mirror) would do: one line per file it would convert or copy,
// and a last line that sums it up.
std::vector<std::string> PlainDryRunLines(const BatchPlan& plan, ExistingAnswer existing);

class MirrorRun {
public:
    // `dest` ends in '/'; `roots` are the folders mirrored (absolute, ending in '/').
    MirrorRun(const BatchPlan& plan, std::string dest, std::vector<std::string> roots,
              MirrorSettings settings);

    // The files of the library's folders that are no music, as the scan found them:
    // the companions are taken from these instead of looking at the folders again.
    void TakeLibraryFiles(std::vector<std::string> files) { libraryFiles_ = std::move(files); }
    // The destination's list, read already (ReadManifest, while the library was
    // scanned); without it Plan reads it.
    void TakeManifest(MirrorEntries entries) { manifest_ = std::move(entries); }
    // Looks at the destination, its list and the library; changes nothing.
    void Plan();
    // What a run would do, one line each (paths as they are), and a last line that sums
    // it up; for the answer `existing` to outputs that are there.
    std::vector<std::string> DryRunLines(ExistingAnswer existing) const;

    // Before the batch: moves the outputs of moved sources.
    void MoveOutputs(const MirrorSay& say);
    // Per job, for the batch: its output came by a move (it is not converted); the file
    // at its output is the mirror's own from another source or from the source before
    // it changed (it is converted, not kept); the output is the mirror's own of the
    // source as it is (kept); its source is still changing (it is left out of this run).
    bool Moved(int job) const { return mirror_.moved[Index(job)]; }
    bool Replaces(int job) const { return mirror_.replaces[Index(job)]; }
    bool Keeps(int job) const { return mirror_.keeps[Index(job)]; }
    bool Deferred(int job) const { return deferred_[Index(job)]; }
    // After a job's tool wrote its output: it goes into the list at once.
    void Converted(int job);
    // After the batch (and its album step): records what the batch wrote, copies the
    // companions, writes the playlists and, when `complete` (nothing failed nor was
    // stopped), removes the outputs whose source is gone. Writes the list.
    MirrorTally Finish(const std::vector<JobStatus>& results, bool complete, const MirrorSay& say);

    const MirrorPlan& Planned() const { return mirror_; }
    const std::vector<PlannedCompanion>& Companions() const { return companions_; }
    const MirrorTally& Tally() const { return tally_; }

private:
    static size_t Index(int job) { return static_cast<size_t>(job); }
    std::string Relative(const std::string& output) const;
    void FindCompanions();
    void CopyCompanions(const MirrorSay& say);
    void PlaceCompanion(const std::string& path, const std::string& folder, const std::string& root,
                        bool playlist, const std::set<std::string>* outputFolders);
    void WritePlaylists(const std::vector<JobStatus>& results, const MirrorSay& say);
    using PlaylistLookup = std::function<std::optional<std::string>(const std::string&)>;
    void WritePlaylist(const PlannedCompanion& c, const PlaylistLookup& lookup,
                       const MirrorSay& say);
    void RemoveGone(bool complete, const MirrorSay& say);
    void RemoveEmptyFoldersAbove(const std::string& path);

    const BatchPlan& plan_;
    const std::string dest_;
    const std::vector<std::string> roots_;
    const MirrorSettings settings_;
    MirrorPlan mirror_;
    std::vector<bool> deferred_;
    std::vector<PlannedCompanion> companions_;
    std::optional<std::vector<std::string>> libraryFiles_;
    std::optional<MirrorEntries> manifest_;
    MirrorTally tally_;
    bool changed_ = false;  // the list differs from the file
};

}  // namespace vk
