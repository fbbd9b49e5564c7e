// fakeencoder: a stand-in for the three encoder tools in batch tests. Linked as
// tools/dffmpeg.exe, tools/dmencoder.exe or tools/dcscript.exe, it accepts the
// command line each of them is given:
//
//   dffmpeg.exe  -i SOURCE ARGS... OUTPUT
//   dmencoder.exe SOURCE ARGS... -o OUTPUT
//   dcscript.exe SCRIPT -input SOURCE ARGS... -output OUTPUT
//   dffmpeg.exe --album-gain FILE...   (the album step: the first FILE is its SOURCE)
//
// 1. When $VK_FAKE_RECORD names a folder, it writes its arguments (argv[0] included,
//    each followed by a NUL byte) to the first free file 1, 2, 3 ... in it.
// 2. It reads SOURCE as a script, one command per line (CR and empty lines ignored):
//    "output:TEXT" writes TEXT (faketool escapes not applied) to OUTPUT at once, and
//    "append:TEXT" adds a line feed and TEXT to it (so an output can hold the script of
//    a later album step); every other line is a faketool command (see faketool.cpp). A
//    SOURCE that cannot be read is an empty script.
// 3. It replaces itself with faketool (beside the real file of this program) running
//    those commands, so the pid and the process group stay the tool's own.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(97);
        done += static_cast<size_t>(n);
    }
}

void Record(const char* folder, int argc, char** argv) {
    std::string bytes;
    for (int k = 0; k < argc; ++k) {
        bytes += argv[k];
        bytes += '\0';
    }
    for (int n = 1;; ++n) {
        std::string path = std::string(folder) + "/" + std::to_string(n);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) _exit(97);
        WriteAll(fd, bytes);
        close(fd);
        return;
    }
}

std::string ReadAll(const std::string& path) {
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

std::string SelfFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) _exit(96);
    std::string self(path, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1);
}

// The source (the script) and the output among the tool's arguments, as each kind of
// tool names them.
void SourceAndOutput(const std::vector<std::string>& args, std::string& source,
                     std::string& output) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-i" || args[i] == "-input") source = args[i + 1];
        if (args[i] == "-o" || args[i] == "-output") output = args[i + 1];
    }
    if (args.size() > 1 && args[0] == "--album-gain") {
        source = args[1];
    } else if (!args.empty() && args[0] == "-i") {
        output = args.back();
    } else if (!args.empty() && source.empty()) {
        source = args[0];
    }
}

// Writes the output as the script's "output:" and "append:" lines say; the other lines
// are the fake tool's commands. False when the output cannot be written.
bool RunScript(const std::string& script, const std::string& output,
               std::vector<std::string>& commands) {
    size_t start = 0;
    while (start < script.size()) {
        size_t end = script.find('\n', start);
        if (end == std::string::npos) end = script.size();
        std::string line = script.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const bool replace = line.rfind("output:", 0) == 0;
        if (replace || line.rfind("append:", 0) == 0) {
            const int fd =
                open(output.c_str(), O_WRONLY | O_CREAT | (replace ? O_TRUNC : O_APPEND), 0644);
            if (fd < 0) return false;
            WriteAll(fd, (replace ? "" : "\n") + line.substr(7));
            close(fd);
            continue;
        }
        commands.push_back(line);
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (const char* folder = getenv("VK_FAKE_RECORD")) Record(folder, argc, argv);

    std::vector<std::string> args(argv + 1, argv + argc);
    std::string source, output;
    SourceAndOutput(args, source, output);
    std::vector<std::string> commands;
    if (!RunScript(ReadAll(source), output, commands)) return 95;

    const std::string faketool = SelfFolder() + "faketool";
    std::vector<char*> next;
    next.push_back(const_cast<char*>(faketool.c_str()));
    for (std::string& c : commands) next.push_back(c.data());
    next.push_back(nullptr);
    execv(faketool.c_str(), next.data());
    return 94;
}
