/*
 * Reads progress out of a tool's console line by plain text search, without touching the window.
 * ParseToolLine tests the line for each known form, cuts the number out with Find, Head and Tail,
 * and returns log entries, gauge changes and the values read. The forms are tested independently,
 * so one line may match several.
 */
#include "toolproc/output_rules.h"

#include <climits>

#include "platform/posix/strutil.h"

namespace vk {

namespace {
// Positions count from 1; 0 means "not found".
int Find(const std::string& part, const std::string& text) {
    size_t at = text.find(part);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

// A count of zero or less gives "", so Head(L, Find(".", L) - 1) is empty when there is no dot.
std::string Head(const std::string& text, int n) {
    if (n <= 0) return "";
    return text.substr(0, static_cast<size_t>(n));
}

std::string Tail(const std::string& text, int n) {
    if (n <= 0) return "";
    if (static_cast<size_t>(n) >= text.size()) return text;
    return text.substr(text.size() - static_cast<size_t>(n));
}

int Length(const std::string& text) { return static_cast<int>(text.size()); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Leading spaces, an optional sign, decimal digits and nothing after them, within range.
bool TryStrictInt(const std::string& text, int& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return false;
        v = v * 10 + (text[i] - '0');
        // Checked at each digit, so v cannot overflow however long the text is. The one extra lets
        // -2147483648 through; +2147483648 is refused below.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    value = static_cast<int>(v);
    return true;
}

// A piece counts as a number when it is numeric and also a plain 32-bit integer.
bool AsNumber(const std::string& piece, int& value) {
    // Both tests are needed: "1e3" and "2.5" are numeric, but no plain integers.
    return IsNumeric(piece) && TryStrictInt(piece, value);
}

int NumberOrZero(const std::string& piece) {
    int value = 0;
    return AsNumber(piece, value) ? value : 0;
}
}  // namespace

// Takes outer blanks, a sign, digits with at most one point, and an exponent that has digits of
// its own: "5." and ".5" pass, "." and "1e" do not.
bool IsNumeric(const std::string& text) {
    size_t i = 0, end = text.size();
    while (i < end && text[i] == ' ') ++i;
    while (end > i && text[end - 1] == ' ') --end;
    if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false, point = false;
    for (; i < end; ++i) {
        if (IsDigit(text[i])) {
            digits = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return false;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
        bool expDigits = false;
        while (i < end && IsDigit(text[i])) {
            expDigits = true;
            ++i;
        }
        if (!expDigits) return false;
    }
    return i == end;
}

ToolLine ParseToolLine(const std::string& line) {
    const std::string& L = line;
    ToolLine result;
    if (Contains(L, "D_LENGTH=")) result.log.push_back(L);
    if (Contains(L, "A:") && Contains(L, "(") && Contains(L, "%"))
        result.log.push_back(Head(L, Find("%", L)));

    using Field = GaugeChange::Field;
    const std::string lower = Lower(L);
    if (Contains(lower, "duration:") && Contains(L, "start:")) {
        // "Duration: 00:03:25.40, start: 0.0" is cut at its first dot and loses its key, leaving
        // "00:03:25". The fixed places give 0, 3 and 25, so 205 seconds; a part that is no number
        // counts as 0.
        std::string d = Trim(Head(L, Find(".", L) - 1));
        d = Trim(ReplaceFirst(Lower(d), "duration:", ""));
        const int hours = NumberOrZero(Head(d, 2));
        const int seconds = NumberOrZero(Tail(d, 2));
        const int minutes = NumberOrZero(Tail(Head(d, 5), 2));
        result.length = hours * 3600 + minutes * 60 + seconds;
        result.gauge.push_back({Field::Max, *result.length});
    }
    if (Contains(lower, "size=") && Contains(L, "time=")) {
        // "size= 1024kB time=83.20" is cut to "size= 1024kB time=83", then to "time=83", then to
        // 83. The + 1 keeps the "t" of the key, which is removed next.
        std::string t = Trim(Head(L, Find(".", L) - 1));
        t = Trim(Tail(t, Length(t) - Find("time=", t) + 1));
        t = Trim(ReplaceFirst(Lower(t), "time=", ""));
        int value = 0;
        if (AsNumber(t, value)) {
            result.elapsed = value;
            result.gauge.push_back({Field::Value, value});
        }
    }
    if (Contains(lower, "encoded:") && Contains(lower, "elapsed:")) {
        result.gauge.push_back({Field::Max, 100});
        // "Encoded: 12 (34.5%) elapsed:" becomes "Encoded: 12 (34.5%", then "34.5%", then 34: the
        // fraction is dropped. Without a dot p ends up empty and only the maximum is set.
        std::string p = Trim(Head(L, Find(")", L) - 1));
        p = Trim(Tail(p, Length(p) - Find("(", p)));
        p = Trim(Head(p, Find(".", p) - 1));
        int value = 0;
        if (!p.empty() && AsNumber(p, value)) {
            result.percent = value;
            result.gauge.push_back({Field::Value, value});
        }
    }
    return result;
}

// A line that yields only log entries does not count as progress.
bool TellsProgress(const std::string& line) {
    const ToolLine read = ParseToolLine(line);
    return !read.gauge.empty() || read.length || read.elapsed || read.percent;
}

}  // namespace vk
