// Byte-shift cipher of the codec definition files.
#pragma once

#include <string>

namespace vk {

class CaesarCipher {
public:
    // The shift is the key string's value; a key that is no whole number from 1 to
    // 255 gives DefaultShift.
    static constexpr int DefaultShift = 13;
    static int ShiftOf(const std::string& key);
    static std::string Decode(const std::string& text, const std::string& key);
    static std::string Encode(const std::string& text, const std::string& key);
};

}  // namespace vk
