// Reading the tools' console lines: the progress gauge and the tool log.
#pragma once

#include <string>

void ParseToolOutput(const std::string& line);
bool IsNumeric(const std::string& text);
