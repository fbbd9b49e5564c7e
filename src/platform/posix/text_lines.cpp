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
    if (start < text.size()) lines_.push_back(text.substr(start));
}

std::string TextLines::Text() const {
    std::string text;
    for (const auto& line : lines_) text += line + "\r\n";
    return text;
}

}  // namespace vk
