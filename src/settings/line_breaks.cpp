/*
 * Copies text byte by byte, widening lone breaks to pairs.
 */
#include "settings/line_breaks.h"

std::string AdjustLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            // Skips the LF just written; otherwise it would add a second pair.
            ++i;
        } else if (c == '\r' || c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}
