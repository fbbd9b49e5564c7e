// Shared helpers for the tests: temporary folders, files, running programs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A fresh temporary folder, removed with everything in it at the end of its scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The folder's path, without a trailing '/'.
    const std::string& Path() const { return path_; }
    // Path() + "/" + relative.
    std::string operator/(const std::string& relative) const;

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);  // creates parent folders
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);

// Runs a program (no shell) and returns its exit status; stdout+stderr into `output`.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               int timeoutMs = 60000);

// A file that ffmpeg makes from `args` (its inputs and options, the output left out),
// made once for the whole suite and kept in the build tree: every test that asks for
// the same file gets the same path, made whole before it appears there. `name` ends in
// the file's extension. For reading only: a test that changes a source copies it first.
std::string SharedMedia(const std::string& name, const std::vector<std::string>& args);

// A file's container and stream tags as ffprobe reads them, keys in lower case.
std::map<std::string, std::string> ProbedTags(const std::string& path);

// loudgain's loudness (LUFS) of the files, by their names without the folder, and of
// them all as one album under "Album".
std::map<std::string, double> LoudgainTable(const std::vector<std::string>& files);
// loudgain's album loudness (LUFS) of the files.
double LoudgainAlbum(const std::vector<std::string>& files);

// Processes messages until `done` returns true or the deadline passes; true when done.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline);

// Handles every event that is waiting (a tool's end, a posted call) and every event
// those post in turn, until none is left: whatever they would start has been started
// when this returns. Waits for nothing that has not arrived yet.
void HandleWaitingEvents();

// This test program's environment with its instance mark, as the program gives its
// tools: a process started with it counts as this program's, so that no other test
// program closing stray tools by name closes it. data() is an envp for exec.
class MarkedEnvironment {
public:
    MarkedEnvironment();
    MarkedEnvironment(const MarkedEnvironment&) = delete;
    MarkedEnvironment& operator=(const MarkedEnvironment&) = delete;
    char** data() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// Starts a copy of the fake tool as `folder`/`name` (made when missing) with
// `commands`, outside any runner of the program, as a stray tool is; marked as this
// test program's (see MarkedEnvironment). Returns once it runs under `name`; its pid,
// or -1 when it did not start. The caller reaps it.
pid_t StartStrayTool(const std::string& folder, const std::string& name,
                     const std::vector<std::string>& commands);

// The directory of fake tools, the built app folder and the source tree.
std::string FakesDir();
std::string AppDir();
std::string SourceDir();
