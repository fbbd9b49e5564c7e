// WAV files made byte by byte, without any tool, for tests that need exact audio or a
// tag TagLib reads; header-only, so that the Qt-free test program can use it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_wav {

// A 16-bit mono PCM WAV of `rate` Hz holding `samples`; with an `album`, a RIFF INFO
// list after the audio names it (IPRD).
inline std::string MonoWav(uint32_t rate, const std::vector<int16_t>& samples,
                           const std::string& album = "") {
    const auto le = [](uint32_t v, int bytes) {
        std::string b;
        for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
        return b;
    };
    std::string data;
    for (const int16_t s : samples) data += le(static_cast<uint16_t>(s), 2);
    std::string body = "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) +
                       le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" +
                       le(static_cast<uint32_t>(data.size()), 4) + data;
    if (!album.empty()) {
        std::string text = album + '\0';
        if (text.size() % 2) text += '\0';
        const std::string info = "INFOIPRD" + le(static_cast<uint32_t>(album.size() + 1), 4) + text;
        body += "LIST" + le(static_cast<uint32_t>(info.size()), 4) + info;
    }
    return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

}  // namespace test_wav
