/*
 * Turns raw output bytes into console lines, overwriting in place after a carriage return or
 * backspace. Line, cursor and new-line flag last between Feed calls, so a line may arrive in
 * several pieces.
 */
#include "platform/posix/console_line.h"

namespace vk {

void ConsoleLine::Reset() {
    line_.clear();
    cursor_ = 0;
    startsOnNewLine_ = true;
}

void ConsoleLine::Feed(const char* data, size_t size, const ReadFn& read) {
    auto put = [this](char c) {
        if (cursor_ < line_.size()) {
            line_[cursor_] = c;  // a shorter rewrite leaves the old tail in place
        } else {
            line_.push_back(c);
        }
        ++cursor_;
    };
    for (size_t i = 0; i < size; ++i) {
        char c = data[i];
        switch (c) {
            case '\0':
            case '\a':
                put(' ');
                break;
            case '\b':
                if (cursor_ > 0) --cursor_;
                break;
            case '\t':
                for (int k = 0; k < 8; ++k) put(' ');
                break;
            case '\n': {
                // The state moves on before the handler runs, so a handler that fails
                // leaves a clean line behind.
                std::string done;
                done.swap(line_);
                bool startsOnNewLine = startsOnNewLine_;
                cursor_ = 0;
                startsOnNewLine_ = true;
                if (read) read(done, startsOnNewLine);
                break;
            }
            case '\r':
                cursor_ = 0;
                break;
            default:
                put(c);
                break;
        }
    }
    // Each piece ends with a report of the unfinished line, even an empty one, so progress text
    // shows before its newline. The flag is true just for a line's first report: after Reset, "ab"
    // and then "c\n" give ab/true, abc/false and an empty line/true.
    bool startsOnNewLine = startsOnNewLine_;
    startsOnNewLine_ = false;
    if (read) read(line_, startsOnNewLine);
}

void ConsoleLine::Flush(const ReadFn& read) {
    if (!line_.empty() && read) read(line_, startsOnNewLine_);
}

}  // namespace vk
