// Start-up: the window, the default folders, the layout and the backdrop.
#include <gtest/gtest.h>

#include <QSize>
#include <QWidget>
#include <array>
#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/posix/files.h"
#include "settings/settings_rules.h"
#include "support/form_fixture.h"

using namespace vk;

namespace {

// Checks the state of the main window straight after start-up and again after it is resized. A
// test first writes the files that start-up is to find, such as user-dirs.dirs or the wallpaper,
// because CreateForm() runs the whole start-up in one call. It then reads the controls through
// F(), the shared state in app, and the message boxes collected in messages. The later fixture
// adds snapshots of control positions, so a layout can be compared as a whole before and after a
// change of size, and its tests use FormClose() followed by CreateForm() as one run of the program
// after another.
class StartupTest : public FormFixture {};

// One row of the expected layout. The control is fetched by a function taking the form, so a row
// can name a member without holding a pointer to it. A negative left means the position is not
// checked.
struct Place {
    const char* name;
    Control* (*control)(TForm1&);
    int left, top, width, height;
};

TEST_F(StartupTest, EveryControlTakesItsComputedPlace) {
    CreateForm();
    // The numbers fit together at 650 x 400. Across: margin 8, left column 312, gap 10, right
    // column from 330 to 642, margin 8. Two buttons of 154 with a gap of 4 fill a column. Down the
    // right: three rows of 64 plus gaps of 4 lead from 8 to 212, and the panel's 180 ends at 392,
    // again 8 from the edge.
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
        // Only the window's own row has -1 here: where a top-level window lands on the screen is
        // not part of the layout, its size is.
        if (p.left >= 0) {
            EXPECT_EQ(c->Left(), p.left);
            EXPECT_EQ(c->Top(), p.top);
        }
        EXPECT_EQ(c->Width(), p.width);
        EXPECT_EQ(c->Height(), p.height);
    }
    // The first two columns are together wider than their grid, 35 + 300 against 312 and 35 + 800
    // against 634, which pushes the remaining columns out of view.
    EXPECT_EQ(F().stringgrid2.ColWidth(0), 35);
    EXPECT_EQ(F().stringgrid2.ColWidth(1), 300);
    EXPECT_EQ(F().convertgrid.ColWidth(0), 35);
    EXPECT_EQ(F().convertgrid.ColWidth(1), 800);
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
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

TEST_F(StartupTest, SettingsPanelShowsTheWallpaperUnderIt) {
    CreateForm();
    const Picture& wall = F().wallpaper;
    const Picture& image = F().Image1;
    // The size is asserted first, so the corner coordinates below are known to lie inside the
    // image.
    ASSERT_EQ(image.ImageWidth(), 312);
    ASSERT_EQ(image.ImageHeight(), 180);
    // The four corners and one inner point. The panel sits at 330, 212, so its pixel 311, 179 must
    // equal the wallpaper's pixel 641, 391. Only the first pair names its type; the others follow
    // from it.
    for (auto [x, y] : {std::pair{0, 0}, {311, 0}, {0, 179}, {311, 179}, {150, 90}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(image.PixelAt(x, y), wall.PixelAt(330 + x, 212 + y));
    }
}

TEST_F(StartupTest, DefaultFoldersAreCreatedUnderDocuments) {
    CreateForm();
    // The folder strings in app end in a separator, while Documents() does not, so it is added
    // here.
    const std::string docs = Documents() + "/";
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
    // Must be written before CreateForm(). The / binds tighter than +, so the path is joined
    // before the quotes go round it.
    WriteFile(ConfigDir() + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + Temp() / "docs/" + "\"\n");
    CreateForm();
    // Exactly one separator may stand between docs and My Music, although the configured folder
    // already ends in one.
    EXPECT_EQ(app.sourcefolder, Temp() / "docs/My Music/");
    EXPECT_EQ(app.destfolder, Temp() / "docs/My Music/Varnalo/");
    EXPECT_TRUE(messages.empty());
}

TEST_F(StartupTest, MissingDocumentsFolderPassesSilently) {
    WriteFile(ConfigDir() + "/user-dirs.dirs",
              "XDG_DOCUMENTS_DIR=\"" + Temp() / "gone/docs" + "\"\n");
    CreateForm();
    EXPECT_TRUE(messages.empty());
    // The paths are still set from the configured folder, but nothing is created on disk, and
    // start-up carries on to the first step.
    EXPECT_EQ(app.destfolder, Temp() / "gone/docs/My Music/Varnalo/");
    EXPECT_FALSE(DirectoryExists(Temp() / "gone/docs/My Music"));
    EXPECT_EQ(app.wizardstep, WizardStep::Select);
}

TEST_F(StartupTest, BrokenWallpaperEndsStartupButTheWindowComesUp) {
    // With present false the file is left out and content is not used.
    struct Case {
        const char* name;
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
        // Removing a file that is not there is no error, so each case starts without a wallpaper
        // whatever the one before left behind.
        std::filesystem::remove(path);
        if (c.present) WriteFile(path, c.content);
        messages.clear();
        CreateForm();
        // Stops the test here unless there is exactly one message, since messages[0] is read next.
        ASSERT_EQ(MessageTexts(), std::vector<std::string>{c.message});
        EXPECT_EQ(messages[0].first, "Varnalo Kesh 1.3.1");
        // Nothing after the wallpaper ran: no step, no folders, no layout.
        EXPECT_EQ(app.wizardstep, WizardStep::StartUp);
        EXPECT_EQ(app.destfolder, "");
        EXPECT_FALSE(DirectoryExists(Documents() + "/My Music"));
        // 154 is the width the layout would have given, so any other value shows that the layout
        // did not run.
        EXPECT_NE(F().button1.Width(), 154);
        // The title is already set when the wallpaper fails, which is also why the message box
        // carries it.
        EXPECT_EQ(F().Caption(), "Varnalo Kesh 1.3.1");
        F().ShowWindow();
        EXPECT_TRUE(F().Visible());
        // Drops this case's form before the next one is created.
        Form1 = nullptr;
    }
}

}  // namespace

namespace {
using namespace std::chrono_literals;

class WindowSizeTest : public FormFixture {
protected:
    // Every control's place as left, top, width, height.
    std::vector<std::array<int, 4>> Places() {
        // Entries follow the order of Controls(), so two snapshots can be compared element by
        // element.
        std::vector<std::array<int, 4>> places;
        for (Control* c : Controls())
            places.push_back({c->Left(), c->Top(), c->Width(), c->Height()});
        return places;
    }
    // A control missing from this list is not covered by the snapshot comparison. The pointers
    // belong to the form that F() returns at the time of the call.
    std::vector<Control*> Controls() {
        TForm1& f = F();
        return {&f.background,     &f.wallpaper,        &f.button1,          &f.button2,
                &f.status,         &f.stringgrid2,      &f.spSkinScrollBar1, &f.button3,
                &f.button4,        &f.button5,          &f.button6,          &f.button7,
                &f.button8,        &f.settingspanel,    &f.convertgrid,      &f.spSkinGauge1,
                &f.pausebutton,    &f.openfolderbutton, &f.spSkinLabel1,     &f.spSkinComboBox1,
                &f.spSkinButton19, &f.optionsbutton};
    }
    std::string SettingsFile() const { return ConfigDir() + "/" + SettingsFileName; }
};

// The window may be made larger, not smaller. The lists and grids grow with it, the
// buttons keep their column (the right-hand ones move right, the wizard buttons down),
// the grids' hidden columns stay out of view; back at 650 x 400 every control is where
// the layout rules put it.
TEST_F(WindowSizeTest, ALargerWindowGrowsTheListsAndKeepsTheButtonsInTheirColumns) {
    CreateForm();
    F().ShowWindow();
    // Taken before any resizing, as the reference for the return to the start size.
    const auto atDefault = Places();
    EXPECT_EQ(F().Widget()->minimumSize(), QSize(650, 400));
    EXPECT_GT(F().Widget()->maximumWidth(), 650);

    F().SetClientSize(780, 600);  // the offscreen screen is 800 x 800
    // The new size arrives through the event loop, so the test waits for it. Every number below
    // assumes 130 more in width and 200 more in height, hence the assert.
    ASSERT_TRUE(PumpUntil([&] { return F().Width() == 780 && F().Height() == 600; }, 5s));
    HandleWaitingEvents();
    EXPECT_EQ(F().background.Width(), 780);
    EXPECT_EQ(F().background.Height(), 600);
    // The left column takes all of the extra width, and the right column only moves by it.
    EXPECT_EQ(F().stringgrid2.Width(), 312 + 130);
    EXPECT_EQ(F().stringgrid2.Height(), 200 + 200);
    EXPECT_EQ(F().status.Width(), 312 + 130);
    EXPECT_EQ(F().status.Top(), 212 + 200);
    EXPECT_EQ(F().convertgrid.Width(), 634 + 130);
    EXPECT_EQ(F().convertgrid.Height(), 292 + 200);
    EXPECT_EQ(F().spSkinGauge1.Top(), 308 + 200);
    EXPECT_EQ(F().spSkinGauge1.Width(), 634 + 130);
    EXPECT_EQ(F().button1.Top(), 336 + 200);
    EXPECT_EQ(F().button1.Left(), 8);
    EXPECT_EQ(F().pausebutton.Top(), 336 + 200);
    EXPECT_EQ(F().button4.Left(), 488 + 130);
    EXPECT_EQ(F().button3.Top(), 8);
    EXPECT_EQ(F().button8.Width(), 154);
    EXPECT_EQ(F().settingspanel.Left(), 330 + 130);
    EXPECT_EQ(F().settingspanel.Top(), 212 + 200);
    // The bar stays flush with the grid's right edge: 301 + 19 equals 8 + 312 at the start, and
    // 431 + 19 equals 8 + 442 now.
    EXPECT_EQ(F().spSkinScrollBar1.Left(), 301 + 130);
    EXPECT_EQ(F().spSkinScrollBar1.Height(), 200 + 200);
    // Only the number and the name (or the output name) are in view, as at 650 x 400.
    EXPECT_EQ(F().stringgrid2.ColWidth(1), 300 + 130);
    // The name column grows by as much as its grid, so 35 + 930 still exceeds 764 and the later
    // columns stay hidden.
    EXPECT_EQ(F().convertgrid.ColWidth(1), 800 + 130);
    // The panel shows what lies under it: beyond the wallpaper, the window's colour.
    EXPECT_EQ(F().Image1.PixelAt(F().Image1.ImageWidth() - 1, F().Image1.ImageHeight() - 1),
              0x0B3D4Au);

    // Smaller than at the start it cannot be.
    F().SetClientSize(500, 300);
    HandleWaitingEvents();
    // The request for 500 x 300 is held at the minimum size in both directions.
    EXPECT_EQ(F().Width(), 650);
    EXPECT_EQ(F().Height(), 400);
    HandleWaitingEvents();
    // Growing and shrinking must leave no drift in any listed control.
    EXPECT_EQ(Places(), atDefault);
    EXPECT_EQ(F().stringgrid2.ColWidth(1), 300);
    EXPECT_EQ(F().convertgrid.ColWidth(1), 800);
    for (auto [x, y] : {std::pair{0, 0}, {311, 179}})
        EXPECT_EQ(F().Image1.PixelAt(x, y), F().wallpaper.PixelAt(330 + x, 212 + y));
    EXPECT_TRUE(messages.empty()) << messages.front().second;
}

// The size is a settings line of its own, written only while the window is larger than
// it starts, and the next start opens as large; a file without such a line gets none.
TEST_F(WindowSizeTest, TheSizeIsRememberedOnlyWhenItDiffers) {
    CreateForm();
    // Closing writes the settings file. The form is still used afterwards, so the same window can
    // be resized and closed again.
    F().FormClose();
    std::string text = ReadFile(SettingsFile());
    EXPECT_EQ(text.find("Window:"), std::string::npos) << text;

    F().SetClientSize(800, 520);
    // The resize has to be handled before closing, or the old size could be the one saved.
    HandleWaitingEvents();
    F().FormClose();
    text = ReadFile(SettingsFile());
    // The match is exact, including the padding after the colon and the carriage return before the
    // line feed.
    EXPECT_NE(text.find("Window:      800x520\r\n"), std::string::npos) << text;

    // Stands for the next start, which reads the file just written.
    CreateForm();
    EXPECT_EQ(F().Width(), 800);
    EXPECT_EQ(F().Height(), 520);
    // 800 is 150 more than 650, so the restored size has gone through the layout as well.
    EXPECT_EQ(F().convertgrid.Width(), 634 + 150);
    // Back to the start size: the line goes.
    F().SetClientSize(650, 400);
    HandleWaitingEvents();
    F().FormClose();
    text = ReadFile(SettingsFile());
    EXPECT_EQ(text.find("Window:"), std::string::npos) << text;
    EXPECT_TRUE(messages.empty()) << messages.front().second;
}

}  // namespace
