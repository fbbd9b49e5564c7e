/*
 * Gives planned jobs ids that survive a restart, writes the plan as text lines, cuts out one shard
 * and keeps the journal of ended jobs. The ids run parallel to plan.jobs: PlannedJobIds makes
 * them, ShardOf narrows both together, and PlanLines looks them up by position. A Journal loads
 * what earlier runs left when it is constructed, Done answers from that snapshot, and Record only
 * appends to the file.
 */
#include "cluster/cluster_run.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "platform/posix/error.h"
#include "platform/posix/file_stamp.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "platform/posix/text_lines.h"
#include "settings/options_rules.h"

namespace vk {
namespace {

// What changes a job's output besides its source: the format and its settings, the
// options and the destination (not the output's settled name, which other files move).
std::string OptionsKey(const BatchInputs& in) {
    const BatchOptions& o = in.options;
    std::string key = in.codec.name + '\n' + in.codec.code + '\n' + in.codec.ext + '\n' +
                      std::to_string(in.bitrate) + '\n' + std::to_string(in.channels) + '\n' +
                      in.destfolder + '\n' + o.nameTemplate + '\n';
    // Adding, dropping or reordering a value here changes every id, so journals written before no
    // longer match any job. The -99 keeps an unset vbr apart from a set one.
    for (int value :
         {int(o.updateExisting), int(o.copySame), int(o.verify), o.bitrate, o.vbr.value_or(-99),
          static_cast<int>(o.replayGain), o.maxRate, o.maxBits, int(o.lossyCopy), o.coverMax})
        key += std::to_string(value) + ' ';
    return key;
}

// A track of an album file is a job of its own.
std::string PartKey(const PlannedJob& job) {
    if (!job.part) return "";
    return '\n' + std::to_string(job.part->start) + ':' + std::to_string(job.part->end);
}

// Leaves out the added folder itself, so moving the whole library to another root does not change
// this part of the id.
std::string RelativePath(const PlannedJob& job) {
    return job.subFolder + ExtractFileName(job.path);
}

}  // namespace

std::vector<std::string> PlannedJobIds(const BatchInputs& inputs, const BatchPlan& plan) {
    const std::string options = OptionsKey(inputs);
    std::vector<std::string> ids;
    ids.reserve(plan.jobs.size());
    for (const PlannedJob& job : plan.jobs) {
        // A source whose stamp cannot be read still gets an id, because a skipped entry would
        // shift the ids against plan.jobs.
        const FileStamp stamp = SourceStampOf(job).value_or(FileStamp{-1, 0});
        ids.push_back(JobId(RelativePath(job), stamp.size, stamp.mtimeNs, options + PartKey(job)));
    }
    return ids;
}

std::vector<std::string> PlanLines(const BatchPlan& plan, const std::vector<std::string>& ids,
                                   ExistingAnswer existing) {
    std::vector<size_t> order(plan.jobs.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::vector<std::string> relative;
    relative.reserve(plan.jobs.size());
    for (const PlannedJob& job : plan.jobs) relative.push_back(RelativePath(job));
    // Equal relative paths, as from two added folders, fall back on the full path. Jobs of one
    // source path, such as album tracks, keep the plan's order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return relative[a] != relative[b] ? relative[a] < relative[b]
                                          : plan.jobs[a].path < plan.jobs[b].path;
    });
    // Nothing exists in an output folder that does not: a library converted for the
    // first time needs one look per folder, not one per file.
    std::unordered_map<std::string, bool> folderThere;
    auto mayExist = [&folderThere](const std::string& folder) {
        const auto [it, fresh] = folderThere.try_emplace(folder, false);
        if (fresh) it->second = folder.empty() || DirectoryExists(folder);
        return it->second;
    };
    std::vector<std::string> lines;
    lines.reserve(order.size());
    for (size_t i : order) {
        const PlannedJob& job = plan.jobs[i];
        PlanEntry entry{ids[i], job.path, plan.Output(job), "convert", std::nullopt};
        const bool there = mayExist(job.outputFolder);
        // The first match wins: a job marked ownSource fails whatever is on the disk, and a copy
        // whose output is to be updated is listed as "update", not "copy".
        if (job.settled.ownSource) {
            entry.action = "fail";
        } else if (job.settled.listedOutput ||
                   (there && KeepsExistingOutput(existing, plan, job))) {
            entry.action = "skip";
        } else if (there && existing == ExistingAnswer::Update && PathExists(entry.output)) {
            entry.action = "update";
        } else if (job.copy) {
            entry.action = "copy";
        }
        lines.push_back(PlanLine(entry));
    }
    return lines;
}

BatchPlan ShardOf(const BatchPlan& plan, std::vector<std::string>& ids, const Shard& shard) {
    // Everything but the jobs is the whole plan's: the commands, the album step.
    BatchPlan part = plan;
    part.jobs.clear();
    std::vector<std::string> partIds;
    for (size_t i = 0; i < plan.jobs.size(); ++i) {
        if (!InShard(ids[i], shard)) continue;
        part.jobs.push_back(plan.jobs[i]);
        partIds.push_back(ids[i]);
    }
    // Replaced only after the loop, which still reads the ids by their position in the whole plan.
    ids = std::move(partIds);
    return part;
}

std::vector<std::string> JournalLines(const std::string& folder) {
    std::vector<std::string> lines;
    for (const std::string& name : ListFileNames(folder, "*.jsonl")) {
        TextLines text;
        text.SetText(AdjustLineBreaks(ReadFileBytes(IncludeTrailingSlash(folder) + name)));
        const auto& read = text.Lines();
        lines.insert(lines.end(), read.begin(), read.end());
    }
    return lines;
}

Journal::Journal(const std::string& folder, const Shard& shard) {
    if (const int error = ForceDirectoriesError(folder); error != 0)
        throw Error("cannot make the journal folder " + folder + ": " + SystemErrorText(error));
    path_ = IncludeTrailingSlash(folder) + JournalFileName(shard);
    // Before any job runs: a journal that cannot be written would lose every job's end.
    if (const int error = EndLastLineSynced(path_); error != 0)
        throw Error("cannot write the journal " + path_ + ": " + SystemErrorText(error));
    // Loads the journals of the other shards too. Ids do not depend on the shard, so a resume with
    // another shard count still finds the jobs that are done.
    latest_ = LatestEntries(JournalLines(folder));
}

// Only the latest entry counts: "done" followed by "failed" is not done, and a deleted output
// makes the job run again.
bool Journal::Done(const std::string& id) const {
    const auto it = latest_.find(id);
    return it != latest_.end() && it->second.result == "done" &&
           RegularFileExists(it->second.output);
}

// Leaves latest_ as it is, so Done does not see jobs recorded in this run.
void Journal::Record(const JournalEntry& entry) const {
    AppendLineSynced(path_, JournalLine(entry));
}

}  // namespace vk
