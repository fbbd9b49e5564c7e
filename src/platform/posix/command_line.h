// One command-line text <-> argument list. Blanks (space, tab) separate arguments,
// double quotes group (a"b c"d is one argument, "" an empty one), and \" is a literal
// quote. Backslashes are literal unless a run of them stands right before a double
// quote: then 2n backslashes give n backslashes and the quote groups as usual, and
// 2n+1 backslashes give n backslashes and a literal quote. So "a\\" is a\ and
// "C:\dir\" (a single backslash before the closing quote) would swallow the quote.
// Every other byte, newline and NUL included, is ordinary text. Quoting then
// splitting gives any byte string back.
#pragma once

#include <string>
#include <vector>

namespace vk {

std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// The argument in double quotes, with quotes (and backslashes that end up before a
// quote) escaped. For a plain path this is just the path in double quotes.
std::string QuoteArgument(const std::string& argument);

}  // namespace vk
