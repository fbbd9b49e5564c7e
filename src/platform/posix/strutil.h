// Text helpers with the program's rules: case-insensitivity touches A-Z only,
// replace changes the first occurrence, trim removes codes up to 32.
#pragma once

#include <cstdint>
#include <string>

namespace vk {

std::string Lower(std::string text);
std::string Trim(const std::string& text);
bool Contains(const std::string& text, const std::string& part);
std::string ReplaceFirst(const std::string& text, const std::string& from, const std::string& to);
bool SameText(const std::string& a, const std::string& b);
bool EndsWith(const std::string& text, const std::string& end);
// The 1-based position formatted "%5.5d" followed by "*".
std::string RowNumberText(int64_t number);
// "%d"-style decimal.
std::string IntToStr(int64_t value);
// Strict integer conversion; raises "'%s' is not a valid integer value".
int StrToInt(const std::string& text);
// The text up to and including the last '/'; empty when there is none.
std::string ExtractFilePath(const std::string& path);
// The text after the last '/'.
std::string ExtractFileName(const std::string& path);
// The path with empty and "." parts left out and ".." taken back, as text: "a//b/./c/../d"
// gives "a/b/d"; a leading '/' stays.
std::string NormalisePath(const std::string& path);
// Appends '/' unless the text already ends in one.
std::string IncludeTrailingSlash(const std::string& folder);
// Every CR or LF that is not part of a CR LF pair becomes a CR LF pair; CR LF pairs
// stay as they are.
std::string AdjustLineBreaks(const std::string& text);
// True when `name` matches the wildcard `mask` ('*' and '?'), letters compared without
// regard to case; "*.*" matches every name.
bool MatchesMask(const std::string& name, const std::string& mask);
// Name order as people read it: letters compared without regard to case (A-Z), runs
// of digits by their value ("track 2" before "track 10"); names that differ only there
// keep a fixed order by their bytes.
bool NaturalLess(const std::string& a, const std::string& b);
// Bytes for display: UTF-8 kept, anything else shown as Latin-1 (converted to UTF-8).
std::string DisplayText(const std::string& bytes);

}  // namespace vk
