// faketool: a stand-in console tool for runner, batch and preview tests.
//
//   faketool [COMMAND]...
//
// The commands run left to right; after the last one the tool exits with 0. A
// command that is not understood prints "faketool: bad command: <cmd>" to stderr
// and exits with 99. "--" ends the commands: what follows is only data for record
// and args.
//
//   out:TEXT          write TEXT to stdout in one write
//   err:TEXT          write TEXT to stderr in one write
//   repeat:N:TEXT     write TEXT to stdout N times, one write each
//   sleep:MS          sleep MS milliseconds (ignored or handled signals do not cut it short)
//   pause             wait until a signal ends the tool
//   exit:K            exit now with code K
//   kill:SIG          send signal number SIG to itself
//   sigint:ignore     ignore SIGINT;   sigint:exit:K   exit with K on SIGINT;
//   sigint:default    SIGINT ends the tool (as at start)
//   sigterm:ignore | sigterm:exit:K | sigterm:default    the same for SIGTERM
//   record:FILE       write every argument, argv[0] included, each followed by a NUL byte
//   pid:FILE          write the tool's pid (decimal) to FILE, replacing it in one step
//   touch:FILE        create or empty FILE
//   await:FILE        wait until FILE exists (checked every 2 ms), then remove it; lets a
//                     test decide when the next piece is written
//   grandchild:MS[:FILE]  fork a child that keeps stdout and stderr open and sleeps MS ms,
//                     in the same process group; FILE (if given) gets the child's pid.
//                     Signal settings made before this command are inherited.
//   stdin             probe standard input, print one of "stdin:open" (an open pipe with
//                     nothing to read for 100 ms), "stdin:eof", "stdin:data", "stdin:closed"
//                     and a line feed
//   cwd               print the current directory and a line feed
//   env:NAME          print the value of NAME ("(unset)" when unset) and a line feed
//   pgid              print "pgid=<process group> pid=<pid>" and a line feed
//   args              print each argument after argv[0] on a line of its own
//
// TEXT may hold the escapes \n \r \t \b \a \0 \\ and \xHH (two hex digits).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {
volatile sig_atomic_t sigintExitCode = 0;
volatile sig_atomic_t sigtermExitCode = 0;

void ExitOnSigint(int) { _exit(sigintExitCode); }
void ExitOnSigterm(int) { _exit(sigtermExitCode); }

[[noreturn]] void Bad(const std::string& command) {
    std::string text = "faketool: bad command: " + command + "\n";
    ssize_t ignored = write(2, text.data(), text.size());
    (void)ignored;
    _exit(99);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Unescape(const std::string& text, const std::string& command) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size()) Bad(command);
        switch (text[i]) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'b':
                out += '\b';
                break;
            case 'a':
                out += '\a';
                break;
            case '0':
                out += '\0';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x': {
                int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
                int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
                if (hi < 0 || lo < 0) Bad(command);
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                Bad(command);
        }
    }
    return out;
}

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(98);  // the reader is gone
        done += static_cast<size_t>(n);
    }
}

long Number(const std::string& text, const std::string& command) {
    if (text.empty()) Bad(command);
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0') Bad(command);
    return value;
}

void SleepMs(long ms) {
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
    std::string temp = path + ".tmp" + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(97);
    WriteAll(fd, bytes);
    close(fd);
    if (rename(temp.c_str(), path.c_str()) != 0) _exit(97);
}

void SetSignal(int sig, const std::string& how, const std::string& command) {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    if (how == "ignore") {
        action.sa_handler = SIG_IGN;
    } else if (how == "default") {
        action.sa_handler = SIG_DFL;
    } else if (how.rfind("exit:", 0) == 0) {
        int code = static_cast<int>(Number(how.substr(5), command));
        if (sig == SIGINT) {
            sigintExitCode = code;
            action.sa_handler = ExitOnSigint;
        } else {
            sigtermExitCode = code;
            action.sa_handler = ExitOnSigterm;
        }
    } else {
        Bad(command);
    }
    sigaction(sig, &action, nullptr);
}

std::string ProbeStdin() {
    pollfd p{0, POLLIN, 0};
    int r = poll(&p, 1, 100);
    if (r < 0 || (p.revents & POLLNVAL)) return "stdin:closed\n";
    if (r == 0) return "stdin:open\n";
    char c;
    ssize_t n = read(0, &c, 1);
    if (n > 0) return "stdin:data\n";
    if (n == 0) return "stdin:eof\n";
    return errno == EBADF ? "stdin:closed\n" : "stdin:eof\n";
}

void Repeat(const std::string& rest, const std::string& command) {
    size_t second = rest.find(':');
    if (second == std::string::npos) Bad(command);
    long count = Number(rest.substr(0, second), command);
    std::string text = Unescape(rest.substr(second + 1), command);
    for (long k = 0; k < count; ++k) WriteAll(1, text);
}

void Record(const std::string& file, int argc, char** argv) {
    std::string bytes;
    for (int k = 0; k < argc; ++k) {
        bytes += argv[k];
        bytes += '\0';
    }
    WriteFileAtomically(file, bytes);
}

void StartGrandchild(const std::string& rest, const std::string& command) {
    size_t second = rest.find(':');
    long ms = Number(rest.substr(0, second), command);
    pid_t child = fork();
    if (child < 0) _exit(96);
    if (child == 0) {
        SleepMs(ms);
        _exit(0);
    }
    if (second != std::string::npos) {
        WriteFileAtomically(rest.substr(second + 1), std::to_string(child));
    }
}

// A command of the form VERB:ARGUMENT other than exit.
void RunWithArgument(const std::string& verb, const std::string& rest, const std::string& command,
                     int argc, char** argv) {
    if (verb == "out") {
        WriteAll(1, Unescape(rest, command));
    } else if (verb == "err") {
        WriteAll(2, Unescape(rest, command));
    } else if (verb == "repeat") {
        Repeat(rest, command);
    } else if (verb == "sleep") {
        SleepMs(Number(rest, command));
    } else if (verb == "kill") {
        kill(getpid(), static_cast<int>(Number(rest, command)));
    } else if (verb == "sigint") {
        SetSignal(SIGINT, rest, command);
    } else if (verb == "sigterm") {
        SetSignal(SIGTERM, rest, command);
    } else if (verb == "record") {
        Record(rest, argc, argv);
    } else if (verb == "pid") {
        WriteFileAtomically(rest, std::to_string(getpid()));
    } else if (verb == "touch") {
        WriteFileAtomically(rest, "");
    } else if (verb == "await") {
        while (access(rest.c_str(), F_OK) != 0) SleepMs(2);
        unlink(rest.c_str());
    } else if (verb == "grandchild") {
        StartGrandchild(rest, command);
    } else if (verb == "env") {
        const char* value = getenv(rest.c_str());
        WriteAll(1, std::string(value ? value : "(unset)") + "\n");
    } else {
        Bad(command);
    }
}

// A command without an argument.
void RunBare(const std::string& command, int argc, char** argv) {
    if (command == "pause") {
        for (;;) pause();
    } else if (command == "stdin") {
        WriteAll(1, ProbeStdin());
    } else if (command == "cwd") {
        char buffer[4096];
        if (!getcwd(buffer, sizeof buffer)) _exit(95);
        WriteAll(1, std::string(buffer) + "\n");
    } else if (command == "pgid") {
        WriteAll(1,
                 "pgid=" + std::to_string(getpgrp()) + " pid=" + std::to_string(getpid()) + "\n");
    } else if (command == "args") {
        for (int k = 1; k < argc; ++k) WriteAll(1, std::string(argv[k]) + "\n");
    } else {
        Bad(command);
    }
}
}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        if (command == "--") break;
        const size_t colon = command.find(':');
        if (colon == std::string::npos) {
            RunBare(command, argc, argv);
            continue;
        }
        const std::string verb = command.substr(0, colon);
        const std::string rest = command.substr(colon + 1);
        if (verb == "exit") return static_cast<int>(Number(rest, command));
        RunWithArgument(verb, rest, command, argc, argv);
    }
    return 0;
}
