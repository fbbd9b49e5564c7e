// The console line of a tool's output: bytes interpreted as a console shows them,
// one whole current line at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vk {

// The console line state of one run: interprets output bytes as a console shows them.
class ConsoleLine {
public:
    using ReadFn = std::function<void(const std::string& line, bool startsOnNewLine)>;
    void Reset();
    // Interprets one piece of output and raises `read` as the runner does.
    void Feed(const char* data, size_t size, const ReadFn& read);
    // The end of output: raises `read` once more when the current line is not empty.
    void Flush(const ReadFn& read);
    const std::string& Current() const { return line_; }

private:
    std::string line_;
    size_t cursor_ = 0;
    bool startsOnNewLine_ = true;
};

}  // namespace vk
