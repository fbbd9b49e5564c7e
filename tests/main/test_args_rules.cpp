// The command line: options, paths, and the texts of help, version and mistakes.
#include <gtest/gtest.h>

#include <set>

#include "main/args_rules.h"

using namespace vk;

namespace {

// Drives ParseCommandLine with a made-up disk and current folder, so no case depends on the
// machine it runs on. The set below stands for everything that exists, and the Parse helper
// answers the parser's existence question from it by exact string match. Table runs each command
// line through that helper and compares the whole outcome, while the later tests cover an empty
// current folder and the long texts. Because the match is exact, a path is found only if the
// parser has already put it in the spelling held here.
const std::set<std::string> kExisting = {
    "/home/u/Music",    "/home/u/Music/a.mp3", "/home/u/-rf.mp3", "/cwd/Rock",   "/cwd/song.ogg",
    "/cwd/caf\xE9.mp3", "/cwd/two words",      "/cwd/../up",      "/cwd/--help", "/",
};

// With "/cwd" as the current folder, "./song.ogg" has to reach the lookup as "/cwd/song.ogg" and
// "Rock/" as "/cwd/Rock". A leftover dot or trailing slash would count as missing.
CommandLine Parse(const std::vector<std::string>& args) {
    return ParseCommandLine(args, "/cwd",
                            [](const std::string& path) { return kExisting.count(path) > 0; });
}

// Expected outcome of one command line. When the window is not to start, paths is empty even if
// some arguments were good: "/home/u/Music" followed by "gone.mp3" yields exit code 2 and no path
// at all.
struct ArgsCase {
    const char* what;
    std::vector<std::string> args;
    bool startWindow;
    int exitCode;
    std::vector<std::string> paths;
    std::string err;  // exactly; stdout is checked below
};

TEST(CommandLine, Table) {
    // Ends the message for an unknown option only; a missing path is reported without it.
    const std::string tryHelp = "Try 'varnalo-kesh --help' for more information.\n";
    // The rows also fix an order of checks. Options come before the existence of paths, so
    // "/nowhere --help" exits with 0, and among options the first one wins, so "--frobnicate
    // --help" exits with 2.
    const ArgsCase cases[] = {
        {"no arguments", {}, true, 0, {}, ""},
        {"absolute paths in their order",
         {"/home/u/Music/a.mp3", "/home/u/Music"},
         true,
         0,
         {"/home/u/Music/a.mp3", "/home/u/Music"},
         ""},
        {"relative paths from the current folder",
         {"Rock", "./song.ogg", "Rock/", "caf\xE9.mp3", "two words"},
         true,
         0,
         {"/cwd/Rock", "/cwd/song.ogg", "/cwd/Rock", "/cwd/caf\xE9.mp3", "/cwd/two words"},
         ""},
        {"doubled slashes and dots", {"//home//u/./Music/"}, true, 0, {"/home/u/Music"}, ""},
        {"'..' stays as the system reads it", {"../up"}, true, 0, {"/cwd/../up"}, ""},
        {"the root", {"/"}, true, 0, {"/"}, ""},
        {"'--' ends the options",
         {"--", "/home/u/-rf.mp3", "--help"},
         true,
         0,
         {"/home/u/-rf.mp3", "/cwd/--help"},
         ""},
        {"help", {"--help"}, false, 0, {}, ""},
        {"help wins over the paths", {"/nowhere", "--help"}, false, 0, {}, ""},
        {"version", {"--version"}, false, 0, {}, ""},
        {"an unknown option",
         {"/home/u/Music", "--frobnicate"},
         false,
         2,
         {},
         "varnalo-kesh: unknown option '--frobnicate'\n" + tryHelp},
        {"-h is --help", {"-h"}, false, 0, {}, ""},
        {"-h wins over the paths", {"/nowhere", "-h"}, false, 0, {}, ""},
        {"another short option is unknown",
         {"-x"},
         false,
         2,
         {},
         "varnalo-kesh: unknown option '-x'\n" + tryHelp},
        {"short options are not bundled",
         {"-hx"},
         false,
         2,
         {},
         "varnalo-kesh: unknown option '-hx'\n" + tryHelp},
        {"a lone dash", {"-"}, false, 2, {}, "varnalo-kesh: unknown option '-'\n" + tryHelp},
        {"an option with a value it does not take",
         {"--help=x"},
         false,
         2,
         {},
         "varnalo-kesh: unknown option '--help=x'\n" + tryHelp},
        {"the first option decides",
         {"--frobnicate", "--help"},
         false,
         2,
         {},
         "varnalo-kesh: unknown option '--frobnicate'\n" + tryHelp},
        {"a missing path",
         {"/home/u/Music", "gone.mp3"},
         false,
         2,
         {},
         "varnalo-kesh: cannot add 'gone.mp3': no such file or folder\n"},
        {"every missing path is named, as given",
         {"gone\xE9.mp3", "/home/u/Music", "", "/x/../home/u/Music"},
         false,
         2,
         {},
         "varnalo-kesh: cannot add 'gone\xE9.mp3': no such file or folder\n"
         "varnalo-kesh: cannot add '': no such file or folder\n"
         "varnalo-kesh: cannot add '/x/../home/u/Music': no such file or folder\n"},
        {"a path after '--' that looks like an option must exist",
         {"--", "-x"},
         false,
         2,
         {},
         "varnalo-kesh: cannot add '-x': no such file or folder\n"},
    };
    for (const ArgsCase& c : cases) {
        // Names the row in a failure; the checks are EXPECTs, so the remaining rows still run.
        SCOPED_TRACE(c.what);
        const CommandLine line = Parse(c.args);
        EXPECT_EQ(line.startWindow, c.startWindow);
        EXPECT_EQ(line.exitCode, c.exitCode);
        EXPECT_EQ(line.paths, c.paths);
        EXPECT_EQ(line.err, c.err);
        // Leaves out help and version, the rows with no window and exit code 0, since they do
        // write to stdout; HelpAndVersionTexts compares that text.
        if (c.startWindow || c.exitCode != 0) {
            EXPECT_EQ(line.out, "");
        }
    }
}

// A current folder that is gone (getcwd fails) leaves only absolute paths usable.
TEST(CommandLine, RelativePathsNeedAKnownCurrentFolder) {
    // "/song.ogg" exists here on purpose: joining the empty folder, a slash and "song.ogg" would
    // find it, and the relative path would be wrongly accepted.
    auto exists = [](const std::string& path) { return path == "/song.ogg" || path == "/m"; };
    const CommandLine line = ParseCommandLine({"/m", "song.ogg"}, "", exists);
    EXPECT_FALSE(line.startWindow);
    EXPECT_EQ(line.exitCode, 2);
    EXPECT_EQ(line.err, "varnalo-kesh: cannot add 'song.ogg': no such file or folder\n");
    EXPECT_EQ(ParseCommandLine({"/m"}, "", exists).paths, std::vector<std::string>{"/m"});
}

TEST(CommandLine, HelpAndVersionTexts) {
    EXPECT_EQ(Parse({"--version"}).out, "Varnalo Kesh 1.3.1\n");
    const CommandLine help = Parse({"--help"});
    EXPECT_EQ(help.out, UsageText());
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(Parse({"-h"}).out, UsageText());
    const std::string usage = UsageText();
    // rfind with position 0 can match only at the very start, so the usage line must come first.
    EXPECT_EQ(usage.rfind("Usage: varnalo-kesh [OPTION]... [PATH]...\n", 0), 0u) << usage;
    // The window's options have their lines, the names in one column with those of
    // --convert, which the same text tells.
    for (const char* line : {"\n  -h, --help          show this help and exit\n",
                             "\n  --version           show the version and exit\n",
                             "\n  --convert           convert without the window, then exit\n",
                             "\n  --list-formats      the output formats, one a line, then exit\n",
                             "\n  --format NAME       an output format of --list-formats",
                             "\n  --                  take every argument after it as a PATH"})
        EXPECT_NE(usage.find(line), std::string::npos) << line << " in\n" << usage;
}

}  // namespace
