/*
 * Ties a uniquely named folder on disk to an object's lifetime, and creates missing parent folders
 * before writing a file.
 */
#include "core/core_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace core_test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vk-core-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern holds the real name only after this call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
}

TempDir::~TempDir() {
    // With an error_code, remove_all reports a failed deletion there instead of throwing
    // filesystem_error out of the destructor, which would terminate the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

void WriteFile(const std::string& path, const std::string& bytes) {
    MakeDirs(std::filesystem::path(path).parent_path().string());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace core_test
