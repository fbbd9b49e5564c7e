/*
 * Turns a batch's job plan into a mirrored run and carries out the steps around the conversions.
 * Plan gathers stamps of sources and outputs, the destination's list and the companions, and
 * PlanMirror makes of them the moves, removals and per-job flags that the other methods read, so
 * Plan comes first. MoveOutputs then runs before the batch, Converted after a written output, and
 * Finish at the end. They share the entries, keyed by output path below the destination, and a
 * flag that tells whether the list on disk is behind them. Before a listed file is moved or
 * removed, its present stamp is checked against its entry.
 */
#include "conversion/mirror_run.h"

#include <algorithm>

#include "library/companion_rules.h"
#include "library/mirror_manifest.h"
#include "platform/posix/error.h"
#include "platform/posix/file_stamp.h"
#include "platform/posix/files.h"
#include "platform/posix/library_files.h"
#include "platform/posix/strutil.h"

namespace vk {

// The plan is held by reference, so it must outlive this object, and its jobs must keep their
// order: job numbers index both the plan and the mirror's flags.
MirrorRun::MirrorRun(const BatchPlan& plan, std::string dest, std::vector<std::string> roots,
                     MirrorSettings settings)
    : plan_(plan),
      dest_(std::move(dest)),
      roots_(std::move(roots)),
      settings_(std::move(settings)) {}

// Leaves settleNs at 0, so no source is deferred unless the caller sets it, together with nowNs.
MirrorSettings MirrorSettingsFor(const BatchOptions& options) {
    MirrorSettings settings;
    settings.companionMasks =
        CompanionMasks(options.companions.empty() ? DefaultCompanions : options.companions);
    return settings;
}

// The key of an output in the list: with dest_ "/m/", "/m/A/x.mp3" becomes "A/x.mp3". The slash
// that ends dest_ keeps "/m2/x.mp3" from matching "/m"; a path outside the destination comes back
// whole.
std::string MirrorRun::Relative(const std::string& output) const {
    return output.compare(0, dest_.size(), dest_) == 0 ? output.substr(dest_.size()) : output;
}

namespace {
// The job as the mirror sees it, from what the plan saw.
MirrorJob MirrorJobOf(const BatchPlan& plan, const PlannedJob& job, const std::string& output,
                      const MirrorSettings& settings) {
    MirrorJob m;
    m.source = job.path;
    const SeenFile& out = job.seenOutput;
    // What the plan already saw saves a look at the disk; a missing folder means there is no
    // output either. Only an output the plan did not look at is stamped now.
    m.seen = out.known ? (out.folderMissing ? std::nullopt : out.stamp) : StampOf(plan.Output(job));
    const std::optional<FileStamp> source = SourceStampOf(job);
    // A size of -1 marks a source without a stamp, since an empty file has size 0.
    m.sourceSize = source ? source->size : -1;
    m.sourceMtimeNs = source ? source->mtimeNs : 0;
    m.track = job.part.has_value();
    // With nowNs 100 and settleNs 30, a source of time 71 is deferred and one of time 70 is not. A
    // time ahead of the clock defers too.
    m.deferred =
        settings.settleNs > 0 && source && source->mtimeNs > settings.nowNs - settings.settleNs;
    m.output = output;
    return m;
}
}  // namespace

void MirrorRun::Plan() {
    MirrorInputs in;
    in.roots = roots_;
    in.ext = plan_.ext;
    // A list handed in by TakeManifest is used up here, so a second Plan reads the file again.
    in.entries = manifest_ ? std::move(*manifest_) : ReadManifest(dest_);
    manifest_.reset();
    deferred_.assign(plan_.jobs.size(), false);
    // Sized before the parts run, so that each part writes only its own elements and nothing is
    // reallocated under another.
    in.jobs.resize(plan_.jobs.size());
    InParts(plan_.jobs.size(), [&](size_t from, size_t to) {
        for (size_t j = from; j < to; ++j) {
            const PlannedJob& job = plan_.jobs[j];
            in.jobs[j] = MirrorJobOf(plan_, job, Relative(plan_.Output(job)), settings_);
        }
    });
    // Filled in one loop after the parts: elements of a vector<bool> share bytes, so parts running
    // side by side could not write them safely.
    for (size_t j = 0; j < plan_.jobs.size(); ++j) {
        deferred_[j] = in.jobs[j].deferred;
        if (deferred_[j]) ++tally_.deferred;
    }
    // Has to come before PlanMirror, which is told the companions' sources and outputs along with
    // the jobs.
    FindCompanions();
    for (const PlannedCompanion& c : companions_) {
        in.otherSources.insert(c.source);
        in.otherOutputs.push_back(Relative(c.output));
    }
    // Entries hold paths below the destination, so the prefix is put back before the disk is
    // asked.
    in.stampOf = [this](const std::string& output) { return StampOf(dest_ + output); };
    in.sourceThere = [](const std::string& source) { return PathExists(source); };
    in.contentOf = [this](size_t job) { return ContentIdOf(plan_.jobs[job].path); };
    in.madeHere = [this](size_t j) {
        const PlannedJob& job = plan_.jobs[j];
        // A file that is its own output, or the source itself, is nobody's to move.
        if (job.settled.ownSource || job.settled.listedOutput) return false;
        if (!KeepsExistingOutput(ExistingAnswer::Update, plan_, job)) return false;
        const std::optional<FileStamp> source = SourceStampOf(job);
        const SeenFile& out = job.seenOutput;
        const std::optional<int64_t> mark =
            out.markRead ? out.sourceSizeMark : SourceSizeMark(plan_.Output(job));
        // The size mark in the output has to equal the source's present size; a missing mark or an
        // unreadable source counts as not made here.
        return source && mark && *mark == source->size;
    };
    mirror_ = PlanMirror(std::move(in));
    changed_ = mirror_.entriesChanged;

    // A cover is copied when it is not there, or its source changed since; a file there
    // that the mirror did not make stays as it is.
    // Each cover looked at side by side: a library has one in every album.
    InParts(
        companions_.size(),
        [this](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                PlannedCompanion& c = companions_[i];
                // Playlists never become due; DryRunLines lists them regardless of the flag.
                if (c.playlist) continue;
                const std::optional<FileStamp> there = StampOf(c.output);
                if (!there) {
                    c.due = true;
                    continue;
                }
                const auto entry = mirror_.entries.find(Relative(c.output));
                if (entry == mirror_.entries.end() || !StillAsMade(entry->second, there)) continue;
                const std::optional<FileStamp> source = StampOf(c.source);
                // Any difference counts, not only a later time, so a cover replaced by an older
                // file is copied as well. A cover whose source is gone is not due.
                c.due = source && (source->size != entry->second.sourceId.size ||
                                   source->mtimeNs != entry->second.sourceMtimeNs);
            }
        },
        500);
}

bool KeepsOutput(ExistingAnswer answer, const BatchPlan& plan, int job, const MirrorRun* mirror) {
    const PlannedJob& j = plan.jobs[static_cast<size_t>(job)];
    if (!mirror) return KeepsOutput(answer, plan, j);
    if (mirror->Moved(job) || mirror->Keeps(job)) return true;
    // Here the file at the output is known to be out of step with its source, so the answer for
    // existing outputs is not asked; it could keep the old file.
    return mirror->Replaces(job) ? j.settled.listedOutput : KeepsOutput(answer, plan, j);
}

namespace {
// The lines of the jobs that would run, with how many convert and copy.
void JobLines(const BatchPlan& plan, ExistingAnswer existing, const MirrorRun* mirror,
              std::vector<std::string>& lines, int& converting, int& copying) {
    for (size_t j = 0; j < plan.jobs.size(); ++j) {
        const PlannedJob& job = plan.jobs[j];
        const int i = static_cast<int>(j);
        if (mirror && mirror->Deferred(i)) continue;
        // Goes by the same rule as the batch, so the counts match the lines and leave out deferred
        // jobs as well as kept ones.
        if (job.settled.ownSource || KeepsOutput(existing, plan, i, mirror)) continue;
        (job.copy ? copying : converting)++;
        lines.push_back((job.copy ? "copy " : "convert ") + job.path + " -> " + plan.Output(job));
    }
}
}  // namespace

std::vector<std::string> PlainDryRunLines(const BatchPlan& plan, ExistingAnswer existing) {
    std::vector<std::string> lines;
    int converting = 0, copying = 0;
    JobLines(plan, existing, nullptr, lines, converting, copying);
    lines.push_back("dry run: " + IntToStr(converting) + " to convert, " + IntToStr(copying) +
                    " to copy; nothing was changed");
    return lines;
}

std::vector<std::string> MirrorRun::DryRunLines(ExistingAnswer existing) const {
    std::vector<std::string> lines;
    int moves = 0;
    for (const MirrorMove& m : mirror_.moves) {
        // Parking is only a step between places: it is neither listed nor counted, and the lines
        // name the origin instead of a parked path.
        if (m.park) continue;
        ++moves;
        lines.push_back("move " + dest_ + m.origin + " -> " + dest_ + m.to);
    }
    int converting = 0, copying = 0;
    JobLines(plan_, existing, this, lines, converting, copying);
    for (const PlannedCompanion& c : companions_) {
        if (!c.due && !c.playlist) continue;
        if (!c.playlist) ++copying;
        lines.push_back((c.playlist ? "playlist " : "copy ") + c.source + " -> " + c.output);
    }
    // Listed as if every conversion succeeds; in a real run RemoveGone holds them all back when
    // the batch was not complete.
    for (const std::string& r : mirror_.removals) lines.push_back("remove " + dest_ + r);
    lines.push_back("dry run: " + IntToStr(converting) + " to convert, " + IntToStr(copying) +
                    " to copy, " + IntToStr(moves) + " to move, " +
                    IntToStr(static_cast<int64_t>(mirror_.removals.size())) +
                    " to remove; nothing was changed");
    return lines;
}

}  // namespace vk

namespace vk {

std::string MirrorEndText(const MirrorTally& t) {
    std::string text = IntToStr(t.moved) + (t.moved == 1 ? " output" : " outputs") + " moved, " +
                       IntToStr(t.removed) + " removed.";
    if (t.held > 0)
        text += " " + IntToStr(t.held) + (t.held == 1 ? " output" : " outputs") +
                " whose source is gone kept: not every file was converted.";
    return text;
}

void MirrorRun::RemoveEmptyFoldersAbove(const std::string& path) {
    std::string folder = ExtractFilePath(path);
    // For "/m/A/B/x.mp3" under "/m/" this tries "/m/A/B", then "/m/A", and stops at the
    // destination itself, which is never removed. The first folder that cannot be removed ends the
    // climb, as its parents are not empty then. The slash is cut off so that ExtractFilePath
    // yields the parent.
    while (folder.size() > dest_.size() && folder.compare(0, dest_.size(), dest_) == 0) {
        if (!RemoveEmptyFolder(WithoutTrailingSlash(folder))) return;
        folder = ExtractFilePath(WithoutTrailingSlash(folder));
    }
}

void MirrorRun::MoveOutputs(const MirrorSay& say) {
    bool moved = false;
    for (const MirrorMove& m : mirror_.moves) {
        const std::string from = dest_ + m.from, to = dest_ + m.to;
        // The entries already describe the state after the moves, so the entry is found under the
        // new path while the stamp is taken at the old one.
        const auto entry = mirror_.entries.find(m.to);
        // The file is moved only while it is still exactly as the mirror made it.
        const bool ours =
            entry != mirror_.entries.end() && StillAsMade(entry->second, StampOf(from));
        // For a file that is no longer the mirror's, error stays 0 and it is passed over silently;
        // only a failed folder or rename is reported.
        int error = ours ? ForceDirectoriesError(ExtractFilePath(to)) : 0;
        if (ours && error == 0) error = RenamePath(from, to);
        if (!ours || error != 0) {
            // Its job converts the source as if nothing had been there to move.
            mirror_.moved[m.job] = false;
            mirror_.replaces[m.job] = true;
            mirror_.entries.erase(m.to);
            if (ours) say(dest_ + m.origin + ": not moved: " + SystemErrorText(error));
            changed_ = true;
            continue;
        }
        moved = true;
        if (m.park) continue;
        ++tally_.moved;
        say(dest_ + m.origin + ": moved to " + to);
        RemoveEmptyFoldersAbove(dest_ + m.origin);
    }
    // Written before the batch starts, so a run that is stopped later still leaves a list that
    // matches the moved files.
    if (moved || changed_) {
        WriteManifest(dest_, mirror_.entries);
        changed_ = false;
    }
}

void MirrorRun::Converted(int job) {
    const PlannedJob& j = plan_.jobs[Index(job)];
    const std::string output = plan_.Output(j);
    const std::optional<FileStamp> stamp = StampOf(output);
    if (!stamp) return;
    // The source as the plan saw it: one that changed while it was converted differs
    // from this next time, and is converted again.
    const std::optional<FileStamp> source = SourceStampOf(j);
    MirrorEntry entry{MadeKind::Audio, j.path, ContentIdOf(j.path).value_or(ContentId{-1, 0}),
                      source ? source->mtimeNs : 0, *stamp};
    mirror_.entries[Relative(output)] = entry;
    // Stays set even when the line below is appended, so that Finish writes the whole list anew.
    changed_ = true;
    try {
        AppendManifest(dest_, Relative(output), entry);
    } catch (...) {
        // The whole list is written at the end; a destination that takes no line now
        // says so then.
    }
}

void MirrorRun::RemoveGone(bool complete, const MirrorSay& say) {
    if (!complete) {
        // The entries stay in the list, so a later complete run can still remove these outputs.
        tally_.held = static_cast<int>(mirror_.removals.size());
        return;
    }
    for (const std::string& removal : mirror_.removals) {
        const auto entry = mirror_.entries.find(removal);
        if (entry == mirror_.entries.end()) continue;
        const std::string path = dest_ + removal;
        const std::optional<FileStamp> stamp = StampOf(path);
        // Changed or replaced since the mirror made it: no longer its own.
        if (!StillAsMade(entry->second, stamp)) {
            // Only the entry goes; the file stays where it is.
            mirror_.entries.erase(entry);
            changed_ = true;
            continue;
        }
        // On failure the entry is kept, so the file is still known as the mirror's next time.
        if (const int error = RemoveFile(path); error != 0) {
            say(path + ": not removed: " + SystemErrorText(error));
            continue;
        }
        mirror_.entries.erase(entry);
        changed_ = true;
        ++tally_.removed;
        say(path + ": removed");
        RemoveEmptyFoldersAbove(path);
    }
}

MirrorTally MirrorRun::Finish(const std::vector<JobStatus>& results, bool complete,
                              const MirrorSay& say) {
    // The album step may have changed the outputs since their jobs ended.
    for (size_t j = 0; j < results.size() && j < plan_.jobs.size(); ++j) {
        if (results[j] != JobStatus::Converted) continue;
        const std::string output = plan_.Output(plan_.jobs[j]);
        const auto entry = mirror_.entries.find(Relative(output));
        const std::optional<FileStamp> stamp = StampOf(output);
        if (entry != mirror_.entries.end() && stamp && !(entry->second.output == *stamp)) {
            // Only the output's stamp is renewed; the source's data stay as Converted recorded
            // them. With the old stamp, an output retagged after its job would later look changed
            // by someone else, and would be neither moved nor removed.
            entry->second.output = *stamp;
            changed_ = true;
        }
    }
    CopyCompanions(say);
    if (settings_.playlists) WritePlaylists(results, say);
    RemoveGone(complete, say);
    // Comes after the companions, playlists and removals, so one write covers the changes of them
    // all.
    if (changed_) WriteManifest(dest_, mirror_.entries);
    changed_ = false;
    return tally_;
}

}  // namespace vk
