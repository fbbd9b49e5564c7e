#include "platform/posix/error.h"

#include <cstring>

namespace vk {

std::string SystemErrorText(int errnum) {
    // GNU's strerror_r: safe beside other threads, and it returns the text, which is
    // not always in the buffer.
    char buffer[256];
    return ::strerror_r(errnum, buffer, sizeof buffer);
}

}  // namespace vk
