// The program's command line: options, and the music files and folders to add at
// start-up. Read before the window exists, so that help, the version and mistakes need
// no display.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vk {

// What the command line asks for.
struct CommandLine {
    // False: print `out` and `err`, then exit with `exitCode`; no window opens.
    bool startWindow = true;
    int exitCode = 0;
    std::string out;
    std::string err;
    // Files and folders to add at start-up, as absolute paths, in the given order.
    std::vector<std::string> paths;
};

// Reads the arguments after the program name. Options come from one table (see
// args_rules.cpp), which also writes the usage; "--" ends them, so that a path may
// begin with a dash. A relative path is taken from `cwd`; every path must exist
// (`exists` tells), else the program ends with exit code 2.
CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::string& cwd,
                             const std::function<bool(const std::string&)>& exists);

// The usage that "--help" prints.
std::string UsageText();

}  // namespace vk
