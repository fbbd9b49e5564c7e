// lossyffmpeg: ffmpeg whose written file loses its second half after ffmpeg has
// reported the whole of it (the bytes become zeros; the size stays), as a failing disk
// or a broken muxer may leave it. What it reads or measures ("-" as the output) is left
// alone. VK_REAL_FFMPEG names the real ffmpeg.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const char* real = std::getenv("VK_REAL_FFMPEG");
    if (!real || !*real) {
        std::fprintf(stderr, "lossyffmpeg: VK_REAL_FFMPEG is not set\n");
        return 127;
    }
    std::vector<std::string> args(argv, argv + argc);
    args[0] = real;
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const std::string output = argc > 1 ? args.back() : "-";
    if (output == "-") {
        execv(real, pointers.data());
        std::perror("lossyffmpeg");
        return 127;
    }
    const pid_t child = fork();
    if (child == 0) {
        execv(real, pointers.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return 127;
    if (!WIFEXITED(status)) return 128 + WTERMSIG(status);
    if (WEXITSTATUS(status) != 0) return WEXITSTATUS(status);
    // The output as ffmpeg was given it: a plain path or a "file:" URL.
    const std::string path = output.rfind("file:", 0) == 0 ? output.substr(5) : output;
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const std::string zeros(static_cast<size_t>(st.st_size - st.st_size / 2), '\0');
    const bool written = pwrite(fd, zeros.data(), zeros.size(), st.st_size / 2) ==
                         static_cast<ssize_t>(zeros.size());
    close(fd);
    return written ? 0 : 1;
}
