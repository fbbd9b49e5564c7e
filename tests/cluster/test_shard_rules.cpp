/*
 * Checks how a batch is split into shards and how its results are journalled. A job's inputs are
 * hashed or otherwise reduced to a 16-character id, the id alone decides which shard takes the
 * job, and a shard is named as text or read from a scheduler's environment. Outcomes are then
 * written as JSON lines, read back, reduced to the latest entry per id and summed up in a report.
 * The tests run that path piece by piece, mostly on values in memory; the last one appends to real
 * journal files in a temporary folder.
 */
#include "cluster/shard_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "cluster/cluster_run.h"
#include "core/core_fixture.h"

namespace vk {
namespace {

// ParseShard takes its variable look-up as a function, and FromTable has no parameter for a table,
// so the table reaches it through this pointer. It must be set before ParseShard runs, since
// FromTable dereferences it unchecked.
const std::map<std::string, std::string>* environment = nullptr;
// A name not in the table gives nothing rather than an empty string, so a case can tell an unset
// variable from an empty one.
std::optional<std::string> FromTable(const char* name) {
    const auto it = environment->find(name);
    if (it == environment->end()) return std::nullopt;
    return it->second;
}

// Each unequal pair differs from the first id in a single argument, so an input dropped from the
// id makes exactly its own line fail.
TEST(JobId, DependsOnEveryInputAndNothingElse) {
    const std::string id = JobId("Rock/a.flac", 1000, 5, "MP3 128 2");
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id, JobId("Rock/a.flac", 1000, 5, "MP3 128 2"));
    EXPECT_NE(id, JobId("Rock/b.flac", 1000, 5, "MP3 128 2"));
    EXPECT_NE(id, JobId("Rock/a.flac", 1001, 5, "MP3 128 2"));
    EXPECT_NE(id, JobId("Rock/a.flac", 1000, 6, "MP3 128 2"));
    EXPECT_NE(id, JobId("Rock/a.flac", 1000, 5, "MP3 160 2"));
    // The parts are kept apart: moving a digit from one to the next is another job.
    EXPECT_NE(JobId("a1", 23, 5, ""), JobId("a", 123, 5, ""));
}

// Owners are counted per id over all four shards: 0 would be a job nobody converts, 2 a job
// converted twice. The totals per shard are kept apart, because a split can be disjoint and
// complete and still give one shard nearly everything.
TEST(Shards, AreDisjointCoverThePlanAndShareItFairly) {
    const Shard shards[] = {{0, 4}, {1, 4}, {2, 4}, {3, 4}};
    int counts[4] = {};
    for (int i = 0; i < 2000; ++i) {
        const std::string id =
            JobId("Library/track " + std::to_string(i) + ".flac", 1000 + i, i, "");
        int owners = 0;
        for (int k = 0; k < 4; ++k) {
            if (InShard(id, shards[k])) {
                ++owners;
                ++counts[k];
            }
        }
        EXPECT_EQ(owners, 1) << id;
    }
    for (int count : counts) {
        EXPECT_GT(count, 400);  // 500 each when fair
        EXPECT_LT(count, 600);
    }
    // With a count of 1, index 0 is the only shard and has to take the job.
    EXPECT_TRUE(InShard(JobId("x", 1, 1, ""), {0, 1}));
}

// A shard of a plan is the shard's jobs under the whole plan's commands and album step.
TEST(ShardOf, TakesItsJobsAndKeepsEverythingElseOfThePlan) {
    BatchPlan plan;
    plan.command.known = true;
    plan.command.args = "-c:a flac";
    plan.ext = "flac";
    plan.albumGain = true;
    plan.appfolder = "/opt/vk/";
    plan.copyCommand.known = true;
    plan.copyCommand.args = "--copy";
    std::vector<std::string> ids;
    // Jobs and ids are parallel lists: ids[i] belongs to plan.jobs[i], and ShardOf relies on that
    // order.
    for (int i = 0; i < 40; ++i) {
        PlannedJob job;
        job.path = "/m/" + std::to_string(i) + ".wav";
        plan.jobs.push_back(job);
        ids.push_back(JobId(job.path, i, i, ""));
    }
    std::set<std::string> taken;
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        // ShardOf narrows the id list in place to match the jobs it keeps, so each shard starts
        // from a fresh copy; reusing the narrowed list would break the pairing with the plan's 40
        // jobs.
        std::vector<std::string> partIds = ids;
        const BatchPlan part = ShardOf(plan, partIds, {k, 2});
        ASSERT_EQ(part.jobs.size(), partIds.size());
        // An even split would be 20 jobs each; the low bound only rules out a shard that is empty
        // or nearly so.
        EXPECT_GT(part.jobs.size(), 5u);
        for (size_t i = 0; i < part.jobs.size(); ++i) {
            EXPECT_TRUE(InShard(partIds[i], {k, 2}));
            // The insert fails if an earlier shard already took this path. Together with the final
            // size check this proves the two parts are disjoint and cover the plan.
            EXPECT_TRUE(taken.insert(part.jobs[i].path).second) << part.jobs[i].path;
        }
        EXPECT_TRUE(part.command.known);
        EXPECT_EQ(part.command.args, "-c:a flac");
        EXPECT_EQ(part.ext, "flac");
        EXPECT_TRUE(part.albumGain);
        EXPECT_EQ(part.appfolder, "/opt/vk/");
        EXPECT_TRUE(part.copyCommand.known);
        EXPECT_EQ(part.copyCommand.args, "--copy");
    }
    EXPECT_EQ(taken.size(), plan.jobs.size());
}

// The optional count is the one given apart from the text. The k8s form needs it, as its
// environment holds only an index.
struct ShardCase {
    const char* name;
    std::string text;
    std::optional<int> shards;
    std::map<std::string, std::string> env;
    std::optional<Shard> expected;  // nothing: a usage error
};

class ParseShardTest : public ::testing::TestWithParam<ShardCase> {};

TEST_P(ParseShardTest, ReadsTheShardOrSaysWhyNot) {
    const ShardCase& c = GetParam();
    environment = &c.env;
    std::string error;
    const auto shard = ParseShard(c.text, c.shards, FromTable, &error);
    // This has to be an ASSERT: the lines below dereference the expected shard whenever one was
    // parsed.
    ASSERT_EQ(shard.has_value(), c.expected.has_value()) << error;
    if (shard) {
        EXPECT_EQ(shard->index, c.expected->index);
        EXPECT_EQ(shard->count, c.expected->count);
        EXPECT_TRUE(error.empty());
    } else {
        EXPECT_NE(error.find("--shard"), std::string::npos) << error;
    }
}

// Indexes count from zero, so 3/4 is the last shard and 4/4 is refused. A Slurm array may start
// elsewhere: task 4 with minimum 1 becomes index 4 - 1 = 3 of 4. Without a minimum the task id is
// taken as it is.
INSTANTIATE_TEST_SUITE_P(
    Shards, ParseShardTest,
    ::testing::Values(
        ShardCase{"FirstOfFour", "0/4", {}, {}, Shard{0, 4}},
        ShardCase{"LastOfFour", "3/4", {}, {}, Shard{3, 4}},
        ShardCase{"IndexPastTheCount", "4/4", {}, {}, std::nullopt},
        ShardCase{"ZeroShards", "0/0", {}, {}, std::nullopt},
        ShardCase{"NoCount", "2", {}, {}, std::nullopt},
        ShardCase{"NegativeIndex", "-1/4", {}, {}, std::nullopt},
        ShardCase{"Letters", "a/b", {}, {}, std::nullopt},
        ShardCase{"SlurmFromZero",
                  "slurm",
                  {},
                  {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
                  Shard{2, 4}},
        ShardCase{"SlurmArrayFromOne",
                  "slurm",
                  {},
                  {{"SLURM_ARRAY_TASK_ID", "4"},
                   {"SLURM_ARRAY_TASK_COUNT", "4"},
                   {"SLURM_ARRAY_TASK_MIN", "1"}},
                  Shard{3, 4}},
        ShardCase{"SlurmOutsideAnArray", "slurm", {}, {}, std::nullopt},
        ShardCase{"Kubernetes", "k8s", 8, {{"JOB_COMPLETION_INDEX", "5"}}, Shard{5, 8}},
        ShardCase{
            "KubernetesWithoutCount", "k8s", {}, {{"JOB_COMPLETION_INDEX", "5"}}, std::nullopt},
        ShardCase{
            "KubernetesIndexPastCount", "k8s", 4, {{"JOB_COMPLETION_INDEX", "4"}}, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

struct JsonCase {
    const char* name;
    std::string bytes;
    std::string json;
};

class JsonStringTest : public ::testing::TestWithParam<JsonCase> {};

// Beyond the exact text, the same bytes go through a whole journal line as source, output and
// reason, so names that are not valid UTF-8 must survive the round trip too.
TEST_P(JsonStringTest, WritesValidJsonAndReadsBackTheSameBytes) {
    const JsonCase& c = GetParam();
    EXPECT_EQ(JsonString(c.bytes), c.json);
    const JournalEntry written{"0123456789abcdef", "done", c.bytes, c.bytes + ".mp3", c.bytes, 7};
    const auto read = ParseJournalLine(JournalLine(written));
    ASSERT_TRUE(read.has_value()) << JournalLine(written);
    EXPECT_EQ(read->source, c.bytes);
    EXPECT_EQ(read->output, c.bytes + ".mp3");
    EXPECT_EQ(read->reason, c.bytes);
    EXPECT_EQ(read->time, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Names, JsonStringTest,
    ::testing::Values(JsonCase{"Plain", "Rock/a b.flac", "\"Rock/a b.flac\""},
                      JsonCase{"QuotesAndBackslash", "say \"hi\" \\ o",
                               "\"say \\\"hi\\\" \\\\ o\""},
                      JsonCase{"ControlCharacters", "a\nb\tc\x1b", "\"a\\nb\\tc\\u001b\""},
                      JsonCase{"Unicode", "\xc3\x89lectrique \xf0\x9f\x8e\xb5",
                               "\"\xc3\x89lectrique \xf0\x9f\x8e\xb5\""},
                      JsonCase{"Latin1Byte", "caf\xe9.mp3", "\"caf\\udce9.mp3\""},
                      JsonCase{"OverlongSlash", "a\xc0\xaf", "\"a\\udcc0\\udcaf\""},
                      JsonCase{"CutSequence", "x\xe2\x82", "\"x\\udce2\\udc82\""},
                      JsonCase{"EncodedSurrogate", "\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(JournalLine, ALineCutByACrashIsNoEntry) {
    const std::string line = JournalLine({"0123456789abcdef", "done", "a.flac", "a.mp3", "", 1});
    // Tries each proper prefix, from the empty string to the line lacking only its last character.
    for (size_t cut = 0; cut < line.size(); ++cut)
        EXPECT_FALSE(ParseJournalLine(line.substr(0, cut)).has_value()) << line.substr(0, cut);
    // Trailing text spoils a line, but a carriage return is accepted, as is left when a file with
    // CRLF line ends is split at the line feeds.
    EXPECT_FALSE(ParseJournalLine(line + "x").has_value());
    EXPECT_TRUE(ParseJournalLine(line + "\r").has_value());
}

// Answers for the disk by name alone, so the report can be tested without creating files.
bool OnlyKeptExists(const std::string& path) { return path.find("kept") != std::string::npos; }

TEST(ReportOf, TheLatestLineOfAJobWinsAndGoneOutputsAreMissing) {
    // Order matters, since a later line replaces an earlier one with the same id: job a counts
    // once, as converted. Job d is done but its output is gone, so it is missing and not
    // converted. Job c's output does not exist either, yet it stays under failed.
    const std::vector<std::string> lines = {
        JournalLine({"a", "failed", "a.flac", "kept-a.mp3", "the tool was stopped", 1}),
        JournalLine({"a", "done", "a.flac", "kept-a.mp3", "", 2}),  // requeued, then done
        JournalLine({"b", "done", "b.flac", "kept-b.mp3", "", 1}),
        JournalLine({"c", "failed", "c.flac", "c.mp3", "cannot read audio", 1}),
        JournalLine({"d", "done", "d.flac", "gone-d.mp3", "", 1}),
        "{\"id\":\"e\",\"resu",  // cut by a crash
    };
    const JournalReport report = ReportOf(lines, OnlyKeptExists);
    EXPECT_EQ(report.converted, 2);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].reason, "cannot read audio");
    ASSERT_EQ(report.missing.size(), 1u);
    EXPECT_EQ(report.missing[0].output, "gone-d.mp3");
    EXPECT_EQ(report.unreadable, 1);
    EXPECT_EQ(ReportText(report),
              "2 converted, 1 failed, 1 missing\n"
              "failed: c.flac: cannot read audio\n"
              "missing: gone-d.mp3 (converted, but no longer there)\n"
              "skipped: 1 unreadable journal line\n");
    // Blank lines are no lines at all; whole ones say nothing of skipping.
    const JournalReport whole = ReportOf({lines[2], "", " \r"}, OnlyKeptExists);
    EXPECT_EQ(whole.unreadable, 0);
    EXPECT_EQ(ReportText(whole), "1 converted, 0 failed, 0 missing\n");
    // Two unreadable lines, for the plural wording; the report above has the singular.
    EXPECT_EQ(ReportText(ReportOf({"x", lines[5], lines[2]}, OnlyKeptExists)),
              "1 converted, 0 failed, 0 missing\nskipped: 2 unreadable journal lines\n");
}

// Opened in binary so that line breaks are compared byte for byte.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A journal whose last line a crash cut short: the next run's first line starts a line
// of its own, and every whole line is read back.
TEST(Journal, ALineCutShortByACrashTakesNoLineAfterItWithIt) {
    const core_test::TempDir tmp;
    const std::string folder = tmp / "journal/";
    // Built from the same shard as the Journal below, so the prepared file is the one it appends
    // to.
    const std::string path = folder + JournalFileName({0, 1});
    const std::string first = JournalLine({"1", "done", "a.flac", "a.mp3", "", 1});
    const std::string torn = "{\"id\":\"0\",\"result\":\"do";
    const JournalEntry next{"2", "done", "b.flac", "b.mp3", "", 2};
    const std::string line = JournalLine(next) + "\n";
    // A torn line stays in the file and is closed with a line break, costing only itself: job 0 is
    // lost, jobs 1 and 2 are read. A line lacking just its break is whole and still counts. No
    // break is added to an empty or new file, which would otherwise begin with a blank line.
    const struct {
        const char* what;
        std::optional<std::string> before;  // the journal as the last run left it
        std::string after;
        size_t entries;
    } cases[] = {
        {"cut inside a line", first + "\n" + torn, first + "\n" + torn + "\n" + line, 2},
        {"cut just before its line break", first, first + "\n" + line, 2},
        {"whole", first + "\n", first + "\n" + line, 2},
        {"empty", "", line, 1},
        {"not there", std::nullopt, line, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        // An empty string writes an empty file; no value leaves even the folder absent.
        if (c.before) core_test::WriteFile(path, *c.before);
        const Journal journal(folder, {0, 1});
        journal.Record(next);
        // The journal object is still alive here, so the line must have reached the file by the
        // time Record returns.
        EXPECT_EQ(ReadAll(path), c.after);
        const std::map<std::string, JournalEntry> read = LatestEntries(JournalLines(folder));
        EXPECT_EQ(read.size(), c.entries);
        EXPECT_EQ(read.count("2"), 1u);
    }
}

}  // namespace
}  // namespace vk
