// The command line's runs beyond one machine, over the core's job plan: the plan as
// JSON Lines, one shard of it, and the journal that makes a killed run a resume.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cluster/shard_rules.h"
#include "conversion/job_plan.h"

namespace vk {

// Each planned job's id, in the plan's order. Reads the sources' size and time.
std::vector<std::string> PlannedJobIds(const BatchInputs& inputs, const BatchPlan& plan);

// The plan's lines, sorted by the source's path below its added folder. `existing`
// says what happens to outputs that are there already.
std::vector<std::string> PlanLines(const BatchPlan& plan, const std::vector<std::string>& ids,
                                   ExistingAnswer existing);

// The jobs of one shard, in the plan's order; `ids` is narrowed alike. Collisions stay
// settled over the whole plan, so two shards never write one output.
BatchPlan ShardOf(const BatchPlan& plan, std::vector<std::string>& ids, const Shard& shard);

// A folder of journals: one file per shard, each line written to the disk before its
// job counts as ended.
class Journal {
public:
    // Reads every shard's journal in `folder` (made when missing), and makes this shard's
    // ready to be appended to: made, and a last line cut short by a crash ended. Raises an
    // error naming the folder or the journal when it cannot be made, read or written.
    Journal(const std::string& folder, const Shard& shard);
    // The job ended as "done" in an earlier run and its output is still there.
    bool Done(const std::string& id) const;
    // Appends the job's end; raises an error when it cannot be written.
    void Record(const JournalEntry& entry) const;

private:
    std::string path_;
    std::map<std::string, JournalEntry> latest_;
};

// Every line of the journals in `folder`; raises an error naming the folder when it
// cannot be read.
std::vector<std::string> JournalLines(const std::string& folder);

}  // namespace vk
