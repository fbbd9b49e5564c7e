// Runs beyond one machine, without the window: each planned job's stable id, which
// shard of a scheduler's array runs it, the plan and the journal as JSON Lines, and
// the report merged from the journals.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vk {

// A job's id: a hash of the source's path below its added folder, its size and
// modification time, and the options that change the output (16 hex digits). The same
// on every machine that sees the same library.
std::string JobId(const std::string& relativePath, int64_t size, int64_t mtimeNs,
                  const std::string& optionsKey);

// Shard K of N (0-based).
struct Shard {
    int index = 0;
    int count = 1;
};
// "K/N", or "slurm" (SLURM_ARRAY_TASK_ID less SLURM_ARRAY_TASK_MIN, of
// SLURM_ARRAY_TASK_COUNT), or "k8s" (JOB_COMPLETION_INDEX of `shards`). `env` gives an
// environment variable's value. On a bad value, `error` says why.
using EnvLookup = std::optional<std::string> (*)(const char* name);
std::optional<Shard> ParseShard(const std::string& text, std::optional<int> shards, EnvLookup env,
                                std::string* error);
// The shard a job belongs to: its id taken as a number, modulo the count. A job's shard
// depends on nothing but its own id, so a new file moves no other job.
bool InShard(const std::string& jobId, const Shard& shard);

// A JSON string for bytes: valid UTF-8 stays (escaped as JSON needs), each byte that is
// no part of valid UTF-8 becomes "\udcXX" (0xXX + 0xDC00, as Python's surrogateescape
// reads it), so any file name goes through and comes back unchanged.
std::string JsonString(const std::string& bytes);

// One planned job as the plan prints it.
struct PlanEntry {
    std::string id, source, output, action;  // action: convert, copy, skip, update
    std::optional<double> seconds;           // the source's length, when known
};
std::string PlanLine(const PlanEntry& entry);

// One ended job as the journal keeps it.
struct JournalEntry {
    std::string id, result, source, output, reason;  // result: done, failed, skipped, kept
    int64_t time = 0;                                // seconds since the epoch
};
std::string JournalLine(const JournalEntry& entry);
// Nothing for a line that is not whole (the last line of a journal cut by a crash).
std::optional<JournalEntry> ParseJournalLine(const std::string& line);

// The jobs with a "done" line, by id, the latest line winning.
std::map<std::string, JournalEntry> LatestEntries(const std::vector<std::string>& lines);

// What the journals of all shards say together.
struct JournalReport {
    int converted = 0;                  // done, and the output is there
    std::vector<JournalEntry> failed;   // latest line failed
    std::vector<JournalEntry> missing;  // done, but the output is gone
    int unreadable = 0;                 // lines that are no entry (cut short by a crash)
};
JournalReport ReportOf(const std::vector<std::string>& lines,
                       bool (*exists)(const std::string& path));
std::string ReportText(const JournalReport& report);

// A journal's file name for a shard: "shard-3-of-8.jsonl".
std::string JournalFileName(const Shard& shard);

}  // namespace vk
