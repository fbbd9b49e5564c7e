// A copy that appears only whole, in both ways a file system offers (an unnamed file,
// or a hidden one where there are none): the source's bytes under odd names, nothing
// at the output's name before the end, and nothing at all after a stop or a failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/whole_file.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

class Folder {
public:
    Folder() {
        char made[] = "/tmp/vk-whole.XXXXXX";
        if (!::mkdtemp(made)) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Every name in a folder, hidden ones too, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes that differ from piece to piece, so a piece copied twice or left out shows.
std::string Bytes(size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761U + 1;
    for (char& c : bytes) {
        x = x * 1664525U + 1013904223U;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

void Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::optional<std::string> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

constexpr size_t kMiB = size_t{1} << 20;

// Each test runs with unnamed files, and with the hidden files that file systems
// without them get.
class WholeFileCopy : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam())
            ::setenv("VKTOOLS_NO_TMPFILE", "1", 1);
        else
            ::unsetenv("VKTOOLS_NO_TMPFILE");
    }
    void TearDown() override { ::unsetenv("VKTOOLS_NO_TMPFILE"); }
};

TEST_P(WholeFileCopy, PutsTheSourcesBytesUnderOddNames) {
    const struct {
        const char* name;
        size_t size;
    } rows[] = {
        {"plain.mp3", 1000},
        {"empty.mp3", 0},
        {"many pieces.flac", 20 * kMiB + 17},
        {"with 'quotes' & \"more\".mp3", 333},
        {"-leading dash.ogg", 10},
        {"caf\xE9 not UTF-8.mp3", 100},
        {"new\nline.m4a", 5},
        {"no extension", 7},
        {"\xE6\x97\xA5\xE6\x9C\xAC.opus", 64},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Folder tmp;
        const std::string bytes = Bytes(row.size);
        Write(tmp / "in/source", bytes);
        fs::create_directories(tmp / "out");
        std::vector<int64_t> told;
        std::string error;
        EXPECT_EQ(CopyFileWhole(
                      tmp / "in/source", tmp / (std::string("out/") + row.name), &error,
                      [] { return false; },
                      [&told, &row](int64_t done, int64_t size) {
                          EXPECT_EQ(size, static_cast<int64_t>(row.size));
                          told.push_back(done);
                      }),
                  CopyEnd::Copied)
            << error;
        EXPECT_EQ(Read(tmp / (std::string("out/") + row.name)), bytes);
        EXPECT_EQ(Names(tmp / "out"), std::vector<std::string>{row.name});
        // Progress only grows, and ends with every byte.
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        if (row.size > 0) {
            ASSERT_FALSE(told.empty());
            EXPECT_EQ(told.back(), static_cast<int64_t>(row.size));
        }
    }
}

// While the bytes go, the output's name holds what it held before (or nothing), and
// the folder nothing else of the copy's but, without unnamed files, its hidden file.
TEST_P(WholeFileCopy, NothingAtTheOutputsNameUntilTheCopyIsWhole) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over an older output" : "a new output");
        Folder tmp;
        const std::string bytes = Bytes(24 * kMiB);
        Write(tmp / "in/a.mp3", bytes);
        const std::string output = tmp / "out/a.mp3";
        const std::optional<std::string> before =
            existed ? std::optional<std::string>(Bytes(100, 2)) : std::nullopt;
        fs::create_directories(tmp / "out");
        if (before) Write(output, *before);
        int looks = 0;
        std::string error;
        ASSERT_EQ(CopyFileWhole(
                      tmp / "in/a.mp3", output, &error, [] { return false; },
                      [&](int64_t done, int64_t size) {
                          if (done == size) return;  // the rename is yet to come
                          ++looks;
                          EXPECT_EQ(Read(output), before);
                          const std::vector<std::string> names = Names(tmp / "out");
                          const auto hidden = std::count_if(
                              names.begin(), names.end(),
                              [](const std::string& n) { return n.rfind(".vk-", 0) == 0; });
                          EXPECT_EQ(hidden, GetParam() ? 1 : 0);
                          EXPECT_EQ(names.size(), static_cast<size_t>(hidden) + (before ? 1 : 0));
                      }),
                  CopyEnd::Copied)
            << error;
        EXPECT_GT(looks, 0);
        EXPECT_EQ(Read(output), bytes);
        EXPECT_EQ(Names(tmp / "out"), std::vector<std::string>{"a.mp3"});
    }
}

enum class Stop { Never, AtOnce, AfterAPiece, WithTheLastByte };

struct Ending {
    const char* what;
    Stop stop;
    CopyEnd end;
    const char* said;    // the error begins with it, % standing for the folder; empty: none
    const char* source;  // below the folder
    const char* output;
    bool grows = false;  // the source grows while it is copied
};

// A folder with sources of every kind, the copy's output folder with `existed` an
// older output in it, and the copy as the row says.
void CopyAndExpectNothingLeft(const Ending& row, bool existed) {
    Folder tmp;
    Write(tmp / "in/a.mp3", Bytes(20 * kMiB));
    fs::create_directories(tmp / "in/folder.mp3");
    ASSERT_EQ(::mkfifo((tmp / "in/pipe.mp3").c_str(), 0600), 0);
    fs::create_directories(tmp / "out");
    const std::string source = tmp / row.source, output = tmp / row.output;
    const std::string old = Bytes(100, 3);
    if (existed && fs::exists(fs::path(output).parent_path())) Write(output, old);
    const std::vector<std::string> namesBefore = Names(tmp / "out");

    bool stop = row.stop == Stop::AtOnce;
    std::string error;
    const CopyEnd end = CopyFileWhole(
        source, output, &error, [&stop] { return stop; },
        [&](int64_t done, int64_t size) {
            stop = stop || row.stop == Stop::AfterAPiece ||
                   (row.stop == Stop::WithTheLastByte && done == size);
            if (row.grows && done < size) std::ofstream(source, std::ios::app) << "more";
        });
    EXPECT_EQ(end, row.end);
    std::string said = row.said;
    if (const size_t at = said.find('%'); at != std::string::npos) said.replace(at, 1, tmp / "");
    EXPECT_EQ(error.substr(0, said.size()), said);
    EXPECT_EQ(error.empty(), said.empty()) << error;
    EXPECT_EQ(Names(tmp / "out"), namesBefore);
    if (!namesBefore.empty()) {
        EXPECT_EQ(Read(output), old);
    }
    EXPECT_FALSE(fs::exists(tmp / "missing"));
}

TEST_P(WholeFileCopy, AStopOrAFailureLeavesNothingBehind) {
    const Ending rows[] = {
        {"stopped before any byte", Stop::AtOnce, CopyEnd::Stopped, "", "in/a.mp3", "out/a.mp3"},
        {"stopped after a piece", Stop::AfterAPiece, CopyEnd::Stopped, "", "in/a.mp3", "out/a.mp3"},
        {"stopped with every byte there, before the rename", Stop::WithTheLastByte,
         CopyEnd::Stopped, "", "in/a.mp3", "out/a.mp3"},
        {"a missing source", Stop::Never, CopyEnd::Failed,
         "cannot read the source file %in/gone.mp3: No such file or directory", "in/gone.mp3",
         "out/a.mp3"},
        {"a folder as the source", Stop::Never, CopyEnd::Failed,
         "cannot read the source file %in/folder.mp3: Is a directory", "in/folder.mp3",
         "out/a.mp3"},
        {"a pipe as the source", Stop::Never, CopyEnd::Failed,
         "cannot read the source file %in/pipe.mp3: not a regular file", "in/pipe.mp3",
         "out/a.mp3"},
        {"a source that grows while it is copied", Stop::Never, CopyEnd::Failed,
         "cannot copy %in/a.mp3: ", "in/a.mp3", "out/a.mp3", true},
        {"an output folder that is not there", Stop::Never, CopyEnd::Failed,
         "cannot write into the output folder %missing: No such file or directory", "in/a.mp3",
         "missing/a.mp3"},
    };
    for (const Ending& row : rows) {
        for (const bool existed : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (existed ? ", over an older output" : ""));
            CopyAndExpectNothingLeft(row, existed);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, WholeFileCopy, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& way) {
                             return way.param ? std::string("HiddenFile")
                                              : std::string("UnnamedFile");
                         });

}  // namespace
}  // namespace vk
