/*
 * Checks the splitting of a command line into arguments and the quoting that is its inverse. Two
 * tables fix the exact results, one for each direction, and the quote table also splits its
 * expected text back. The round-trip tests then quote whole argument lists, join them with blanks
 * and require the splitter to return the same list, over single bytes, long arguments and random
 * strings. A change to the rules on one side therefore has to be matched on the other.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/posix/command_line.h"

using namespace vk;

namespace {
using Args = std::vector<std::string>;

// The name becomes part of the test name, so it must be unique and made of letters and digits
// only.
struct SplitCase {
    const char* name;
    std::string line;
    Args expected;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, GivesTheArguments) {
    EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().expected);
}

// Backslashes count only in front of a double quote. There each pair gives one backslash, and an
// odd one left over makes the quote literal: three and a quote give \" as text, while two and a
// quote give one backslash and close the quotes. Only space and tab separate arguments.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"OnlyBlanks", " \t  ", {}},
        SplitCase{"BlanksSeparate", "  a \t\tb  ", {"a", "b"}},
        SplitCase{
            "ToolLine",
            "\"/app/tools/dffmpeg.exe\" -i \"/music/a b.wav\" -b:a 128k \"/out/a b.mp3\"",
            {"/app/tools/dffmpeg.exe", "-i", "/music/a b.wav", "-b:a", "128k", "/out/a b.mp3"}},
        SplitCase{"EmptyQuotedArgument", "a \"\" b", {"a", "", "b"}},
        SplitCase{"OnlyEmptyQuotes", "\"\"", {""}},
        SplitCase{"QuotesGroupInsideAWord", "a\"b c\"d", {"ab cd"}},
        SplitCase{"QuotedThenPlain", "\"a\"b \"c\"", {"ab", "c"}},
        SplitCase{"EscapedQuoteInsideQuotes", "\"a\\\"b\"", {"a\"b"}},
        SplitCase{"EscapedQuoteOutsideQuotes", "\\\"a b", {"\"a", "b"}},
        SplitCase{"BackslashesAreLiteral", "\"C:\\dir\\file\" a\\\\b", {"C:\\dir\\file", "a\\\\b"}},
        SplitCase{"DoubledBackslashBeforeClosingQuote", "\"a\\\\\" b", {"a\\", "b"}},
        SplitCase{"ThreeBackslashesBeforeQuote", "\"a\\\\\\\"b\"", {"a\\\"b"}},
        SplitCase{"SingleBackslashBeforeQuoteSwallowsIt", "\"a\\\" b", {"a\" b"}},
        SplitCase{"UnterminatedQuote", "\"open end", {"open end"}},
        SplitCase{"NewlineInsideQuotes", "\"one\ntwo\"", {"one\ntwo"}},
        SplitCase{"NewlineIsNotABlank", "a\nb c", {"a\nb", "c"}},
        SplitCase{"NonUtf8BytesKept", "\"\xff\xfe x\" \xc3", {"\xff\xfe x", "\xc3"}},
        SplitCase{"ShellSyntaxIsText", "a;b $HOME 'c d' |", {"a;b", "$HOME", "'c", "d'", "|"}}),
    [](const auto& test) { return std::string(test.param.name); });

struct QuoteCase {
    const char* name;
    std::string argument;
    std::string expected;
};

class QuoteArgumentTest : public ::testing::TestWithParam<QuoteCase> {};

// The split runs on the expected text, not on the result of QuoteArgument, so an error in one
// function does not hide or cause a failure in the other.
TEST_P(QuoteArgumentTest, QuotesAndSplitsBack) {
    const auto& c = GetParam();
    EXPECT_EQ(QuoteArgument(c.argument), c.expected);
    EXPECT_EQ(SplitCommandLine(c.expected), Args{c.argument});
}

// A trailing backslash is doubled, since a single one would turn the closing quote into text.
// Backslashes inside the argument stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteArgumentTest,
    ::testing::Values(QuoteCase{"PlainPath", "/home/u/My Music/a b.wav",
                                "\"/home/u/My Music/a b.wav\""},
                      QuoteCase{"Empty", "", "\"\""}, QuoteCase{"Quote", "a\"b", "\"a\\\"b\""},
                      QuoteCase{"TrailingBackslash", "a\\", "\"a\\\\\""},
                      QuoteCase{"BackslashThenQuote", "a\\\"", "\"a\\\\\\\"\""},
                      QuoteCase{"InnerBackslashesUntouched", "a\\\\b", "\"a\\\\b\""}),
    [](const auto& test) { return std::string(test.param.name); });

void ExpectRoundTrip(const Args& args) {
    std::string line;
    for (const auto& a : args) {
        // An empty argument is quoted as two characters, so the line is empty only before the
        // first argument.
        if (!line.empty()) line += ' ';
        line += QuoteArgument(a);
    }
    ASSERT_EQ(SplitCommandLine(line), args) << "line: " << line;
}

TEST(QuoteArgumentRoundTrip, EveryByteValueAloneAndBesideBackslashesAndQuotes) {
    for (int b = 0; b < 256; ++b) {
        // Built with a length, so that byte 0 gives a string of one character and not an empty
        // one.
        const std::string c(1, static_cast<char>(b));
        for (const std::string& s :
             {c, "\\" + c, c + "\\", "\\\\" + c + "\"", "\"" + c + "\\\\", "x " + c + " y"}) {
            ExpectRoundTrip({s});
            // The neighbours show a quote that is closed too early or too late, because the
            // argument would then split or run into the next one.
            ExpectRoundTrip({"first", s, ""});
        }
    }
}

TEST(QuoteArgumentRoundTrip, AllByteValuesInOneArgument) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    ExpectRoundTrip({all, all + "\\", "\\" + all});
}

TEST(QuoteArgumentRoundTrip, RandomByteStrings) {
    // The fixed seed gives the same sequence on each run. The length 9 below is explicit because
    // the text contains a zero byte, which would otherwise end it.
    std::mt19937 random(20240611);
    // Mostly the bytes that matter to the rules, some of any value.
    const std::string special("\\\"  \t\n\r\0a", 9);
    // The bounds are inclusive. A count of 0 tests the empty line, and a pick of 0, one time in
    // four, takes a byte of any value.
    std::uniform_int_distribution<int> count(0, 4), length(0, 12), any(0, 255), pick(0, 3);
    std::uniform_int_distribution<size_t> which(0, special.size() - 1);
    for (int round = 0; round < 5000; ++round) {
        Args args(static_cast<size_t>(count(random)));
        for (auto& a : args) {
            int n = length(random);
            for (int i = 0; i < n; ++i) {
                a += pick(random) == 0 ? static_cast<char>(any(random)) : special[which(random)];
            }
        }
        ExpectRoundTrip(args);
    }
}
}  // namespace
