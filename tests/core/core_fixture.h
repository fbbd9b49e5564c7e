// What the core's tests share: a private folder on disk, and files in it. No Qt.
#pragma once

#include <string>

namespace core_test {

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The folder, ending in '/'.
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// Writes `bytes` to `path`, making the folders above it.
void WriteFile(const std::string& path, const std::string& bytes = "audio");
// Makes a folder and the folders above it.
void MakeDirs(const std::string& path);

}  // namespace core_test
