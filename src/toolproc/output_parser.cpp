#include "toolproc/output_parser.h"

#include "main/main_window.h"
#include "platform/strutil.h"
#include "toolproc/tool_runner.h"

bool IsNumeric(const std::string& text) {
    (void)text;
    return false;
}

void ParseToolOutput(const std::string& line) {
    if (Contains(line, "D_LENGTH=")) AppendToolLog(line);
}
