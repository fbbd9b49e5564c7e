// Errors raised by the program: a fixed message, shown by the application's
// default handler in a message box; and the system's text for an error number.
#pragma once

#include <stdexcept>
#include <string>

namespace vk {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// The system's message for an error number ("No such file or directory"): the one
// place that turns errno values into text.
std::string SystemErrorText(int errnum);

}  // namespace vk
