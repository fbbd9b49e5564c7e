// A hidden multi-line text buffer: lines of bytes, no word wrap.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vk {

class TextLines {
public:
    void Clear() { lines_.clear(); }
    void Add(const std::string& line) { lines_.push_back(line); }
    void Add(std::string&& line) { lines_.push_back(std::move(line)); }
    int Count() const { return static_cast<int>(lines_.size()); }
    const std::string& Line(int index) const { return lines_.at(static_cast<size_t>(index)); }
    const std::vector<std::string>& Lines() const { return lines_; }
    // Replaces the lines by `text` split at CR LF pairs; a last line without CR LF counts.
    void SetText(const std::string& text);
    // The lines, each followed by CR LF.
    std::string Text() const;

private:
    std::vector<std::string> lines_;
};

// Splits a stream of bytes into lines at CR or LF, as they arrive.
class LineSplitter {
public:
    // Appends the complete lines of the new bytes to `lines`.
    void Feed(const char* data, size_t size, std::vector<std::string>* lines);
    // The unfinished last line, if any, once the stream ends.
    void Finish(std::vector<std::string>* lines);

private:
    std::string partial_;
};

}  // namespace vk
