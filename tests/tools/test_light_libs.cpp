// The loader of the in-process engine's codec libraries: every table loads whole from
// the installed libraries and its functions work; a library or a function that is
// missing gives an error naming it and the package to install.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "light_libs.h"

using namespace vktools;

namespace {

double Twice(double x) { return 2 * x; }

struct Table {
    const char* name;
    std::function<bool(std::string*)> load;
};

TEST(LightLibs, EveryTableLoadsWholeFromTheInstalledLibraries) {
    const Table tables[] = {
        {"libsndfile", [](std::string* e) { return LoadSndfile(e) != nullptr; }},
        {"LAME", [](std::string* e) { return LoadLame(e) != nullptr; }},
        {"libvorbisenc", [](std::string* e) { return LoadVorbis(e) != nullptr; }},
        {"libopusenc", [](std::string* e) { return LoadOpusenc(e) != nullptr; }},
        {"libsoxr", [](std::string* e) { return LoadSoxr(e) != nullptr; }},
    };
    for (const Table& t : tables) {
        std::string error;
        EXPECT_TRUE(t.load(&error)) << t.name << ": " << error;
        EXPECT_EQ(error, "") << t.name;
    }
    // The functions are the libraries' own: they answer as those do.
    ASSERT_NE(LoadSndfile(nullptr), nullptr);
    EXPECT_EQ(std::strncmp(Sndfile().sf_version_string(), "libsndfile", 10), 0);
    ASSERT_NE(LoadLame(nullptr), nullptr);
    lame_global_flags* lame = Lame().lame_init();
    ASSERT_NE(lame, nullptr);
    Lame().lame_set_brate(lame, 128);
    EXPECT_GE(Lame().lame_init_params(lame), 0);
    Lame().lame_close(lame);
    ASSERT_NE(LoadOpusenc(nullptr), nullptr);
    EXPECT_STREQ(Opusenc().ope_strerror(OPE_OK), "success");
}

TEST(LightLibs, AMissingLibraryOrFunctionIsNamedWithItsPackage) {
    struct Case {
        const char* library;
        const char* function;
        std::string expected;
    } const cases[] = {
        {"libvk-absent.so.9", "sf_open",
         "cannot load libvk-absent.so.9: cannot open shared object file: No such file or "
         "directory (install the vk-absent package)"},
        {"libm.so.6", "vk_absent_function",
         "cannot load libm.so.6: it has no vk_absent_function (install the vk-absent package)"},
    };
    for (const Case& c : cases) {
        SharedLibrary library(c.library, "vk-absent");
        double (*function)(double) = &Twice;
        library.Get(function, c.function);
        EXPECT_EQ(function, nullptr) << c.library;
        std::string error;
        EXPECT_FALSE(library.Loaded(&error)) << c.library;
        EXPECT_EQ(error, c.expected);
    }
    // A library that has the function: loaded, the function callable.
    SharedLibrary libm("libm.so.6", "libc6");
    double (*root)(double) = nullptr;
    libm.Get(root, "sqrt");
    std::string error;
    EXPECT_TRUE(libm.Loaded(&error)) << error;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root(9.0), 3.0);
}

}  // namespace
