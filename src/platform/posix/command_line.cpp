#include "platform/posix/command_line.h"

namespace vk {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;  // distinguishes "" (an empty argument) from nothing
    bool quoted = false;
    size_t i = 0;
    const size_t n = commandLine.size();
    while (i < n) {
        char c = commandLine[i];
        if (c == '\\') {
            size_t run = 0;
            while (i < n && commandLine[i] == '\\') {
                ++run;
                ++i;
            }
            inArgument = true;
            if (i < n && commandLine[i] == '"') {
                // Before a quote, backslashes pair up; an odd one makes the quote literal.
                current.append(run / 2, '\\');
                if (run % 2 == 1) {
                    current += '"';
                    ++i;
                }
                // With an even run the quote is handled as a delimiter on the next turn.
            } else {
                current.append(run, '\\');
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (IsBlank(c) && !quoted) {
            if (inArgument) args.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
        ++i;
    }
    if (inArgument) args.push_back(std::move(current));
    return args;
}

std::string QuoteArgument(const std::string& argument) {
    std::string quoted = "\"";
    size_t run = 0;  // backslashes seen since the last other byte
    for (char c : argument) {
        if (c == '\\') {
            ++run;
            continue;
        }
        if (c == '"') {
            quoted.append(2 * run + 1, '\\');
        } else {
            quoted.append(run, '\\');
        }
        run = 0;
        quoted += c;
    }
    // Backslashes before the closing quote are doubled so that they stay literal.
    quoted.append(2 * run, '\\');
    quoted += '"';
    return quoted;
}

}  // namespace vk
