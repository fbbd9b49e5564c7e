// codec-tool: writes and reads the scrambled codec definition files.
//   codec-tool encode PLAIN.txt OUT.dll   plain text (any line ends) -> scrambled, CR LF lines
//   codec-tool decode IN.dll [OUT.txt]    scrambled -> plain text (stdout without OUT)
#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "platform/posix/caesar_cipher.h"
#include "platform/posix/files.h"
#include "settings/codec_rules.h"

using namespace vk;

namespace {
// Line ends of any kind become CR LF, as the program reads definitions.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The program reads a definition as text: a stored NUL ends it and a stored CR or LF
// turns into a line break. A plain byte that would be stored as one of them cannot
// be written; printable ASCII never is.
void CheckStorable(const std::string& stored, const std::string& plain) {
    for (size_t i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        if (c == '\0' || c == '\r' || c == '\n')
            throw std::runtime_error(
                "byte " + std::to_string(static_cast<unsigned char>(plain[i])) + " at offset " +
                std::to_string(i) + " would be stored as NUL, CR or LF");
    }
}

int Usage() {
    std::cerr << "usage: codec-tool encode PLAIN.txt OUT.dll\n"
                 "       codec-tool decode IN.dll [OUT.txt]\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    try {
        if (command == "encode" && argc == 4) {
            std::string plain = WithCrLf(ReadFileBytes(argv[2]));
            std::string stored = CaesarCipher::Encode(plain, CodecKey);
            CheckStorable(stored, plain);
            WriteFileAtomic(argv[3], stored);
            return 0;
        }
        if (command == "decode" && (argc == 3 || argc == 4)) {
            std::string plain = CaesarCipher::Decode(ReadFileBytes(argv[2]), CodecKey);
            if (argc == 4)
                WriteFileAtomic(argv[3], plain);
            else
                std::fwrite(plain.data(), 1, plain.size(), stdout);
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "codec-tool: " << e.what() << "\n";
        return 1;
    }
    return Usage();
}
