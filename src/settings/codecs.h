// The output formats, read from the scrambled codec definition files into the codec
// table StringGrid1 and the format list.
#pragma once

namespace vk {

// Columns of the codec table; row k describes format list entry k.
enum class CodecColumn { Name = 0, Tool = 1, Code = 2, Ext = 3, Vbr = 4, Engine = 5 };

// Reads every codecs/*.dll beside the program into the codec table and the format
// list, preselects the last format whose name holds "mp3" and enters step 1.
void LoadCodecs();

}  // namespace vk
