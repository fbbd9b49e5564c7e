// lossyffmpeg: ffmpeg that loses every other audio packet on the way into a file it
// writes, while it reports the whole length; what it reads or measures ("-" as the
// output) is left alone. VK_REAL_FFMPEG names the real ffmpeg.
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
    if (args.size() > 1 && args.back() != "-")
        args.insert(args.end() - 1, {"-bsf:a", "noise=drop=mod(n\\,2)"});
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    execv(real, pointers.data());
    std::perror("lossyffmpeg");
    return 127;
}
