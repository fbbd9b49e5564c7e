#include "main/args_rules.h"

#include <algorithm>
#include <utility>

#include "cli/cli_rules.h"

namespace vk {

namespace {
constexpr const char* kProgram = "varnalo-kesh";

// Clearing startWindow is also the sign by which ParseCommandLine knows that an option has ended
// the parse.
void Finish(CommandLine& line, int exitCode, std::string out, std::string err) {
    line.startWindow = false;
    line.exitCode = exitCode;
    line.out = std::move(out);
    line.err = std::move(err);
}

// A new option is one row here: its name (and a short one) and what it sets; its line
// in the usage is in the program's one usage text (ConvertUsage).
struct Option {
    const char* name;
    const char* shortName;
    // A plain function pointer, so a row's lambda cannot capture anything. One that leaves
    // startWindow true lets the parse go on to the next argument.
    void (*apply)(CommandLine& line);
};

const Option kOptions[] = {
    {"--help", "-h", [](CommandLine& line) { Finish(line, 0, UsageText(), ""); }},
    {"--version", nullptr, [](CommandLine& line) { Finish(line, 0, "Varnalo Kesh 1.3.1\n", ""); }},
};

// Matches the whole argument, so "--help=x" or "-hx" is not found and gives nullptr.
const Option* FindOption(const std::string& name) {
    for (const Option& option : kOptions)
        if (name == option.name || (option.shortName && name == option.shortName)) return &option;
    return nullptr;
}

// The path from `cwd` when it is relative, with empty and "." parts left out. ".." stays:
// through a link it does not simply take back the part before it. Empty when there is
// no path, or it is relative and the current folder is unknown.
std::string AbsolutePath(const std::string& path, const std::string& cwd) {
    const bool absolute = !path.empty() && path[0] == '/';
    if (path.empty() || (!absolute && cwd.empty())) return "";
    // With `cwd` "/home/a", the path "./b//c/" becomes "/home/a/./b//c/" here and "/home/a/b/c"
    // after the loop.
    const std::string full = absolute ? path : cwd + "/" + path;
    std::string out;
    size_t start = 0;
    while (start <= full.size()) {
        // Without a further slash, find gives npos and min makes it the text's length. The last
        // part is then taken, and start moves past the end, which stops the loop.
        size_t end = std::min(full.find('/', start), full.size());
        const std::string part = full.substr(start, end - start);
        if (!part.empty() && part != ".") out += "/" + part;
        start = end + 1;
    }
    // No parts left means the root itself, as for "/" or "/.".
    return out.empty() ? "/" : out;
}
}  // namespace

std::string UsageText() { return ConvertUsage(); }

CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::string& cwd,
                             const std::function<bool(const std::string&)>& exists) {
    CommandLine line;
    std::vector<std::string> given;
    bool options = true;
    for (const std::string& arg : args) {
        // Only the first "--" is taken as the end of options; a second one is a path. Before it, a
        // lone "-" counts as an unknown option, while an empty argument goes on to the path check
        // and fails there.
        if (options && arg == "--") {
            options = false;
        } else if (options && !arg.empty() && arg[0] == '-') {
            const Option* option = FindOption(arg);
            if (!option) {
                Finish(line, 2, "",
                       std::string(kProgram) + ": unknown option '" + arg + "'\nTry '" + kProgram +
                           " --help' for more information.\n");
                return line;
            }
            option->apply(line);
            if (!line.startWindow) return line;
        } else {
            given.push_back(arg);
        }
    }
    // Missing paths are gathered so that one run names them all, each as the user typed it.
    std::string missing;
    for (const std::string& path : given) {
        const std::string full = AbsolutePath(path, cwd);
        if (!full.empty() && exists(full))
            line.paths.push_back(full);
        else
            missing +=
                std::string(kProgram) + ": cannot add '" + path + "': no such file or folder\n";
    }
    if (!missing.empty()) {
        // All or nothing: a single missing path drops the good ones too, and no window opens.
        line.paths.clear();
        Finish(line, 2, "", missing);
    }
    return line;
}

}  // namespace vk
