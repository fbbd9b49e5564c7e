#include "settings/codec_rules.h"

#include "platform/posix/strutil.h"

namespace vk {

namespace {
// A line counts for a key when it holds the test anywhere; its value is the line
// without the first full key, trimmed. "Tool=x" passes "ool=" but keeps its "Tool=".
struct LineKey {
    const char* test;
    const char* key;
    std::string CodecDefinition::*field;
};
const LineKey kLineKeys[] = {
    {"ool=", "tool=", &CodecDefinition::tool},
    {"ode=", "code=", &CodecDefinition::code},
    {"xt=", "ext=", &CodecDefinition::ext},
};
}  // namespace

std::string CodecFileText(const std::string& bytes) {
    return AdjustLineBreaks(bytes.substr(0, bytes.find('\0')));
}

std::string FormatName(const std::string& fileName) {
    return fileName.size() >= 4 ? fileName.substr(0, fileName.size() - 4) : std::string();
}

void ReadCodecLine(const std::string& line, CodecDefinition& definition) {
    // Its own key at the start: a VBR template is free to hold "ode=" or "xt=".
    const std::string trimmed = Trim(line);
    if (trimmed.rfind("vbr=", 0) == 0) {
        definition.vbr = Trim(trimmed.substr(4));
        return;
    }
    if (trimmed.rfind("engine=", 0) == 0) {
        definition.engine = Lower(Trim(trimmed.substr(7)));
        return;
    }
    for (const LineKey& k : kLineKeys)
        if (Contains(line, k.test)) definition.*k.field = Trim(ReplaceFirst(line, k.key, ""));
}

int PreselectedFormat(const std::vector<std::string>& names) {
    int selected = -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (Contains(Lower(names[i]), "mp3")) selected = static_cast<int>(i);
    return selected;
}

}  // namespace vk
