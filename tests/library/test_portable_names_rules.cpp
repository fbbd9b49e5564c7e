// Names for players' file systems (FAT, exFAT): the characters they refuse, trailing
// dots and blanks, names that differ only by letter case, lengths, and which
// destinations are on such a file system.
#include <gtest/gtest.h>

#include "conversion/job_plan.h"
#include "core/core_fixture.h"
#include "library/portable_names_rules.h"

using namespace vk;

namespace {

TEST(PortableNames, PartsBecomeWhatFatAndExfatHold) {
    const std::pair<std::string, std::string> cases[] = {
        {"AC-DC: Live? <1991>", "AC-DC_ Live_ _1991_"},
        {"a\\b|c*d\"e", "a_b_c_d_e"},
        {"tab\there\x01", "tab_here_"},
        {"Album...", "Album"},
        {"Album . . ", "Album"},
        {"...", "_"},
        {"", "_"},
        {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
        {"Latin-1 caf\xE9", "Latin-1 caf_"},  // no UTF-8: FAT's names are Unicode
        {".hidden", ".hidden"},
    };
    for (const auto& [part, expected] : cases) EXPECT_EQ(PortablePart(part), expected) << part;
    // A name's stem keeps its trailing dots and blanks: the extension follows them.
    EXPECT_EQ(PortableStem("Track 1. "), "Track 1. ");
    EXPECT_EQ(PortableStem("What?"), "What_");
    EXPECT_EQ(PortableFolder("Artist: A/Album.../"), "Artist_ A/Album/");
    EXPECT_EQ(PortableFolder(""), "");
}

TEST(PortableNames, PartsKeepAtMost255Utf16Units) {
    // A character beyond the basic plane takes two units; none is cut in half.
    const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E
    std::string part;
    for (int i = 0; i < 200; ++i) part += clef;
    const std::string cut = PortablePart(part);
    EXPECT_EQ(Utf16Units(cut), 254u);
    EXPECT_EQ(cut.size(), 127u * 4);
    EXPECT_EQ(Utf16Units(PortablePart(std::string(300, 'x'))), 255u);
    EXPECT_EQ(Utf16Units("a\xC3\xA9\xE6\x97\xA5" + clef), 5u);
}

TEST(PortableNames, LetterCaseFoldsAsFatComparesNames) {
    EXPECT_EQ(FoldLetterCase("ABC.MP3"), "abc.mp3");
    EXPECT_EQ(FoldLetterCase("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
    EXPECT_EQ(FoldLetterCase("\xC5\x81\xC3\xB3"
                             "d\xC5\xBA"),
              "\xC5\x82\xC3\xB3"
              "d\xC5\xBA");                                                             // Łódź
    EXPECT_EQ(FoldLetterCase("\xD0\x9C\xD0\x98\xD0\xA0"), "\xD0\xBC\xD0\xB8\xD1\x80");  // МИР
    EXPECT_EQ(FoldLetterCase("\xCE\xA9"), "\xCF\x89");                                  // Ω
    EXPECT_EQ(FoldLetterCase("bytes \xE9\xFF"), "bytes \xE9\xFF");
}

TEST(PortableNames, TheDestinationsFileSystemFromTheMountTable) {
    const std::string mounts =
        "/dev/sda1 / ext4 rw 0 0\n"
        "fusefat /media/my\\040card fuse.fusefat rw,nosuid 0 0\n"
        "/dev/sdc1 /media/stick vfat rw 0 0\n"
        "/dev/sdd1 /media/stick/inner exfat rw 0 0\n"
        "tmpfs /media/stick2 tmpfs rw 0 0\n";
    EXPECT_EQ(FileSystemTypeIn(mounts, "/home/me/Music/"), "ext4");
    EXPECT_EQ(FileSystemTypeIn(mounts, "/media/my card/Music/"), "fuse.fusefat");
    EXPECT_EQ(FileSystemTypeIn(mounts, "/media/stick"), "vfat");
    EXPECT_EQ(FileSystemTypeIn(mounts, "/media/stick/inner/x/"), "exfat");
    EXPECT_EQ(FileSystemTypeIn(mounts, "/media/stick2/x/"), "tmpfs");  // not below "stick"
    EXPECT_EQ(FileSystemTypeIn("", "/x/"), "");
    EXPECT_EQ(PlayerFileSystemOf("vfat"), PlayerFileSystem::Fat);
    EXPECT_EQ(PlayerFileSystemOf("fuse.fusefat"), PlayerFileSystem::Fat);
    EXPECT_EQ(PlayerFileSystemOf("exfat"), PlayerFileSystem::ExFat);
    EXPECT_EQ(PlayerFileSystemOf("ext4"), PlayerFileSystem::None);
    EXPECT_EQ(PlayerFileSystemOf("fuseblk"), PlayerFileSystem::None);  // NTFS as well
}

TEST(PortableNames, FatTakesNoFileOf4GiB) {
    // Seven hours of CD audio as WAV is more than FAT holds; as MP3 it is not.
    const int64_t sevenHours = 7LL * 3600 * 1000;
    const int64_t wav = EstimatedOutputBytes(sevenHours, 0, true, 44100, 2, 16);
    EXPECT_EQ(wav, 7LL * 3600 * 44100 * 4);
    EXPECT_NE(FatSizeProblem(wav), "");
    EXPECT_NE(FatSizeProblem(wav).find("4 GiB"), std::string::npos);
    const int64_t mp3 = EstimatedOutputBytes(sevenHours, 320, false, 44100, 2, 16);
    EXPECT_EQ(mp3, sevenHours * 40);
    EXPECT_EQ(FatSizeProblem(mp3), "");
    EXPECT_EQ(FatSizeProblem(FatLargestFile), "");
    EXPECT_NE(FatSizeProblem(FatLargestFile + 1), "");
}

// The plan for a player's file system: names made portable, and two outputs whose
// names differ only by case settled as two names.
TEST(PortableNames, ThePlanSettlesNamesThatDifferOnlyByCase) {
    core_test::TempDir tmp;
    const std::string m = tmp / "Music/";
    for (const char* name : {"Live: 1991/song.flac", "Live: 1991/SONG.wav", "x?.flac", "X_.flac",
                             "\xC3\x89t\xC3\xA9.flac", "\xC3\xA9t\xC3\xA9.wav"})
        core_test::WriteFile(m + name);
    BatchInputs in;
    in.codec = {"MP3", "ffmpeg", "-b:a $abrk -ac $ac", "mp3"};
    in.appfolder = "/opt/vk/";
    in.destfolder = tmp / "card/";
    for (const char* name : {"Live: 1991/song.flac", "Live: 1991/SONG.wav", "x?.flac", "X_.flac",
                             "\xC3\x89t\xC3\xA9.flac", "\xC3\xA9t\xC3\xA9.wav"}) {
        const std::string path = m + name;
        const std::string file = path.substr(path.rfind('/') + 1);
        in.files.push_back({file.substr(0, file.rfind('.')), path, m});
    }
    const auto outputs = [&] {
        std::vector<std::string> list;
        for (const PlannedJob& job : PlanBatch(in).jobs)
            list.push_back(PlanBatch(in).Output(job).substr(in.destfolder.size()));
        return list;
    };
    in.destFileSystem = PlayerFileSystem::Fat;
    EXPECT_EQ(outputs(), (std::vector<std::string>{"Live_ 1991/song.mp3", "Live_ 1991/SONG (2).mp3",
                                                   "x_.mp3", "X_ (2).mp3", "\xC3\x89t\xC3\xA9.mp3",
                                                   "\xC3\xA9t\xC3\xA9 (2).mp3"}));
    // The same with --portable-names onto any file system.
    in.destFileSystem = PlayerFileSystem::None;
    in.options.portableNames = true;
    EXPECT_EQ(outputs()[3], "X_ (2).mp3");
    // Without either, names are as they always were.
    in.options.portableNames = false;
    EXPECT_EQ(outputs(), (std::vector<std::string>{"Live: 1991/song.mp3", "Live: 1991/SONG.mp3",
                                                   "x?.mp3", "X_.mp3", "\xC3\x89t\xC3\xA9.mp3",
                                                   "\xC3\xA9t\xC3\xA9.mp3"}));
}

}  // namespace
