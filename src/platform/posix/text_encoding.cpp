/*
 * Turns bytes of unknown encoding into UTF-8. TextToUtf8Candidates goes from firm evidence to
 * guesses: byte order marks, then well-formed UTF-8, then the charset uchardet names and two
 * Western code pages. Conversions from a named charset go through Convert, whose failure just
 * moves on to the next choice. The resulting list always has at least one text, which TextToUtf8
 * relies on.
 */
#include "platform/posix/text_encoding.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/posix/strutil.h"

namespace vk {

namespace {
// The text converted from `charset` to UTF-8; false when iconv does not know the
// charset or the bytes are not text in it.
bool Convert(const std::string& bytes, const char* charset, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", charset);
    // iconv_open signals failure with -1, not null, so this test must come before `closer` takes
    // the handle.
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
    // iconv wants a pointer to non-const input, hence the copy.
    std::string in = bytes;
    char* inPtr = in.data();
    size_t inLeft = in.size();
    out.clear();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        // E2BIG only means that `buffer` is full; what it holds is already appended and the loop
        // goes on. Other errors give up and leave a partial text in `out`, which counts only when
        // true is returned.
        if (done == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
}

std::string Detected(const std::string& bytes) {
    uchardet_t detector = uchardet_new();
    std::string charset;
    if (uchardet_handle_data(detector, bytes.data(), bytes.size()) == 0) {
        uchardet_data_end(detector);
        // Copied into a string before the detector that owns the name is deleted. It stays empty
        // when nothing was recognised.
        charset = uchardet_get_charset(detector);
    }
    uchardet_delete(detector);
    return charset;
}
}  // namespace

bool IsUtf8(const std::string& bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07u;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + extra >= n) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(bytes[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
        static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // Indexed by the number of further bytes: E0 80 AF decodes to 0x2F, below the 0x800 that
        // three bytes must reach.
        if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::vector<std::string> TextToUtf8Candidates(const std::string& bytes) {
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return {bytes.substr(3)};
    std::string out;
    // A failed UTF-16 conversion falls through to the guesses below.
    if (bytes.compare(0, 2, "\xFF\xFE") == 0 && Convert(bytes.substr(2), "UTF-16LE", out))
        return {out};
    if (bytes.compare(0, 2, "\xFE\xFF") == 0 && Convert(bytes.substr(2), "UTF-16BE", out))
        return {out};
    if (IsUtf8(bytes)) return {bytes};
    std::vector<std::string> texts;
    const auto add = [&texts](const std::string& text) {
        // Drops duplicates but keeps the first place, so the likeliest text stays in front.
        if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
    };
    const std::string charset = Detected(bytes);
    if (!charset.empty() && Convert(bytes, charset.c_str(), out)) add(out);
    // Windows-1252 leaves a few bytes such as 0x81 undefined; Latin-1 defines them all.
    for (const char* western : {"WINDOWS-1252", "ISO-8859-1"})
        if (Convert(bytes, western, out)) add(out);
    if (texts.empty()) add(DisplayText(bytes));
    return texts;
}

std::string TextToUtf8(const std::string& bytes) { return TextToUtf8Candidates(bytes).front(); }

}  // namespace vk
