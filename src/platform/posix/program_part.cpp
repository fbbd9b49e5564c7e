#include "platform/posix/program_part.h"

#include <dlfcn.h>

namespace vk {

ProgramPartEntry LoadProgramPart(const std::string& path, const char* entry, std::string* error) {
    // Resolved at once: a part that misses a symbol fails here, not halfway through.
    void* part = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!part) {
        if (error) *error = ::dlerror();
        return nullptr;
    }
    void* found = ::dlsym(part, entry);
    if (!found) {
        if (error) *error = ::dlerror();
        return nullptr;
    }
    return reinterpret_cast<ProgramPartEntry>(
        found);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result
}

}  // namespace vk
