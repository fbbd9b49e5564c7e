/*
 * Turns a folder of scrambled definition files into a list, one entry per file, even when no line
 * in it sets a field.
 */
#include "settings/codec_files.h"

#include "platform/posix/caesar_cipher.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "platform/posix/text_lines.h"

namespace vk {

std::vector<CodecDefinition> ReadCodecDefinitions(const std::string& folder) {
    std::vector<CodecDefinition> definitions;
    for (const std::string& name : ListFileNames(folder, "*.dll", NameOrder::Letters)) {
        CodecDefinition definition;
        definition.name = FormatName(name);
        TextLines lines;
        // Cutting at the NUL and adjusting line breaks act on the still scrambled bytes, so both
        // must come before decoding.
        lines.SetText(CaesarCipher::Decode(
            CodecFileText(ReadFileBytes(IncludeTrailingSlash(folder) + name)), CodecKey));
        for (const std::string& line : lines.Lines()) ReadCodecLine(line, definition);
        definitions.push_back(definition);
    }
    return definitions;
}

}  // namespace vk
