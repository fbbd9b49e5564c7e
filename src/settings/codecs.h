// The output formats, read from the scrambled codec definition files.
#pragma once

#include <string>

// Columns of the codec table StringGrid1; row k describes format list entry k.
enum CodecColumn { CodecName = 0, CodecTool = 1, CodecCode = 2, CodecExt = 3 };

// Reads every codecs/*.dll beside the program into the codec table and the format
// list, preselects the last format whose name holds "mp3" and enters step 1.
void LoadCodecs();

// A definition file's bytes as the program reads them as text: a NUL byte ends the
// text, and every CR or LF outside a CR LF pair becomes CR LF.
std::string CodecFileText(const std::string& bytes);
