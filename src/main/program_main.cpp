// Program entry: the command line; the window, loaded only when it is asked for.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line_batch.h"
#include "cli/convert_choice_rules.h"
#include "main/args_rules.h"
#include "platform/posix/files.h"
#include "platform/posix/program_part.h"
#include "platform/qt/application.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Converting from the command line needs no window.
    if (vk::WantsCommandLineBatch(args)) return vk::RunCommandLineBatch(argc, argv, args);
    // Read before the toolkit starts: help, the version and mistakes need no display,
    // and the toolkit takes none of the arguments for its own.
    const vk::CommandLine line = vk::ParseCommandLine(args, vk::CurrentDir(), vk::PathExists);
    if (!line.startWindow) {
        std::fputs(line.out.c_str(), stdout);
        std::fputs(line.err.c_str(), stderr);
        return line.exitCode;
    }
    std::string error;
    const vk::ProgramPartEntry window = vk::LoadProgramPart(
        vk::ExecutableFolder() + "parts/varnalo-kesh-window.so", "VarnaloKeshWindowMain", &error);
    if (!window) {
        std::fprintf(stderr, "varnalo-kesh: the window cannot start: %s\n", error.c_str());
        return 1;
    }
    return window(argc, argv);
}
