// Music that arrives as paths: when a drop is taken, and how the paths split into the
// file add and the folder adds.
#include <gtest/gtest.h>

#include <map>

#include "filelist/drop_rules.h"
#include "main/wizard_rules.h"

using namespace vk;

namespace {

// Checks the two rules for music dropped as paths, from tables of cases and without a window or a
// disk. The split rule takes a list of paths and a function that tells the kind of a path; here a
// map answers in place of the file system. The accept rule takes the wizard step and two flags and
// answers yes or no. Both loops put their case into a trace, so a failure tells which row broke.
struct SplitCase {
    const char* what;
    std::vector<std::string> paths;
    MusicPaths expected;
};

TEST(SplitMusicPaths, FilesFirstInTheirOrderThenEachFolderInItsOrder) {
    const std::map<std::string, PathKind> tree = {
        {"/m/a.mp3", PathKind::File},         {"/m/b.ogg", PathKind::File},
        {"/m/notes.txt", PathKind::File},     {"/m/fifo.mp3", PathKind::File},
        {"/m/Rock", PathKind::Folder},        {"/m/Jazz", PathKind::Folder},
        {"/m/link-to-dir", PathKind::Folder}, {"/m/Jazz/", PathKind::Folder},
        {"/m/Rock//", PathKind::Folder},      {"/", PathKind::Folder},
    };
    // The lookup goes by exact text, and a path without an entry is Missing, so "/m/gone.mp3"
    // needs none. "/m/Jazz/" and "/m/Jazz" both have one, whichever spelling the splitter asks
    // about.
    auto kindOf = [&tree](const std::string& path) {
        auto it = tree.find(path);
        return it == tree.end() ? PathKind::Missing : it->second;
    };
    const SplitCase cases[] = {
        {"nothing", {}, {}},
        {"files", {"/m/b.ogg", "/m/a.mp3"}, {{"/m/b.ogg", "/m/a.mp3"}, {}}},
        {"a folder", {"/m/Rock"}, {{}, {"/m/Rock"}}},
        {"several folders",
         {"/m/Rock", "/m/Jazz", "/m/link-to-dir"},
         {{}, {"/m/Rock", "/m/Jazz", "/m/link-to-dir"}}},
        {"a mix",
         {"/m/Jazz", "/m/b.ogg", "/m/Rock", "/m/a.mp3"},
         {{"/m/b.ogg", "/m/a.mp3"}, {"/m/Jazz", "/m/Rock"}}},
        // Any file goes to the file add, which takes what it is given as the file dialog's
        // "All Files" does, and refuses what is no regular file.
        {"no music and no plain file",
         {"/m/notes.txt", "/m/fifo.mp3"},
         {{"/m/notes.txt", "/m/fifo.mp3"}, {}}},
        {"gone", {"/m/gone.mp3", "/m/Rock", "/m/Gone"}, {{}, {"/m/Rock"}}},
        {"folders as the folder dialog gives them",
         {"/m/Jazz/", "/m/Rock//", "/"},
         {{}, {"/m/Jazz", "/m/Rock", "/"}}},
        {"twice", {"/m/a.mp3", "/m/a.mp3"}, {{"/m/a.mp3", "/m/a.mp3"}, {}}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The comparison covers order too: in "a mix" neither b.ogg, a.mp3 nor Jazz, Rock may be
        // swapped, though files and folders arrive interleaved.
        EXPECT_EQ(SplitMusicPaths(c.paths, kindOf), c.expected);
    }
}

TEST(DropAccepted, OnlyInStepsOneAndTwoAndNeverDuringAnAddOrAStop) {
    struct Case {
        WizardStep step;
        bool adding, stopping, accepted;
    };
    // StartUp and Convert refuse even when idle; Select and List accept only while both flags are
    // false, and either flag alone is enough to refuse.
    const Case cases[] = {
        {WizardStep::StartUp, false, false, false}, {WizardStep::Select, false, false, true},
        {WizardStep::List, false, false, true},     {WizardStep::Convert, false, false, false},
        {WizardStep::Select, true, false, false},   {WizardStep::List, true, false, false},
        {WizardStep::Select, false, true, false},   {WizardStep::List, false, true, false},
        {WizardStep::Convert, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(c.step) << " adding "
                                        << c.adding << " stopping " << c.stopping);
        EXPECT_EQ(DropAccepted(c.step, c.adding, c.stopping), c.accepted);
    }
}

}  // namespace
