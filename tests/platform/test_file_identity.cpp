#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/files.h"

namespace vk {
namespace {

// The remembering identities must say of every kind of path what the one-off lookup
// says, whichever paths were asked before.
TEST(FileIdentities, AgreeWithTheOneOffLookupWhateverWasAskedFirst) {
    char made[] = "/tmp/vk-identity.XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const std::string root = made;
    ASSERT_EQ(::mkdir((root + "/dir").c_str(), 0755), 0);
    std::ofstream(root + "/dir/song.mp3") << "x";
    std::ofstream(root + "/plain") << "x";
    ASSERT_EQ(::link((root + "/dir/song.mp3").c_str(), (root + "/hard.mp3").c_str()), 0);
    ASSERT_EQ(::symlink("dir", (root + "/link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (root + "/dangling").c_str()), 0);

    const std::vector<std::string> paths = {
        root + "/dir/song.mp3",            // a file
        root + "/hard.mp3",                // another name of it
        root + "/link/song.mp3",           // through a link to its folder
        root + "/dir/new.mp3",             // missing, in a folder that is there
        root + "/out/a/b/new.mp3",         // missing, three folders deep
        root + "/out/a/b/other.mp3",       // a neighbour of it
        root + "/out/a/new.mp3",           // in a missing folder asked before
        root + "/out/a/./b/../b/new.mp3",  // another spelling of a missing file
        root + "/plain/inside.mp3",        // below a file, not a folder
        root + "/dangling/x.mp3",          // below a dangling link
        root + "/dir/",                    // a folder with a trailing slash
        "relative-missing/x.mp3",          // relative to the working folder
    };
    for (const bool reversed : {false, true}) {
        FileIdentities identities;
        for (size_t n = 0; n < paths.size(); ++n) {
            const std::string& path = paths[reversed ? paths.size() - 1 - n : n];
            EXPECT_EQ(identities(path), FileIdentity(path)) << path;
        }
    }
    FileIdentities identities;
    EXPECT_EQ(identities(root + "/hard.mp3"), identities(root + "/link/song.mp3"));
    EXPECT_EQ(identities(root + "/out/a/b/new.mp3"), identities(root + "/out/a/./b/../b/new.mp3"));
    EXPECT_NE(identities(root + "/out/a/b/new.mp3"), identities(root + "/out/a/b/other.mp3"));
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace vk
