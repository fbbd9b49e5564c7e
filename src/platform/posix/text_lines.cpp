/*
 * Keeps text as separate lines: TextLines splits and rejoins a complete text, while LineSplitter
 * cuts a stream that arrives in pieces.
 */
#include "platform/posix/text_lines.h"

namespace vk {

void TextLines::SetText(const std::string& text) {
    lines_.clear();
    size_t start = 0;
    for (;;) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) break;
        lines_.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // A final CR LF leaves `start` at the size, so "a\r\n" and "a" both give one line.
    if (start < text.size()) lines_.push_back(text.substr(start));
}

std::string TextLines::Text() const {
    std::string text;
    for (const auto& line : lines_) text += line + "\r\n";
    return text;
}

void LineSplitter::Feed(const char* data, size_t size, std::vector<std::string>* lines) {
    for (size_t i = 0; i < size; ++i) {
        char c = data[i];
        if (c == '\n' || c == '\r') {
            // `partial_` outlives the call, joining a line spread over several Feeds.
            lines->push_back(partial_);
            partial_.clear();
        } else {
            partial_ += c;
        }
    }
}

void LineSplitter::Finish(std::vector<std::string>* lines) {
    if (!partial_.empty()) lines->push_back(partial_);
    partial_.clear();
}

}  // namespace vk
