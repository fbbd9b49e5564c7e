// The mirror's plan as rules: what a change in the library does to the outputs the
// mirror made, with the list of what it made, and the list's own text.
#include <gtest/gtest.h>

#include <map>

#include "library/mirror_rules.h"

using namespace vk;

namespace {

constexpr const char* kRoot = "/lib/";

// A source's content: its size, and a hash that stands for its bytes.
ContentId Content(int song) { return {1000 + song, static_cast<uint64_t>(song) * 7919}; }

// An output the mirror made of `source` (relative to the destination), as it is now.
struct Made {
    std::string output, source;
    int song;
};

// A library file as the run finds it, and where its output goes.
struct Job {
    std::string source, output;
    int song;
    bool outputThere = false;  // an output is at its place (the made one, when listed)
};

struct Case {
    const char* name;
    std::vector<Made> made;  // the list of the mirror's outputs before the run
    std::vector<Job> jobs;   // the library now
    std::vector<std::pair<std::string, std::string>> moves = {};
    std::vector<std::string> removals = {};
    std::vector<std::string> replaced = {};  // sources whose output is converted anew
};

FileStamp StampOf(const std::string& output) {
    return {static_cast<int64_t>(output.size()) * 100, 5000 + static_cast<int64_t>(output.size())};
}

MirrorInputs InputsOf(const std::vector<Made>& made, const std::vector<Job>& jobs) {
    MirrorInputs in;
    in.roots = {kRoot};
    in.ext = "mp3";
    std::map<std::string, FileStamp> disk;  // what is in the destination
    for (const Made& m : made) {
        in.entries[m.output] = {MadeKind::Audio, m.source, Content(m.song), 42, StampOf(m.output)};
        disk[m.output] = StampOf(m.output);
    }
    std::map<std::string, int> songOf;
    for (const Job& j : jobs) {
        MirrorJob m;
        m.source = j.source;
        m.output = j.output;
        m.sourceSize = Content(j.song).size;
        m.sourceMtimeNs = 42;
        if (j.outputThere) m.seen = disk.count(j.output) ? disk[j.output] : FileStamp{1, 1};
        songOf[j.source] = j.song;
        in.jobs.push_back(m);
    }
    in.stampOf = [disk](const std::string& output) -> std::optional<FileStamp> {
        const auto it = disk.find(output);
        if (it == disk.end()) return std::nullopt;
        return it->second;
    };
    in.contentOf = [jobs](size_t job) -> std::optional<ContentId> {
        return Content(jobs[job].song);
    };
    return in;
}

std::vector<std::string> Replaced(const MirrorPlan& plan, const MirrorInputs& in) {
    std::vector<std::string> sources;
    for (size_t j = 0; j < in.jobs.size(); ++j)
        if (plan.replaces[j]) sources.push_back(in.jobs[j].source);
    return sources;
}

TEST(PlanMirror, ATableOfLibraryChanges) {
    const Case cases[] = {
        {"unchanged", {{"A/a.mp3", "/lib/A/a.flac", 1}}, {{"/lib/A/a.flac", "A/a.mp3", 1, true}}},
        {"added: converted, nothing moves", {}, {{"/lib/A/new.flac", "A/new.mp3", 2}}},
        {"deleted",
         {{"A/a.mp3", "/lib/A/a.flac", 1}, {"A/b.mp3", "/lib/A/b.flac", 2}},
         {{"/lib/A/b.flac", "A/b.mp3", 2, true}},
         {},
         {"A/a.mp3"}},
        {"renamed file",
         {{"A/a.mp3", "/lib/A/a.flac", 1}},
         {{"/lib/A/z.flac", "A/z.mp3", 1}},
         {{"A/a.mp3", "A/z.mp3"}}},
        {"renamed folder: a folder of renames",
         {{"A/1.mp3", "/lib/A/1.flac", 1},
          {"A/2.mp3", "/lib/A/2.flac", 2},
          {"A/3.mp3", "/lib/A/3.flac", 3}},
         {{"/lib/B/1.flac", "B/1.mp3", 1},
          {"/lib/B/2.flac", "B/2.mp3", 2},
          {"/lib/B/3.flac", "B/3.mp3", 3}},
         {{"A/1.mp3", "B/1.mp3"}, {"A/2.mp3", "B/2.mp3"}, {"A/3.mp3", "B/3.mp3"}}},
        {"moved between folders",
         {{"A/a.mp3", "/lib/A/a.flac", 1}, {"B/b.mp3", "/lib/B/b.flac", 2}},
         {{"/lib/B/a.flac", "B/a.mp3", 1}, {"/lib/B/b.flac", "B/b.mp3", 2, true}},
         {{"A/a.mp3", "B/a.mp3"}}},
        {"replaced by other music under the same name: converted anew, nothing moved",
         {{"A/a.mp3", "/lib/A/a.flac", 1}},
         {{"/lib/A/a.flac", "A/a.mp3", 9, true}},
         {},
         {},
         {"/lib/A/a.flac"}},
        {"renamed onto the name of a deleted one: moved over it",
         {{"A/a.mp3", "/lib/A/a.flac", 1}, {"A/b.mp3", "/lib/A/b.flac", 2}},
         {{"/lib/A/a.flac", "A/a.mp3", 2, true}},
         {{"A/b.mp3", "A/a.mp3"}}},
        {"a gone source's output in the way of a new one: converted anew",
         {{"A/a.mp3", "/lib/A/a.wav", 1}},
         {{"/lib/A/a.flac", "A/a.mp3", 5, true}},
         {},
         {},
         {"/lib/A/a.flac"}},
        {"two names swapped: moved through a parked name",
         {{"A/x.mp3", "/lib/A/x.flac", 1}, {"A/y.mp3", "/lib/A/y.flac", 2}},
         {{"/lib/A/x.flac", "A/x.mp3", 2, true}, {"/lib/A/y.flac", "A/y.mp3", 1, true}},
         {{"A/y.mp3", "A/.vk-move-1-y.mp3"},
          {"A/x.mp3", "A/y.mp3"},
          {"A/.vk-move-1-y.mp3", "A/x.mp3"}}},
        {"the same song twice: each keeps its own",
         {{"A/a.mp3", "/lib/A/a.flac", 1}, {"B/a.mp3", "/lib/B/a.flac", 1}},
         {{"/lib/C/a.flac", "C/a.mp3", 1}, {"/lib/B/a.flac", "B/a.mp3", 1, true}},
         {{"A/a.mp3", "C/a.mp3"}}},
        {"another library's output stays",
         {{"X/a.mp3", "/other/a.flac", 1}},
         {{"/lib/A/b.flac", "A/b.mp3", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MirrorInputs in = InputsOf(c.made, c.jobs);
        const MirrorPlan plan = PlanMirror(in);
        std::vector<std::pair<std::string, std::string>> moves;
        for (const MirrorMove& m : plan.moves) moves.emplace_back(m.from, m.to);
        EXPECT_EQ(moves, c.moves);
        EXPECT_EQ(plan.removals, c.removals);
        EXPECT_EQ(Replaced(plan, in), c.replaced);
        // After the moves, each moved output is listed under its new name from its
        // new source, and no longer under its old one.
        for (const MirrorMove& m : plan.moves) {
            if (m.park) continue;
            ASSERT_EQ(plan.entries.count(m.to), 1u) << m.to;
            EXPECT_EQ(plan.entries.at(m.to).source, in.jobs[m.job].source);
            EXPECT_TRUE(plan.moved[m.job]);
        }
    }
}

TEST(PlanMirror, OnlyWhatItMadeAndIsStillAsMadeIsMovedOrRemoved) {
    // The list names three outputs; one was changed since (a tag editor wrote it), one
    // is gone from the disk, one is as made. All three sources are gone.
    MirrorInputs in = InputsOf({{"A/a.mp3", "/lib/A/a.flac", 1},
                                {"A/b.mp3", "/lib/A/b.flac", 2},
                                {"A/c.mp3", "/lib/A/c.flac", 3}},
                               {{"/lib/A/d.flac", "A/d.mp3", 4}, {"/lib/A/e.flac", "A/e.mp3", 1}});
    const auto disk = in.stampOf;
    in.stampOf = [disk](const std::string& output) -> std::optional<FileStamp> {
        if (output == "A/b.mp3") return FileStamp{1, 1};  // changed since
        if (output == "A/c.mp3") return std::nullopt;     // removed by hand
        return disk(output);
    };
    const MirrorPlan plan = PlanMirror(in);
    EXPECT_EQ(plan.removals, std::vector<std::string>{});
    ASSERT_EQ(plan.moves.size(), 1u);  // a.mp3 is e.flac's: same content
    EXPECT_EQ(plan.moves[0].to, "A/e.mp3");
    // The changed and the missing one are no longer the mirror's.
    EXPECT_EQ(plan.entries.count("A/b.mp3"), 0u);
    EXPECT_EQ(plan.entries.count("A/c.mp3"), 0u);
}

TEST(PlanMirror, NothingIsRemovedFromALibraryWithoutMusic) {
    // An unmounted library looks empty: its outputs stay.
    MirrorInputs in = InputsOf({{"A/a.mp3", "/lib/A/a.flac", 1}}, {});
    in.roots = {"/lib/", "/more/"};
    const MirrorPlan plan = PlanMirror(in);
    EXPECT_TRUE(plan.removals.empty());
    EXPECT_EQ(plan.untouchedRoots, (std::vector<std::string>{"/lib/", "/more/"}));
    EXPECT_EQ(plan.entries.size(), 1u);
}

TEST(PlanMirror, OutputsOfSourcesStillChangingOrOfOtherKindsStay) {
    MirrorInputs in = InputsOf({{"A/a.mp3", "/lib/A/a.flac", 1},
                                {"A/b.ogg", "/lib/A/b.flac", 2},
                                {"A/t.mp3", "/lib/A/album.flac", 3}},
                               {{"/lib/A/a.flac", "A/a2.mp3", 1},  // still being written
                                {"/lib/A/c.flac", "A/c.mp3", 2},   // b's content, other ext
                                {"/lib/A/album2.flac", "A/01 t.mp3", 3}});  // a track
    in.jobs[0].deferred = true;
    in.jobs[2].track = true;
    const MirrorPlan plan = PlanMirror(in);
    EXPECT_TRUE(plan.moves.empty());
    // a.flac is still there (deferred): its output stays. b.ogg is not of this run's
    // format and its source is gone: removed. The album's track is converted anew and
    // the old one removed.
    EXPECT_EQ(plan.removals, (std::vector<std::string>{"A/b.ogg", "A/t.mp3"}));
}

TEST(PlanMirror, AnOutputMadeBeforeTheListIsTakenInByItsMark) {
    MirrorInputs in = InputsOf({}, {{"/lib/A/a.flac", "A/a.mp3", 1, true},
                                    {"/lib/A/b.flac", "A/b.mp3", 2, true},
                                    {"/lib/A/c.flac", "A/c.mp3", 3, true}});
    // a.mp3 records its source's size: made by this program. b.mp3 is not: the user's
    // own file, or made where no mark is kept.
    std::vector<size_t> asked;
    in.madeHere = [&](size_t job) {
        asked.push_back(job);
        return job == 0;
    };
    const MirrorPlan plan = PlanMirror(in);
    EXPECT_EQ(asked, (std::vector<size_t>{0, 1, 2}));
    ASSERT_EQ(plan.entries.size(), 1u);
    EXPECT_EQ(plan.entries.at("A/a.mp3").source, "/lib/A/a.flac");
    EXPECT_EQ(plan.entries.at("A/a.mp3").sourceId, Content(1));
}

TEST(MirrorManifest, ReadsWhatItWritesAndPassesOverBrokenLines) {
    MirrorEntries entries;
    entries["A/tab\there.mp3"] = {
        MadeKind::Audio, "/lib/A/tab\there\\.flac", {123, 0xabcdef}, 1700000000123456789, {9, 77}};
    entries["new\nline.jpg"] = {MadeKind::Companion, "/lib/new\nline.jpg", {5, 0}, 3, {5, 1}};
    entries["list.m3u"] = {MadeKind::Playlist, "/lib/list.m3u", {40, 0}, 4, {30, 2}};
    const std::string text = ManifestText(entries);
    EXPECT_EQ(ParseManifest(text), entries);
    // Later lines win; a dropped output goes; a line that does not read, or a last line
    // cut short by a crash, is passed over.
    const std::string more = text + ManifestDropLine("list.m3u") + "\n" + "a\tbroken\n" +
                             ManifestLine("x.mp3", entries.begin()->second) + "\n" +
                             "a\tcut.mp3\t/lib/cut.flac\t1";
    MirrorEntries expected = entries;
    expected.erase("list.m3u");
    expected["x.mp3"] = entries.begin()->second;
    EXPECT_EQ(ParseManifest(more), expected);
    // A file that is not the mirror's list makes nothing the mirror's.
    EXPECT_TRUE(
        ParseManifest("# something else\n" + ManifestLine("x.mp3", expected["x.mp3"]) + "\n")
            .empty());
    EXPECT_TRUE(StillAsMade(entries["list.m3u"], FileStamp{30, 2}));
    EXPECT_FALSE(StillAsMade(entries["list.m3u"], FileStamp{30, 3}));
    EXPECT_FALSE(StillAsMade(entries["list.m3u"], std::nullopt));
}

}  // namespace

namespace {

TEST(PlanMirror, ItsOwnOutputIsKeptWhileTheSourceKeepsItsTime) {
    // Whatever the output's time says: FAT keeps it to two seconds only.
    MirrorInputs in =
        InputsOf({{"A/a.mp3", "/lib/A/a.flac", 1}, {"A/b.mp3", "/lib/A/b.flac", 2}},
                 {{"/lib/A/a.flac", "A/a.mp3", 1, true}, {"/lib/A/b.flac", "A/b.mp3", 2, true}});
    in.jobs[1].sourceMtimeNs = 43;  // touched since
    const MirrorPlan plan = PlanMirror(in);
    EXPECT_EQ(plan.keeps, (std::vector<bool>{true, false}));
    EXPECT_EQ(plan.replaces, (std::vector<bool>{false, true}));
    EXPECT_TRUE(plan.moves.empty());
    EXPECT_TRUE(plan.removals.empty());
}

}  // namespace

namespace {

TEST(PlanMirror, ASourceThatIsThereButNotListedKeepsItsOutput) {
    // Only c.flac is listed this time; a.flac is still there, b.flac is gone, and d.flac
    // is a copy of a.flac's song under a new name.
    MirrorInputs in = InputsOf({{"A/a.mp3", "/lib/A/a.flac", 1}, {"A/b.mp3", "/lib/A/b.flac", 2}},
                               {{"/lib/A/c.flac", "A/c.mp3", 3}, {"/lib/A/d.flac", "A/d.mp3", 1}});
    in.sourceThere = [](const std::string& source) { return source == "/lib/A/a.flac"; };
    const MirrorPlan plan = PlanMirror(in);
    EXPECT_EQ(plan.removals, std::vector<std::string>{"A/b.mp3"});
    EXPECT_TRUE(plan.moves.empty());  // d.flac is converted: a.mp3 stays a.flac's
    EXPECT_EQ(plan.entries.count("A/a.mp3"), 1u);
}

}  // namespace
