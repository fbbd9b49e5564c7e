// Where an engine writes: never the output path itself. The output path only ever
// holds a complete file: the engine writes into an unnamed file in the output folder
// (O_TMPFILE), which gets the output's name once the engine has succeeded. A tool
// killed outright leaves nothing behind. On file systems without unnamed files a
// hidden ".vk-<pid>-XXXXXX.<ext>" file in the output folder takes its place; the next
// tool that writes into that folder removes those whose tool is gone.
#pragma once

#include <string>

namespace vktools {

// A private temporary folder of this tool run (dummy video, links), removed at the
// end. Creating one also removes those left behind by tools that were killed.
class PrivateDir {
public:
    PrivateDir() = default;
    ~PrivateDir();
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;
    bool Create(std::string* error);
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // discards what was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Also removes the hidden files that killed tools left in the output folder.
    // `role` names the engine's link in `dir`: one per output file of a run.
    bool Create(const std::string& outputPath, const PrivateDir& dir, std::string* error,
                const std::string& role = "out");
    // The path the engine writes to: it ends in the output's extension.
    const std::string& EnginePath() const { return enginePath_; }
    // The descriptor the engine must keep open (-1 when it needs none).
    int InheritFd() const { return named_.empty() ? fd_ : -1; }
    long long Size() const;
    // The written file, open for writing (a copy writes through it); -1 when none.
    int Fd() const { return fd_; }
    // Puts the written file at the output path, replacing what was there.
    bool Commit(std::string* error);
    void Discard();

private:
    std::string outputPath_;
    std::string enginePath_;
    std::string named_;  // the hidden temporary file, when unnamed files are not available
    int fd_ = -1;
};

// Makes the run's private folder and the output's file to write; says why not and
// returns false when either cannot be made.
bool PrepareOutput(const std::string& outputPath, PrivateDir& dir, OutputFile& out);

}  // namespace vktools
