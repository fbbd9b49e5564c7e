/*
 * Runs ConsoleProcess against a real child program whose behaviour is scripted by its arguments,
 * and checks the output events, the exit code and the stop flags it reports. The fixture's
 * handlers append reads and ends to one list; a test starts a run, waits until the list holds what
 * it needs and then compares it. Where the child and the test must take turns, files settle the
 * order: the child waits for one to appear, or writes its pid into one for the test to pick up.
 * The last tests start this same test program again as a helper and kill it, to see what becomes
 * of the tool it was running.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/command_line.h"
#include "platform/posix/error.h"
#include "platform/qt/application.h"
#include "platform/qt/console_process.h"
#include "support/support.h"

using namespace vk;

// Walked up to its null end to copy this program's environment into the helper's.
extern char** environ;

namespace {
using namespace std::chrono_literals;
using Reads = std::vector<std::pair<std::string, bool>>;

// Real children: the fake tool driven by its arguments.

struct Event {
    // Tells the two kinds of event apart: line and startsOnNewLine belong to a read, exitCode to
    // an end.
    bool terminate = false;
    std::string line;
    bool startsOnNewLine = false;
    uint32_t exitCode = 0;
    // Compares all four fields, the unused ones too, so Read and Term must leave those at the same
    // values the recorded events have.
    bool operator==(const Event&) const = default;
};

Event Read(const std::string& line, bool flag) { return {false, line, flag, 0}; }
Event Term(uint32_t code) { return {true, "", false, code}; }

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the same namespace as Event.
void PrintTo(const Event& e, std::ostream* os) {
    if (e.terminate) {
        *os << "OnTerminate(" << e.exitCode << ")";
    } else {
        *os << "OnRead(\"" << e.line << "\", " << (e.startsOnNewLine ? "true" : "false") << ")";
    }
}

std::string Fake() { return FakesDir() + "/faketool"; }

// Each argument is quoted on its own before joining, so a blank inside an argument does not split
// it when the runner takes the line apart again.
std::string CommandLineOf(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) {
        if (!line.empty()) line += ' ';
        line += QuoteArgument(a);
    }
    return line;
}

// Takes the list by value because the program's path is put in front of the commands, which must
// not change the caller's list.
std::string FakeLine(std::vector<std::string> commands) {
    commands.insert(commands.begin(), Fake());
    return CommandLineOf(commands);
}

// Ended: gone from /proc, or a zombie nobody has reaped yet.
bool ProcessGone(pid_t pid) {
    std::string status;
    try {
        // A process can end between any two looks at it, so a failed read is an answer here and
        // not an error.
        status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    } catch (const std::exception&) {
        return true;
    }
    // The leading line feed ties the match to the start of a line. The searched text is 7
    // characters long, so at + 7 is the first character after the colon; skipping blanks from
    // there gives the state letter, as in "State:\tZ (zombie)".
    size_t at = status.find("\nState:");
    if (at == std::string::npos) return true;
    at = status.find_first_not_of(" \t", at + 7);
    return at == std::string::npos || status[at] == 'Z' || status[at] == 'X';
}

// Gives false when the process is still there at the deadline, so the caller decides whether that
// is a failure.
bool WaitGone(pid_t pid, std::chrono::milliseconds deadline = 10000ms) {
    return PumpUntil([&] { return ProcessGone(pid); }, deadline);
}

pid_t ReadPid(const std::string& file) {
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(PumpUntil([&] { return access(file.c_str(), F_OK) == 0; }, 5000ms)) << file;
    return static_cast<pid_t>(std::stol(ReadFile(file)));
}

void Touch(const std::string& file) { WriteFile(file, ""); }

// The ids of this test program's threads.
std::set<std::string> Threads() {
    std::set<std::string> ids;
    // Each entry is a folder named after a thread id. The ids stay strings because BlockedIn puts
    // them back into a path.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// The system call this program's thread `id` is blocked in; -1 while it runs or once
// it has ended.
long BlockedIn(const std::string& id) {
    try {
        // The file starts with the number of the system call, and stol stops at the blank after
        // it. For a running thread the file holds the word "running", which makes stol throw and
        // so ends in the -1 below, as does a file that cannot be read.
        return std::stol(ReadFile("/proc/self/task/" + id + "/syscall"));
    } catch (const std::exception&) {
        return -1;
    }
}

// Fixture that owns one runner and records what it raises. Tests add their own behaviour through
// onRead and onTerminate and leave the runner's handlers alone, since replacing those would stop
// the recording.
class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Collects error texts that would otherwise go to a message box. TearDown expects the list
        // to be empty, so a test that provokes an error has to check and clear it.
        SetMessageBoxHook(
            [this](const std::string&, const std::string& text) { shownErrors.push_back(text); });
        runner.OnRead = [this](const std::string& s, bool f) {
            // Recorded before the test's handler is called, so the event is in the list even when
            // that handler throws or processes messages.
            events.push_back(Read(s, f));
            if (onRead) onRead(s, f);
        };
        runner.OnTerminate = [this](uint32_t code) {
            events.push_back(Term(code));
            // Sampled inside the handler, because the runner has to be idle already at this moment
            // for a handler to be able to start the next run. Checking after the wait would not
            // show that.
            idleAtTerminate.push_back(!runner.Running());
            if (onTerminate) onTerminate(code);
        };
    }

    void TearDown() override {
        // The hook holds a pointer to this fixture and would dangle once the fixture is gone.
        SetMessageBoxHook({});
        EXPECT_EQ(shownErrors, std::vector<std::string>{});
    }

    void Start(const std::vector<std::string>& commands) {
        runner.CommandLine = FakeLine(commands);
        runner.Run();
    }

    int Terminates() const {
        int n = 0;
        for (const auto& e : events) n += e.terminate ? 1 : 0;
        return n;
    }

    // Counts the ends since the start of the test, not since the call: a test with three runs in a
    // row waits with count 3.
    bool WaitForEnd(int count = 1, std::chrono::milliseconds deadline = 10000ms) {
        return PumpUntil([&] { return Terminates() >= count; }, deadline);
    }

    bool WaitForLine(const std::string& text, std::chrono::milliseconds deadline = 5000ms) {
        return PumpUntil(
            [&] {
                // Searches from the first event on, so a line that came before the call is found
                // at once. A line that is still incomplete matches too if its text so far is
                // equal.
                for (const auto& e : events)
                    if (!e.terminate && e.line == text) return true;
                return false;
            },
            deadline);
    }

    // The run's end was raised once, as the last event, with the runner idle; nothing
    // follows it.
    void ExpectOneTerminateLast() {
        // Gives an event that is wrongly still queued the chance to be recorded before the list is
        // judged.
        HandleWaitingEvents();
        // Has to stop here on an empty list, since back() must not be called on one.
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(events.back().terminate);
        EXPECT_EQ(Terminates(), 1);
        // Comparing with a list of one element checks two things: there was a single end, and the
        // runner was idle during it.
        EXPECT_EQ(idleAtTerminate, std::vector<bool>{true});
        EXPECT_FALSE(runner.Running());
    }

    // Lines completed by a line feed: each event that the next one marks as starting
    // a new line (the tests use no empty lines).
    std::vector<std::string> CompletedLines() const {
        std::vector<std::string> lines;
        // Written as i + 1 < size() because size() - 1 would wrap round on an empty list. Example:
        // ("run 1", true), ("", true), Term gives "run 1", since the event after it is marked as a
        // new line; the empty line is followed by the end and is not taken. A last line without a
        // line feed is left out for the same reason.
        for (size_t i = 0; i + 1 < events.size(); ++i) {
            const auto& next = events[i + 1];
            if (!events[i].terminate && !next.terminate && next.startsOnNewLine &&
                !events[i].line.empty())
                lines.push_back(events[i].line);
        }
        return lines;
    }

    TempDir temp;
    std::vector<Event> events;
    std::vector<bool> idleAtTerminate;
    std::vector<std::string> shownErrors;
    std::function<void(const std::string&, bool)> onRead;
    std::function<void(uint32_t)> onTerminate;
    // Declared last, so it is destroyed first, while the lists and handlers its callbacks use and
    // the folder its child works with still exist.
    ConsoleProcess runner;
};

TEST_F(RunnerTest, EventsOfARealChildComeInOrder) {
    // The tool writes each piece only when the test has seen the one before, so the
    // pieces arrive one by one.
    Start({"out:Duration: 00:01:00.00\\n", "await:" + (temp / "go1"),
           "out:size=1 time=00:00:01.00\\r", "await:" + (temp / "go2"),
           "err:size=2 time=00:00:02.00\\r", "await:" + (temp / "go3"), "out:done\\n",
           "await:" + (temp / "go4"), "out:tail"});
    EXPECT_TRUE(runner.Running());
    // Pairs of the line to wait for and the file to create then. The empty lines of the first and
    // last step are the events that close a piece ending in a line feed.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"", temp / "go1"},
        {"size=1 time=00:00:01.00", temp / "go2"},
        {"size=2 time=00:00:02.00", temp / "go3"},
        {"", temp / "go4"}};
    // Only events from this index on count for a step. Without it the last step's empty line would
    // be found at once in the events of the first piece.
    size_t seen = 0;
    for (const auto& step : steps) {
        // Named copies: clang (and so clang-tidy) cannot capture structured bindings.
        const std::string& until = step.first;
        const std::string& go = step.second;
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (size_t i = seen; i < events.size(); ++i)
                    if (events[i].line == until) return true;
                return false;
            },
            5000ms))
            << "waiting for \"" << until << "\"";
        // Moved on before the file is created, so nothing the child writes in answer to it can be
        // skipped.
        seen = events.size();
        Touch(go);
    }
    ASSERT_TRUE(WaitForEnd());
    // A carriage return moves back to the start of the line without erasing it. So "done" replaces
    // just the four letters of "size" in "size=2 time=00:00:02.00", and the line feed then
    // completes "done=2 time=00:00:02.00".
    const std::vector<Event> expected = {
        Read("Duration: 00:01:00.00", true),  // the line feed
        Read("", true),                       // end of the first piece
        Read("size=1 time=00:00:01.00", false),
        Read("size=2 time=00:00:02.00", false),  // from stderr, same stream
        Read("done=2 time=00:00:02.00", false),  // rewrite after CR keeps the tail
        Read("", true),
        Read("tail", false),  // end of its piece
        Read("tail", false),  // once more when the output closes
        Term(0)};
    EXPECT_EQ(events, expected);
    ExpectOneTerminateLast();
    EXPECT_FALSE(runner.EndedByTerminate());
    EXPECT_FALSE(runner.EndedByInterrupt());
}

TEST_F(RunnerTest, StdoutAndStderrFormOneStreamInOrder) {
    Start({"out:A\\n", "err:B\\n", "out:C\\n", "err:D\\n", "out:E"});
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(CompletedLines(), (std::vector<std::string>{"A", "B", "C", "D"}));
    ASSERT_GE(events.size(), 2u);
    // "E" has no line feed, so CompletedLines leaves it out. It is checked as the event right
    // before the end instead.
    EXPECT_EQ(events[events.size() - 2], Read("E", false));
    ExpectOneTerminateLast();
}

TEST_F(RunnerTest, OutputIsInterpretedInPiecesOfAtMost1024Bytes) {
    // One line without a line feed, so it can only grow, and the growth from event to event is the
    // size of the piece just handled.
    Start({"out:" + std::string(3000, 'x')});
    ASSERT_TRUE(WaitForEnd());
    size_t previous = 0;
    int reads = 0;
    for (const auto& e : events) {
        if (e.terminate) break;
        ++reads;
        // Each read carries the whole line so far, not just the new part. The repeat when the
        // output closes adds 0, which this also allows.
        EXPECT_GE(e.line.size(), previous);
        EXPECT_LE(e.line.size() - previous, 1024u);
        previous = e.line.size();
    }
    // Two pieces of 1024 bytes hold only 2048 of the 3000, so at least three are needed.
    EXPECT_GE(reads, 3);
    EXPECT_EQ(previous, 3000u);
    ExpectOneTerminateLast();
}

TEST_F(RunnerTest, ManyLinesArriveWholeAndInOrder) {
    std::vector<std::string> commands;
    std::vector<std::string> expected;
    // The 400 lines make 7490 bytes with their line feeds, more than seven full pieces of 1024, so
    // lines can be cut at the border of two pieces and have to be joined again.
    for (int i = 0; i < 400; ++i) {
        expected.push_back("line " + std::to_string(i) + " of output");
        commands.push_back("out:" + expected.back() + "\\n");
    }
    Start(commands);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(CompletedLines(), expected);
    ExpectOneTerminateLast();
}

TEST_F(RunnerTest, HandlerThatProcessesMessagesKeepsTheOrder) {
    // A handler that pumps messages (as a nested wait does) must not let later output
    // overtake the piece it is handling.
    std::vector<std::string> commands;
    std::vector<std::string> expected;
    for (int i = 0; i < 30; ++i) {
        expected.push_back("piece " + std::to_string(i));
        commands.push_back("out:" + expected.back() + "\\n");
        // The short pauses after each third line mix output that arrives in a bunch with output
        // that arrives while a handler is busy.
        if (i % 3 == 0) commands.push_back("sleep:2");
    }
    onRead = [](const std::string&, bool) {
        ProcessMessages();
        // Leaves time for more output to arrive, so that the second round of messages has
        // something that could overtake.
        SleepMs(3);
        ProcessMessages();
    };
    Start(commands);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(CompletedLines(), expected);
    ExpectOneTerminateLast();
}

TEST_F(RunnerTest, FailingReadHandlerLosesNothingElse) {
    // The failure is shown once; the lines after it, in the same piece or later ones,
    // and the end still arrive.
    int failures = 0;
    // The counter goes up only for "bad", and only the first such event throws, so the line may be
    // raised again without a second error.
    onRead = [&](const std::string& s, bool) {
        if (s == "bad" && failures++ == 0) throw Error("handler failed");
    };
    Start({"out:bad\\nsame piece\\n", "await:" + (temp / "go"), "out:next piece\\n"});
    // This line came in the same piece as the one whose handler threw, so seeing it shows that the
    // rest of the piece was still handled.
    ASSERT_TRUE(WaitForLine("same piece"));
    Touch(temp / "go");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(shownErrors, std::vector<std::string>{"handler failed"});
    // The error was expected; left in the list, it would fail the check in TearDown.
    shownErrors.clear();
    EXPECT_EQ(CompletedLines(), (std::vector<std::string>{"bad", "same piece", "next piece"}));
    ExpectOneTerminateLast();
}

// One way for the child to end, with the code the runner must report for it.
struct ExitCase {
    const char* name;
    std::vector<std::string> commands;
    uint32_t exitCode;
};

class RunnerExitCodeTest : public RunnerTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(RunnerExitCodeTest, OnTerminateCarriesTheExitStatus) {
    Start(GetParam().commands);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(events.back(), Term(GetParam().exitCode));
    ExpectOneTerminateLast();
}

// A normal exit passes its status through unchanged, up to the highest one, 255. Death by a signal
// is reported as 128 plus the signal's number, as shells do: 128 + 9 = 137 for SIGKILL and 128 +
// 15 = 143 for SIGTERM.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerExitCodeTest,
    ::testing::Values(ExitCase{"Zero", {}, 0}, ExitCase{"Three", {"out:x\\n", "exit:3"}, 3},
                      ExitCase{"TwoFiftyFive", {"exit:255"}, 255},
                      ExitCase{"KilledBySigkill", {"out:partial", "kill:9"}, 137},
                      ExitCase{"KilledBySigterm", {"kill:15"}, 143}),
    [](const auto& test) { return std::string(test.param.name); });

// A command line that cannot be started, with the full text of the error Run must raise.
struct StartFailureCase {
    const char* name;
    // Builds the command line inside the test's folder.
    std::function<std::string(const TempDir&)> commandLine;
    std::string message;
};

class RunnerStartFailureTest : public RunnerTest,
                               public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(RunnerStartFailureTest, RaisesTheSystemErrorAndStaysIdle) {
    runner.CommandLine = GetParam().commandLine(temp);
    try {
        runner.Run();
        FAIL() << "Run did not raise";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    EXPECT_FALSE(runner.Running());
    HandleWaitingEvents();
    // A failed start raises an exception and no event at all, not even an end: a caller waiting
    // for OnTerminate after it would wait for ever.
    EXPECT_EQ(events, std::vector<Event>{});
    // The runner is usable again.
    Start({"out:ok\\n"});
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(CompletedLines(), std::vector<std::string>{"ok"});
}

// The codes are the system's errno values: 2 is ENOENT and 13 is EACCES. An empty or blank command
// line has no program name and is reported like a missing file.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerStartFailureTest,
    ::testing::Values(
        StartFailureCase{"MissingExecutable",
                         [](const TempDir& dir) {
                             return QuoteArgument(dir / "tools/dffmpeg.exe") + " -i \"a.wav\"";
                         },
                         "System Error.  Code: 2.\nNo such file or directory"},
        StartFailureCase{"NotExecutable",
                         [](const TempDir& dir) {
                             WriteFile(dir / "plain.exe", "not a program");
                             // Without any execute bit the start is refused even for root, so the
                             // case gives the same result whoever runs the tests.
                             chmod((dir / "plain.exe").c_str(), 0644);
                             return QuoteArgument(dir / "plain.exe");
                         },
                         "System Error.  Code: 13.\nPermission denied"},
        StartFailureCase{"Directory", [](const TempDir& dir) { return QuoteArgument(dir.Path()); },
                         "System Error.  Code: 13.\nPermission denied"},
        StartFailureCase{"EmptyCommandLine", [](const TempDir&) { return std::string(); },
                         "System Error.  Code: 2.\nNo such file or directory"},
        StartFailureCase{"BlanksOnly", [](const TempDir&) { return std::string(" \t "); },
                         "System Error.  Code: 2.\nNo such file or directory"},
        StartFailureCase{"EmptyExecutableName",
                         [](const TempDir&) { return std::string("\"\" x"); },
                         "System Error.  Code: 2.\nNo such file or directory"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(RunnerTest, ExecutableIsRunAsGivenWithoutPathLookup) {
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    const std::string oldCwd = std::filesystem::current_path();
    // Makes a search through PATH succeed, while the current folder, set next, does not hold the
    // tool yet. The first Run can therefore fail only if PATH is not consulted.
    setenv("PATH", (FakesDir() + ":" + oldPath).c_str(), 1);
    std::filesystem::current_path(temp.Path());
    runner.CommandLine = "faketool out:x";
    std::string message;
    try {
        runner.Run();
    } catch (const Error& e) {
        message = e.what();
    }
    // A name without a folder is taken from the current folder, like any relative path.
    std::filesystem::copy_file(Fake(), temp / "faketool");
    runner.CommandLine = "faketool \"out:from cwd\\n\"";
    runner.Run();
    // The folder and PATH belong to the whole test program. They are put back before the first
    // assertion, because a failing ASSERT leaves the test at once and would pass the changes on to
    // later tests.
    std::filesystem::current_path(oldCwd);
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(message, "System Error.  Code: 2.\nNo such file or directory");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(CompletedLines(), std::vector<std::string>{"from cwd"});
}

TEST_F(RunnerTest, ArgumentsArriveByteForByteWithoutAShell) {
    // Characters a shell would expand, split at or strip, plus an empty argument and a backslash
    // at the end, which are easily lost in quoting.
    std::vector<std::string> args = {"record:" + (temp / "args"),
                                     "--",
                                     "",
                                     "a b",
                                     "$HOME",
                                     "x;y|z",
                                     "'q'",
                                     "back\\",
                                     "\"quoted\"",
                                     "tab\tnew\nline"};
    std::string every;
    // Starts at 1 because a zero byte ends an argument and cannot be part of one.
    for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
    args.push_back(every);
    // The fixed seed gives the same arguments in each run of a build, so a failure can be
    // repeated. A length of 0 is allowed and adds more empty arguments.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(1, 255), length(0, 20);
    for (int i = 0; i < 50; ++i) {
        std::string a;
        for (int n = length(random); n > 0; --n) a += static_cast<char>(byte(random));
        args.push_back(a);
    }
    args.insert(args.begin(), Fake());
    runner.CommandLine = CommandLineOf(args);
    runner.Run();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(events.back(), Term(0));
    std::string expected;
    // The record holds each argument, the program's path first, followed by a zero byte. Added as
    // a char it counts; as a string literal it would add nothing.
    for (const auto& a : args) expected += a + '\0';
    EXPECT_EQ(ReadFile(temp / "args"), expected);
}

TEST_F(RunnerTest, ChildGetsOpenSilentStdinOwnGroupEnvironmentAndFolder) {
    const std::string oldCwd = std::filesystem::current_path();
    setenv("VK_RUNNER_TEST_VALUE", "value \xe9 42", 1);
    std::filesystem::current_path(temp.Path());
    Start({"stdin", "pgid", "cwd", "env:VK_RUNNER_TEST_VALUE"});
    // The child got its folder and environment at its start, so both can be restored as soon as
    // Run has returned and before anything can fail.
    std::filesystem::current_path(oldCwd);
    unsetenv("VK_RUNNER_TEST_VALUE");
    const std::string pid = std::to_string(runner.ProcessId());
    ASSERT_TRUE(WaitForEnd());
    // A group id equal to its own pid means the child leads a group of its own, which is what lets
    // a stop reach its children as well. The folder is compared in canonical form because the
    // child may report it with symbolic links resolved. The lone byte e9 is not valid UTF-8 and
    // must pass through unchanged.
    EXPECT_EQ(CompletedLines(),
              (std::vector<std::string>{"stdin:open", "pgid=" + pid + " pid=" + pid,
                                        std::filesystem::canonical(temp.Path()).string(),
                                        "value \xe9 42"}));
}

TEST_F(RunnerTest, StartWhileRunningIsRefused) {
    Start({"out:ready\\n", "pause"});
    ASSERT_TRUE(WaitForLine("ready"));
    const int64_t pid = runner.ProcessId();
    try {
        runner.Run();
        FAIL() << "second Run did not raise";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Cannot perform this operation when process is running");
    }
    EXPECT_TRUE(runner.Running());
    // The refused call must leave the first run as it was, so the pid is still that of the first
    // child.
    EXPECT_EQ(runner.ProcessId(), pid);
    runner.Terminate();
    ASSERT_TRUE(WaitForEnd());
    ExpectOneTerminateLast();
}

TEST_F(RunnerTest, TerminateWhenIdleIsRefusedAndInterruptDoesNothing) {
    try {
        runner.Terminate();
        FAIL() << "Terminate did not raise";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Process is not running");
    }
    EXPECT_NO_THROW(runner.Interrupt());
    Start({});
    ASSERT_TRUE(WaitForEnd());
    // A run that has ended counts as idle, just like a runner that was never started.
    EXPECT_THROW(runner.Terminate(), Error);
}

// One way to stop a run. The setup commands change how the tool reacts to the signal, and the exit
// code tells which signal or handler ended it.
struct StopCase {
    const char* name;
    bool terminate;  // otherwise interrupt
    std::vector<std::string> signalSetup;
    uint32_t exitCode;
};

class RunnerStopTest : public RunnerTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RunnerStopTest, ReachesTheWholeGroup) {
    const auto& c = GetParam();
    std::vector<std::string> commands = c.signalSetup;
    // Added after the signal setup, so the settings are in place by the time "ready" is printed
    // and the stop is sent.
    for (const std::string& s :
         {"grandchild:30000:" + (temp / "grandchild"), "pid:" + (temp / "child"),
          std::string("out:ready\\n"), std::string("pause")})
        commands.push_back(s);
    Start(commands);
    // A process outside the group that must not be touched.
    ConsoleProcess bystander;
    bystander.CommandLine = FakeLine({"pause"});
    bystander.Run();

    ASSERT_TRUE(WaitForLine("ready"));
    const pid_t child = ReadPid(temp / "child");
    const pid_t grandchild = ReadPid(temp / "grandchild");
    if (c.terminate) {
        runner.Terminate();
    } else {
        runner.Interrupt();
    }
    // The tool pauses for ever: an end at all is the stop's doing.
    ASSERT_TRUE(WaitForEnd(1, 10000ms));
    EXPECT_EQ(events.back(), Term(c.exitCode));
    EXPECT_EQ(runner.EndedByTerminate(), c.terminate);
    EXPECT_EQ(runner.EndedByInterrupt(), !c.terminate);
    EXPECT_TRUE(WaitGone(child));
    // The grandchild would sleep for 30 seconds and the wait gives up after 10, so its end within
    // the wait comes from the stop and not from its own timer.
    EXPECT_TRUE(WaitGone(grandchild));
    ExpectOneTerminateLast();

    EXPECT_TRUE(bystander.Running());
    EXPECT_FALSE(ProcessGone(static_cast<pid_t>(bystander.ProcessId())));
    bystander.Terminate();
    EXPECT_TRUE(PumpUntil([&] { return !bystander.Running(); }, 5000ms));
}

// The codes are 128 plus the signal: 143 for SIGTERM (15), 137 for SIGKILL (9), 130 for SIGINT
// (2). In the last case the tool catches the signal and exits with 255 itself, and the run still
// counts as interrupted, so the flag cannot be derived from the exit code.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerStopTest,
    ::testing::Values(StopCase{"Terminate", true, {}, 143},
                      StopCase{"TerminateIgnoredSigtermGetsSigkill", true, {"sigterm:ignore"}, 137},
                      StopCase{"Interrupt", false, {}, 130},
                      StopCase{"InterruptHandledByTheTool", false, {"sigint:exit:255"}, 255}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(RunnerTest, ChildIgnoringInterruptKeepsRunning) {
    // The child writes a line once told to, after the interrupt: it has outlived the
    // signal, which reaches it before it can see that it was told.
    Start({"sigint:ignore", "pid:" + (temp / "child"), "out:ready\\n", "await:" + (temp / "go"),
           "out:still here\\n", "pause"});
    ASSERT_TRUE(WaitForLine("ready"));
    const pid_t child = ReadPid(temp / "child");
    runner.Interrupt();
    Touch(temp / "go");
    ASSERT_TRUE(WaitForLine("still here"));
    HandleWaitingEvents();
    EXPECT_TRUE(runner.Running());
    EXPECT_EQ(Terminates(), 0);
    EXPECT_FALSE(ProcessGone(child));
    // The flag is set although the child lives on: it says that an interrupt was sent to the
    // running tool, not that the tool ended because of it.
    EXPECT_TRUE(runner.EndedByInterrupt());
    runner.Terminate();
    ASSERT_TRUE(WaitForEnd());
    // SIGTERM is not ignored here, so the later Terminate decides the code: 128 + 15.
    EXPECT_EQ(events.back(), Term(143));
}

// A Skip that comes after the tool has ended (its end not yet handled) does not make
// the run an interrupted one.
TEST_F(RunnerTest, InterruptAfterTheChildHasEndedIsNoInterrupt) {
    // A grandchild keeps the group alive: an interrupt sent after the child's end
    // still reaches a process and would count.
    const std::set<std::string> before = Threads();
    Start({"grandchild:30000:" + (temp / "grandchild"), "await:" + (temp / "go"), "exit:0"});
    const pid_t grandchild = ReadPid(temp / "grandchild");
    // The run's watcher: its new thread that waits for the child.
    std::string watcher;
    // At most 2000 rounds of 5 ms, about ten seconds, so a watcher that never shows up fails the
    // test instead of hanging it.
    for (int i = 0; i < 2000 && watcher.empty(); ++i) {
        // A thread that did not exist before the start and is blocked in wait4 is the one that
        // waits for the child. Looking for new threads alone could pick another one.
        for (const std::string& id : Threads())
            if (before.count(id) == 0 && BlockedIn(id) == SYS_wait4) watcher = id;
        if (watcher.empty()) usleep(5000);
    }
    ASSERT_FALSE(watcher.empty());
    Touch(temp / "go");
    // Without processing messages: once the watcher has ended, it has noted the end,
    // which is not yet handled.
    for (int i = 0; i < 2000 && Threads().count(watcher) != 0; ++i) usleep(5000);
    ASSERT_EQ(Threads().count(watcher), 0u);
    // The child has ended, but no message has been processed since, so the runner still calls
    // itself running. This is the state in which Interrupt has to find out that it comes too late.
    ASSERT_TRUE(runner.Running());
    runner.Interrupt();
    kill(grandchild, SIGKILL);  // it holds the output open: the run ends with it
    ASSERT_TRUE(WaitForEnd());
    // The code is the child's own exit status, not that of the grandchild killed later.
    EXPECT_EQ(events.back(), Term(0));
    EXPECT_FALSE(runner.EndedByInterrupt());
}

TEST_F(RunnerTest, TerminateHandledInsideAWaitEndsTheWait) {
    bool toolrunning = true;
    onTerminate = [&](uint32_t) { toolrunning = false; };
    Start({"out:ready\\n", "pause"});
    ASSERT_TRUE(WaitForLine("ready"));
    bool gaveUp = false;
    // Without this timer a lost end would leave WaitWhile looping for ever, as only onTerminate
    // clears the variable otherwise.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        gaveUp = true;
        toolrunning = false;
    });
    deadline.start(10000);
    runner.Terminate();
    WaitWhile(toolrunning);
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(Terminates(), 1);
}

TEST_F(RunnerTest, TerminateHandlerStartsTheNextRun) {
    int runs = 1;
    std::vector<std::string> startErrors;
    onTerminate = [&](uint32_t) {
        // Ends the chain after the third run; each earlier end starts one more run from inside the
        // handler.
        if (runs == 3) return;
        ++runs;
        runner.CommandLine = FakeLine({"out:run " + std::to_string(runs) + "\\n"});
        // Run refuses to start while a process is running, so an error here means that the handler
        // was called before the runner was idle.
        try {
            runner.Run();
        } catch (const Error& e) {
            startErrors.push_back(e.what());
        }
    };
    Start({"out:run 1\\n", "exit:1"});
    ASSERT_TRUE(WaitForEnd(3));
    HandleWaitingEvents();
    EXPECT_EQ(startErrors, std::vector<std::string>{});
    // Only the first run asks for exit code 1. The 0 of the others shows that no code is carried
    // over from the run before.
    const std::vector<Event> expected = {Read("run 1", true), Read("", true), Term(1),
                                         Read("run 2", true), Read("", true), Term(0),
                                         Read("run 3", true), Read("", true), Term(0)};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(idleAtTerminate, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(runner.Running());
}

TEST_F(RunnerTest, RunnerGoneKillsTheGroupWithoutEvents) {
    std::vector<Event> seen;
    pid_t child = 0, grandchild = 0;
    {
        // Lives only in this block, and its destruction at the closing brace is what is tested.
        // The list it writes to is declared outside, so it is still there for a late event.
        ConsoleProcess doomed;
        doomed.OnRead = [&](const std::string& s, bool f) { seen.push_back(Read(s, f)); };
        doomed.OnTerminate = [&](uint32_t code) { seen.push_back(Term(code)); };
        doomed.CommandLine =
            FakeLine({"sigterm:ignore", "grandchild:30000:" + (temp / "grandchild"),
                      "pid:" + (temp / "child"), "out:ready\\n", "pause"});
        doomed.Run();
        ASSERT_TRUE(PumpUntil([&] { return !seen.empty(); }, 5000ms));
        child = ReadPid(temp / "child");
        grandchild = ReadPid(temp / "grandchild");
    }
    // The child ignores SIGTERM and the grandchild would live on for half a minute:
    // gone means killed.
    EXPECT_TRUE(WaitGone(child));
    EXPECT_TRUE(WaitGone(grandchild));
    // Lets an event queued before the runner was destroyed come through, so that the comparison
    // would show it.
    HandleWaitingEvents();
    EXPECT_EQ(seen, (std::vector<Event>{Read("ready", true), Read("", true)}));
}

// Started as a separate program by ToolDiesWithTheProgram: runs a tool, then waits
// to be killed.
TEST(RunnerHelper, DISABLED_StartsAToolAndWaits) {
    // Disabled tests can also be asked for by hand; without the variable there is no one to read
    // the pid, so the test skips itself.
    const char* pidFile = getenv("VK_RUNNER_HELPER_PIDFILE");
    if (!pidFile) GTEST_SKIP() << "only run as a helper program";
    ConsoleProcess runner;
    runner.CommandLine = FakeLine({"pid:" + std::string(pidFile), "pause"});
    // Another tool program in place of the fake tool, when asked for.
    if (const char* tool = getenv("VK_RUNNER_HELPER_TOOL"))
        runner.CommandLine = QuoteArgument(tool) + " pid:" + QuoteArgument(pidFile) + " pause";
    runner.Run();
    // The condition never holds, so this only processes messages until it is killed. The 30
    // seconds limit how long a forgotten helper can stay.
    PumpUntil([] { return false; }, 30000ms);
}

TEST(RunnerDeathSignal, ToolDiesWithTheProgram) {
    TempDir temp;
    const std::string pidFile = temp / "tool.pid";
    // The link names the running program itself, so the helper is this same test binary, whatever
    // its path or working folder.
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=RunnerHelper.DISABLED_StartsAToolAndWaits"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not be changed or moved before the
    // spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Set before the inherited entries, because getenv returns the first match if a name occurs
    // twice.
    std::vector<std::string> env = {"VK_RUNNER_HELPER_PIDFILE=" + pidFile,
                                    "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Keeps the helper's own test report out of the output of this run.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t helper = 0;
    ASSERT_EQ(posix_spawn(&helper, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    const pid_t tool = ReadPid(pidFile);
    EXPECT_FALSE(ProcessGone(tool));
    // SIGKILL cannot be caught, so the helper runs no destructor. The tool has to die by some
    // means other than the runner's own clean-up.
    kill(helper, SIGKILL);
    int status = 0;
    waitpid(helper, &status, 0);
    EXPECT_TRUE(WaitGone(tool)) << "the tool outlived the program";
    // After a failed check the tool would pause for ever, so it is removed here.
    if (!ProcessGone(tool)) kill(tool, SIGKILL);
}
}  // namespace
