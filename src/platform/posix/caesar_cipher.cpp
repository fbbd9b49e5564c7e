/*
 * Shifts each byte of a text by a number read from a key string, up to encode and down to decode,
 * modulo 256, so that decoding with the same key gives the text back.
 */
#include "platform/posix/caesar_cipher.h"

namespace vk {

int CaesarCipher::ShiftOf(const std::string& key) {
    if (key.empty() || key.size() > 3) return DefaultShift;
    int value = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return DefaultShift;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 255 ? value : DefaultShift;
}

std::string CaesarCipher::Decode(const std::string& text, const std::string& key) {
    const int shift = ShiftOf(key);
    std::string out = text;
    // Adding 256 keeps the sum from going negative: byte 5 with shift 13 becomes 248.
    for (char& c : out) c = static_cast<char>((static_cast<unsigned char>(c) - shift + 256) % 256);
    return out;
}

std::string CaesarCipher::Encode(const std::string& text, const std::string& key) {
    const int shift = ShiftOf(key);
    std::string out = text;
    for (char& c : out) c = static_cast<char>((static_cast<unsigned char>(c) + shift) % 256);
    return out;
}

}  // namespace vk
