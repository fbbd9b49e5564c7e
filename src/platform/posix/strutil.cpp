/*
 * Supplies text helpers that work on bytes and keep no state between calls, so they can be called
 * in any order. Paths are handled purely as text; the disk is not consulted. SameText and
 * MatchesMask fold case through Lower, while the natural order folds single characters with
 * LowerChar, so a change to one folding rule has to be made in both. StrToInt reports bad input by
 * throwing Error. DisplayText and NaturalLess rest on the helpers in the unnamed namespaces above
 * them.
 */
#include "platform/posix/strutil.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "platform/posix/error.h"

namespace vk {

// Bytes from 0x80 up are left alone, so UTF-8 sequences survive and the length stays the same.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The casts to unsigned matter: as signed chars, bytes from 0x80 up would be negative, count as <=
// 32 and be trimmed off UTF-8 names.
std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
    return text.substr(begin, end - begin);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string ReplaceFirst(const std::string& text, const std::string& from, const std::string& to) {
    // find would report an empty `from` at position 0 and `to` would be put in front of the text.
    if (from.empty()) return text;
    size_t at = text.find(from);
    if (at == std::string::npos) return text;
    std::string result = text;
    result.replace(at, from.size(), to);
    return result;
}

bool SameText(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

bool EndsWith(const std::string& text, const std::string& end) {
    // The size test comes first because the subtraction below would wrap around for a text shorter
    // than `end`.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string RowNumberText(int64_t number) {
    char buf[32];
    // The precision pads with zeros and does not cut: 42 gives "00042*", 123456 gives "123456*".
    std::snprintf(buf, sizeof buf, "%5.5lld*", static_cast<long long>(number));
    return buf;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

int StrToInt(const std::string& text) {
    // Leading blanks, an optional sign, decimal digits, nothing after them.
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    // Takes one sign at most; in "+-5" the '-' reaches the digit loop and throws.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Empty text, blanks alone and a lone sign end here.
    if (i >= text.size()) throw Error("'" + text + "' is not a valid integer value");
    long long value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') throw Error("'" + text + "' is not a valid integer value");
        value = value * 10 + (c - '0');
        // Tested after each digit, so `value` cannot overflow however long the text is. One more
        // than INT_MAX is let through because "-2147483648" has to reach 2147483648 before it is
        // negated.
        if (value > static_cast<long long>(INT_MAX) + 1)
            throw Error("'" + text + "' is not a valid integer value");
    }
    if (negative) value = -value;
    // Catches 2147483648 without a minus sign, which the loop let pass.
    if (value > INT_MAX || value < INT_MIN)
        throw Error("'" + text + "' is not a valid integer value");
    return static_cast<int>(value);
}

std::string ExtractFilePath(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string NormalisePath(const std::string& path) {
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    // With <= a path ending in '/' gets one more round with an empty part, which is skipped;
    // substr accepts a start equal to the size.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." cancels the named part before it. With none left it is dropped in an absolute
            // path and kept in a relative one: "/../a" gives "/a", "a/../../b" gives "../b".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    // Parts that cancel out, as in "a/..", and an empty path give "." and not an empty text.
    return out.empty() ? "." : out;
}

std::string IncludeTrailingSlash(const std::string& folder) {
    return EndsWith(folder, "/") ? folder : folder + "/";
}

bool MatchesMask(const std::string& name, const std::string& mask) {
    // Answered before the matching below, which would ask for a dot in the name.
    if (mask == "*.*" || mask == "*") return true;
    const std::string n = Lower(name), m = Lower(mask);
    // Iterative wildcard match with backtracking to the last '*'.
    size_t i = 0, j = 0, star = std::string::npos, mark = 0;
    while (i < n.size()) {
        if (j < m.size() && (m[j] == '?' || m[j] == n[i])) {
            ++i;
            ++j;
        } else if (j < m.size() && m[j] == '*') {
            // Lets the star stand for nothing at first and notes where to resume if that fails.
            star = j++;
            mark = i;
        } else if (star != std::string::npos) {
            // On a mismatch the last star takes one more character and matching restarts behind
            // it. For "abcb" and "*b" the first 'b' fits but leaves "cb" over, so the star grows
            // to "abc" and the last 'b' ends the mask.
            j = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    while (j < m.size() && m[j] == '*') ++j;
    return j == m.size();
}

std::string AdjustLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Takes a pair as one unit, since its CR and LF seen singly would give two line breaks.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            ++i;
        } else if (c == '\r' || c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

namespace {
bool IsValidUtf8(const std::string& s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra;
        unsigned min;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
        } else {
            return false;
        }
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3
        // further bytes.
        unsigned cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            if (i + static_cast<size_t>(k) >= n) return false;
            unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // `min` rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
        // reach.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}
}  // namespace

std::string DisplayText(const std::string& bytes) {
    // Decided for the text as a whole: a single invalid byte makes every byte from 0x80 up count
    // as Latin-1, also those in valid sequences.
    if (IsValidUtf8(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Splits the code into its top two and low six bits: 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The end of the run of digits that starts at `at`.
size_t DigitsEnd(const std::string& text, size_t at) {
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at;
}

// The first digit of the run [at, end) that is no leading zero (the last one when all
// are zeros).
size_t SkipLeadingZeros(const std::string& text, size_t at, size_t end) {
    while (at + 1 < end && text[at] == '0') ++at;
    return at;
}

// Compares the numbers written at a[i] and b[j] by value and moves both past them:
// -1, 0 or 1.
int CompareNumbersAt(const std::string& a, size_t& i, const std::string& b, size_t& j) {
    // Works on the digits as text, so a run of any length compares without overflow.
    const size_t ei = DigitsEnd(a, i), ej = DigitsEnd(b, j);
    const size_t si = SkipLeadingZeros(a, i, ei), sj = SkipLeadingZeros(b, j, ej);
    // Both positions move before the first return, so an equal result leaves the caller past the
    // two numbers.
    i = ei, j = ej;
    // A longer run without leading zeros is the larger number.
    if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
    // With equal lengths, byte order is numeric order.
    const int digits = a.compare(si, ei - si, b, sj, ej - sj);
    return digits == 0 ? 0 : (digits < 0 ? -1 : 1);
}

// -1, 0 or 1 as `a` sorts before, with or after `b`, ignoring case and leading zeros.
int CompareNatural(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            if (const int order = CompareNumbersAt(a, i, b, j); order != 0) return order;
            // Equal numbers may differ in length, as "01" and "1", so i and j can drift apart from
            // here on.
            continue;
        }
        // Unsigned, so that bytes from 0x80 up sort after ASCII.
        const auto ca = static_cast<unsigned char>(LowerChar(a[i]));
        const auto cb = static_cast<unsigned char>(LowerChar(b[j]));
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i, ++j;
    }
    // The text with something left over sorts later: "a" comes before "ab".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}
}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    const int order = CompareNatural(a, b);
    // The byte comparison settles ties, so only identical names are equivalent and a sort does not
    // depend on input order: "a01" comes before "a1".
    return order != 0 ? order < 0 : a < b;
}

}  // namespace vk
