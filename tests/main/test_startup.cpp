// Start-up: the window, the default folders, the layout and the backdrop.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/posix/files.h"
#include "support/form_fixture.h"

using namespace vk;

namespace {

// Each test calls CreateForm itself, so it can first write the config file or replace the
// wallpaper that start-up reads.
class StartupTest : public FormFixture {};

// One expected rectangle. A negative left turns off the check of left and top for that row, which
// the window row uses; its size is still compared.
struct Place {
    const char* name;
    // A function instead of a pointer, so that the control is looked up in the form the test has
    // just created.
    Control* (*control)(TForm1&);
    int left, top, width, height;
};

TEST_F(StartupTest, EveryControlTakesItsComputedPlace) {
    CreateForm();
    // The numbers fit together as a grid with margins of 8 and gaps of 4. Across, button1 ends at
    // 8 + 154 = 162 and button2 starts at 166 and ends at 320, the right edge of the list and the
    // status box. Down, the list ends at 208, the status box runs from 212 to 332 and the buttons
    // from 336 to 392, which leaves 8 of the 400. The scroll bar covers the last 19 pixels of the
    // list, since 301 + 19 = 320.
    const Place places[] = {
        {"button1", [](TForm1& f) -> Control* { return &f.button1; }, 8, 336, 154, 56},
        {"button2", [](TForm1& f) -> Control* { return &f.button2; }, 166, 336, 154, 56},
        {"status", [](TForm1& f) -> Control* { return &f.status; }, 8, 212, 312, 120},
        {"stringgrid2", [](TForm1& f) -> Control* { return &f.stringgrid2; }, 8, 8, 312, 200},
        {"spSkinScrollBar1", [](TForm1& f) -> Control* { return &f.spSkinScrollBar1; }, 301, 8, 19,
         200},
        {"convertgrid", [](TForm1& f) -> Control* { return &f.convertgrid; }, 8, 8, 634, 292},
        {"spSkinGauge1", [](TForm1& f) -> Control* { return &f.spSkinGauge1; }, 8, 308, 634, 20},
        {"button3", [](TForm1& f) -> Control* { return &f.button3; }, 330, 8, 154, 64},
        {"button4", [](TForm1& f) -> Control* { return &f.button4; }, 488, 8, 154, 64},
        {"button5", [](TForm1& f) -> Control* { return &f.button5; }, 330, 76, 154, 64},
        {"button6", [](TForm1& f) -> Control* { return &f.button6; }, 488, 76, 154, 64},
        {"button7", [](TForm1& f) -> Control* { return &f.button7; }, 330, 144, 154, 64},
        {"button8", [](TForm1& f) -> Control* { return &f.button8; }, 488, 144, 154, 64},
        {"settingspanel", [](TForm1& f) -> Control* { return &f.settingspanel; }, 330, 212, 312,
         180},
        {"background", [](TForm1& f) -> Control* { return &f.background; }, 0, 0, 650, 400},
        {"window", [](TForm1& f) -> Control* { return &f; }, -1, -1, 650, 400},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        Control* c = p.control(F());
        if (p.left >= 0) {
            EXPECT_EQ(c->Left(), p.left);
            EXPECT_EQ(c->Top(), p.top);
        }
        EXPECT_EQ(c->Width(), p.width);
        EXPECT_EQ(c->Height(), p.height);
    }
    // The columns add up to more than the grids are wide: 35 + 300 against 312, and 35 + 800
    // against 634.
    EXPECT_EQ(F().stringgrid2.ColWidth(0), 35);
    EXPECT_EQ(F().stringgrid2.ColWidth(1), 300);
    EXPECT_EQ(F().convertgrid.ColWidth(0), 35);
    EXPECT_EQ(F().convertgrid.ColWidth(1), 800);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(messages.empty()) << messages.front().second;
}

TEST_F(StartupTest, TitleStateAndButtonsAfterStartup) {
    CreateForm();
    EXPECT_EQ(F().Caption(), "Varnalo Kesh 1.3.1");
    EXPECT_EQ(app.apptitle, "Varnalo Kesh 1.3.1");
    EXPECT_EQ(app.appfolder, AppFolder());
    EXPECT_EQ(app.wizardstep, WizardStep::Select);
    EXPECT_FALSE(app.toolrunning);
    EXPECT_FALSE(app.stoprequested);
    EXPECT_TRUE(F().button3.Enabled());
    EXPECT_FALSE(F().button4.Enabled());
    EXPECT_EQ(F().spSkinGauge1.Max(), 300);
    EXPECT_EQ(F().spSkinGauge1.Value(), 0);
}

// The background sits at 0,0, so a wallpaper pixel has the same coordinates as the form. The panel
// sits at 330,212, so its own pixel 311,179 has to match wallpaper pixel 641,391.
TEST_F(StartupTest, SettingsPanelShowsTheWallpaperUnderIt) {
    CreateForm();
    const Picture& wall = F().wallpaper;
    const Picture& image = F().Image1;
    // The size is asserted first because the corner points below are taken from it.
    ASSERT_EQ(image.ImageWidth(), 312);
    ASSERT_EQ(image.ImageHeight(), 180);
    for (auto [x, y] : {std::pair{0, 0}, {311, 0}, {0, 179}, {311, 179}, {150, 90}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(image.PixelAt(x, y), wall.PixelAt(330 + x, 212 + y));
    }
}

TEST_F(StartupTest, DefaultFoldersAreCreatedUnderDocuments) {
    CreateForm();
    const std::string docs = Documents() + "/";
    // The stored folder names end in a separator, so a file name can be appended directly.
    EXPECT_EQ(app.mydocsfolder, docs);
    EXPECT_EQ(app.sourcefolder, docs + "My Music/");
    EXPECT_EQ(app.destfolder, docs + "My Music/Varnalo/");
    EXPECT_EQ(F().spSkinLabel4.Caption(), app.destfolder);
    EXPECT_TRUE(DirectoryExists(docs + "My Music"));
    EXPECT_TRUE(DirectoryExists(docs + "My Music/Varnalo"));
}

TEST_F(StartupTest, ExistingFoldersAndADocumentsPathEndingInASeparator) {
    // The user's documents folder is named with a trailing separator.
    MakeDirs(Temp() / "docs/My Music/Varnalo");
    // This must be written before CreateForm, because the folders are worked out during start-up.
    // The / operator binds tighter than +, so the path is joined first and then put in quotes.
    WriteFile(ConfigDir() + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + Temp() / "docs/" + "\"\n");
    CreateForm();
    // The separator already at the end of the documents path is not doubled.
    EXPECT_EQ(app.sourcefolder, Temp() / "docs/My Music/");
    EXPECT_EQ(app.destfolder, Temp() / "docs/My Music/Varnalo/");
    EXPECT_TRUE(messages.empty());
}

TEST_F(StartupTest, MissingDocumentsFolderPassesSilently) {
    // Neither "gone" nor "gone/docs" is made here, so the default folders have no parent to be
    // created in.
    WriteFile(ConfigDir() + "/user-dirs.dirs",
              "XDG_DOCUMENTS_DIR=\"" + Temp() / "gone/docs" + "\"\n");
    CreateForm();
    EXPECT_TRUE(messages.empty());
    // The destination is still set to the computed path although the folder does not exist, and
    // start-up goes on to the first step.
    EXPECT_EQ(app.destfolder, Temp() / "gone/docs/My Music/Varnalo/");
    EXPECT_FALSE(DirectoryExists(Temp() / "gone/docs/My Music"));
    EXPECT_EQ(app.wizardstep, WizardStep::Select);
}

TEST_F(StartupTest, BrokenWallpaperEndsStartupButTheWindowComesUp) {
    struct Case {
        const char* name;
        // When false, the wallpaper is only removed and content is not used.
        bool present;
        std::string content;
        std::string message;
    };
    const std::string path = AppFolder() + "images/varkesh.bmp";
    const Case cases[] = {
        {"missing", false, "", "Cannot open file \"" + path + "\". No such file or directory"},
        {"not a bitmap", true, "this is not a bitmap", "Bitmap image is not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a file that is absent is no error for std::filesystem::remove, so the second
        // round works although the first left no file.
        std::filesystem::remove(path);
        if (c.present) WriteFile(path, c.content);
        // Both cases run in one fixture, so the first error has to be dropped before the messages
        // are compared.
        messages.clear();
        CreateForm();
        ASSERT_EQ(MessageTexts(), std::vector<std::string>{c.message});
        EXPECT_EQ(messages[0].first, "Varnalo Kesh 1.3.1");
        // Nothing after the wallpaper ran: no step, no folders, no layout.
        EXPECT_EQ(app.wizardstep, WizardStep::StartUp);
        EXPECT_EQ(app.destfolder, "");
        EXPECT_FALSE(DirectoryExists(Documents() + "/My Music"));
        // 154 is the width the layout gives button1, so any other width shows that the layout did
        // not run.
        EXPECT_NE(F().button1.Width(), 154);
        EXPECT_EQ(F().Caption(), "Varnalo Kesh 1.3.1");
        F().ShowWindow();
        EXPECT_TRUE(F().Visible());
        // Cleared at the end of the round, before the next case calls CreateForm again.
        Form1 = nullptr;
    }
}

}  // namespace
