// The byte-shift cipher of the codec definition files and its key rules.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/caesar_cipher.h"

using namespace vk;

namespace {

// Index and value agree in this string, so after encoding, position b holds the result for byte b.
// The counter is an int because an unsigned char would wrap at 255 and never end the loop.
std::string EveryByte() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// The shift is the one expected after the default has been applied, so the round-trip test can use
// it directly.
struct KeyCase {
    const char* key;
    int shift;
};

// A whole number from 1 to 255 is the shift; anything else gives the default.
const KeyCase kKeys[] = {
    {"42", 42}, {"1", 1},   {"255", 255}, {"13", 13},  {"99", 99},
    {"07", 7},  {"0", 13},  {"00", 13},   {"256", 13}, {"", 13},
    {"-5", 13}, {"4a", 13}, {"ab", 13},   {"4 2", 13}, {"1000", 13},
};

TEST(CaesarCipherTest, KeyStringGivesTheShiftOrTheDefault) {
    for (const KeyCase& k : kKeys) {
        SCOPED_TRACE(std::string("key '") + k.key + "'");
        EXPECT_EQ(CaesarCipher::ShiftOf(k.key), k.shift);
    }
}

TEST(CaesarCipherTest, EveryByteValueShiftsModulo256AndComesBack) {
    const std::string all = EveryByte();
    for (const KeyCase& k : kKeys) {
        SCOPED_TRACE(std::string("key '") + k.key + "'");
        const std::string stored = CaesarCipher::Encode(all, k.key);
        // Guards the indexing in the loop below.
        ASSERT_EQ(stored.size(), all.size());
        // With key "42", byte 250 becomes 292 % 256 = 36. The cast to unsigned char keeps values
        // from 128 up from comparing as negative.
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(static_cast<unsigned char>(stored[static_cast<size_t>(b)]),
                      (b + k.shift) % 256)
                << "byte " << b;
        EXPECT_EQ(CaesarCipher::Decode(stored, k.key), all);
        // The opposite order has to cancel out too.
        EXPECT_EQ(CaesarCipher::Encode(CaesarCipher::Decode(all, k.key), k.key), all);
    }
}

TEST(CaesarCipherTest, DecodeOfAKnownText) {
    // The first byte is 0x9e = 158, and 158 - 42 = 116, which is 't'.
    EXPECT_EQ(CaesarCipher::Decode("\x9e\x99\x99\x96\x67", "42"), "tool=");
    EXPECT_EQ(CaesarCipher::Decode("nop", "x"), "abc");  // default shift 13
    EXPECT_EQ(CaesarCipher::Decode("", "42"), "");
}

}  // namespace
