// Errors raised by the program: a fixed message, shown by the application's
// default handler in a message box.
#pragma once

#include <stdexcept>
#include <string>

namespace vk {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vk
