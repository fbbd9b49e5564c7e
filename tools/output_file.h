// Where an engine writes: never the output path itself. The output path only ever
// holds a complete file (see WholeFile): the engine writes into an unnamed or hidden
// file in the output folder, which gets the output's name once the engine has
// succeeded.
#pragma once

#include <string>

#include "platform/posix/whole_file.h"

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
    int InheritFd() const { return file_.HiddenPath().empty() ? file_.Fd() : -1; }
    long long Size() const { return file_.Size(); }
    // The written file, open for writing (a copy writes through it); -1 when none.
    int Fd() const { return file_.Fd(); }
    vk::WholeFile& File() { return file_; }
    // Puts the written file at the output path, replacing what was there.
    bool Commit(std::string* error) { return file_.Commit(error); }
    void Discard() { file_.Discard(); }

private:
    vk::WholeFile file_;
    std::string enginePath_;
};

// Makes the run's private folder and the output's file to write; says why not and
// returns false when either cannot be made.
bool PrepareOutput(const std::string& outputPath, PrivateDir& dir, OutputFile& out);

}  // namespace vktools
