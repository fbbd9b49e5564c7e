// Codec definitions without the window: from a definition file's bytes to the format
// name, tool kind, argument template and extension, and which format is preselected.
#pragma once

#include <string>
#include <vector>

namespace vk {

// One output format as its definition file gives it.
struct CodecDefinition {
    std::string name;  // the file name without ".dll"
    std::string tool;  // "ffmpeg", "mencoder", "wencoder" (any letter case), or anything
    std::string code;  // the argument template
    std::string ext;   // the output extension, without its dot
    // The argument template for a VBR level ($vbr), in place of `code`; empty: the
    // format has none and writes its bitrate.
    std::string vbr = {};
    // Which engine the tool runs: "light" converts in-process where it can; empty (an
    // older file) or anything else means ffmpeg.
    std::string engine = {};
};

// The key the definitions are scrambled with.
inline constexpr const char* CodecKey = "42";

// A definition file's bytes as they are read as text: a NUL byte ends the text, and
// every CR or LF outside a CR LF pair becomes CR LF.
std::string CodecFileText(const std::string& bytes);

// The file name less its ".dll" (its last four characters).
std::string FormatName(const std::string& fileName);

// Applies one decoded line: a line holding "ool=", "ode=" or "xt=" sets tool, code or
// ext to the line without the first "tool=", "code=" or "ext=", trimmed. One line may
// set several; a later line wins. A line that begins with "vbr=" sets vbr alone, one
// that begins with "engine=" sets engine alone.
void ReadCodecLine(const std::string& line, CodecDefinition& definition);

// The entry to preselect: the last whose name, in lower case, holds "mp3"; -1 for none.
int PreselectedFormat(const std::vector<std::string>& names);

}  // namespace vk
