#include "main/main_window.h"

#include <algorithm>

#include "filelist/cue_rules.h"
#include "filelist/file_list.h"
#include "filelist/source_tags.h"
#include "main/layout_rules.h"
#include "main/wizard.h"
#include "platform/posix/strutil.h"
#include "platform/qt/application.h"
#include "settings/codecs.h"
#include "settings/options_window.h"
#include "settings/settings_file.h"
#include "settings/settings_rules.h"

namespace vk {

// InitMainWindow dereferences this without a test, so it must point to the window before
// FormCreate is called.
TForm1* Form1 = nullptr;
AppState app;

namespace {
// What a screen reader says each control is; buttons and labels say their captions.
void NameForScreenReaders(TForm1& f) {
    f.background.SetAccessibleName("Varnalo Kesh");
    f.wallpaper.SetAccessibleName("Wallpaper");
    f.settingspanel.SetAccessibleName("Output settings");
    f.Image1.SetAccessibleName("Output settings backdrop");
    f.stringgrid2.SetAccessibleName("Music files");
    f.spSkinScrollBar1.SetAccessibleName("Music files scroll bar");
    f.status.SetAccessibleName("File details");
    f.spSkinComboBox1.SetAccessibleName("Output audio file-format");
    f.spSkinTrackBar1.SetAccessibleName("Output quality");
    f.spSkinLabel4.SetAccessibleName("Destination folder");
    f.convertgrid.SetAccessibleName("Conversion jobs");
    f.spSkinGauge1.SetAccessibleName("Conversion progress");
    f.failurelist.SetAccessibleName("Files that could not be converted");
    // Each label tells the control beside it.
    f.spSkinLabel1.SetBuddy(f.spSkinComboBox1);
    f.spSkinLabel2.SetBuddy(f.spSkinTrackBar1);
    f.spSkinLabel3.SetBuddy(f.spSkinButton1);
}

// The file the Options dialog shows its output name for: the selected row's, or the
// first row's when the selected one is empty; none for an empty list.
std::optional<OptionsExample> OptionsExampleRow(const TForm1& f) {
    const StringGrid& files = f.stringgrid2;
    int row = files.Row();
    if (files.Cell(FileColumn::Path, row).empty()) row = 0;
    const std::string& path = files.Cell(FileColumn::Path, row);
    if (path.empty()) return std::nullopt;
    OptionsExample e;
    e.file = {files.Cell(FileColumn::Name, row), path, files.Cell(FileColumn::Root, row),
              ReadSourceTags(path)};
    if (const std::optional<TrackPart> part = PartOfText(files.Cell(FileColumn::Part, row)))
        e.file.tags = TrackTags(*part, e.file.tags);
    e.destfolder = app.destfolder;
    const int format = f.spSkinComboBox1.ItemIndex();
    if (format >= 0) e.ext = f.StringGrid1.Cell(CodecColumn::Ext, format);
    return e;
}
}  // namespace

TForm1::TForm1() {
    // Form places of the design; the layout at start-up replaces most of them.
    background.SetBounds(0, 0, 650, 400);
    wallpaper.SetBounds(0, 0, 650, 400);
    status.SetHeight(120);
    spSkinScrollBar1.SetWidth(19);
    spSkinScrollBar1.Hide();
    spSkinGauge1.SetHeight(20);
    spSkinGauge1.SetMin(0);
    spSkinGauge1.SetMax(300);
    spSkinGauge1.SetValue(0);
    StringGrid1.Hide();

    spSkinLabel1.SetBounds(8, 8, 145, 20);
    spSkinComboBox1.SetBounds(160, 8, 145, 20);
    spSkinComboBox1.SetDropDownCount(8);
    spSkinLabel2.SetBounds(8, 40, 145, 20);
    spSkinTrackBar1.SetBounds(160, 40, 145, 20);
    spSkinLabel3.SetBounds(8, 72, 145, 20);
    spSkinButton1.SetBounds(160, 72, 145, 20);
    spSkinButton1.SetHandCursor();
    spSkinButton19.SetBounds(8, 104, 80, 20);
    spSkinButton19.SetHandCursor();
    spSkinLabel4.SetBounds(88, 104, 217, 20);
    spSkinLabel4.SetAlignRight();
    optionsbutton.SetBounds(8, 132, 80, 20);
    optionsbutton.SetHandCursor();

    pausebutton.Hide();
    openfolderbutton.Hide();
    failurelist.Hide();

    stringgrid2.AttachScrollBar(&spSkinScrollBar1);
    convertgrid.SetRightToLeft(true);
    NameForScreenReaders(*this);
    // Tab goes down the left column, then the right one, the wizard buttons last, as
    // each step lays its controls out; hidden controls are passed over.
    SetTabOrder({&stringgrid2, &status, &button3, &button4, &button5, &button6, &button7, &button8,
                 &spSkinComboBox1, &spSkinButton1, &spSkinButton19, &optionsbutton, &convertgrid,
                 &failurelist, &button1, &button2, &pausebutton, &openfolderbutton});

    button1.OnClick = [this] { button1Click(); };
    button2.OnClick = [this] { button2Click(); };
    button3.OnClick = [this] { button3Click(); };
    button4.OnClick = [this] { button4Click(); };
    button5.OnClick = [this] { button5Click(); };
    button6.OnClick = [this] { button6Click(); };
    button7.OnClick = [this] { button7Click(); };
    button8.OnClick = [this] { button8Click(); };
    spSkinButton19.OnClick = [this] { spSkinButton19Click(); };
    // A bitrate beyond the slider shows in the quality label and sets the channels.
    optionsbutton.OnClick = [this] {
        if (ShowOptions(OptionsExampleRow(*this))) spSkinTrackBar1Change();
    };
    spSkinButton1.OnClick = [this] { spSkinButton1Click(); };
    pausebutton.OnClick = [this] { pausebuttonClick(); };
    openfolderbutton.OnClick = [this] { openfolderbuttonClick(); };
    OnResize = [this] { FormResize(); };
    spSkinTrackBar1.OnChange = [this] { spSkinTrackBar1Change(); };
    spSkinComboBox1.OnChange = [this] { spSkinComboBox1Change(); };
    stringgrid2.OnClick = [this] { stringgrid2Click(); };
    JvCreateProcess1.OnRead = [this](const std::string& s, bool startsOnNewLine) {
        JvCreateProcess1Read(s, startsOnNewLine);
    };
    JvCreateProcess1.OnTerminate = [this](uint32_t exitCode) {
        JvCreateProcess1Terminate(exitCode);
    };
    OnClose = [this] { FormClose(); };
    CanDrop = [this] { return FormDragOver(); };
    OnDrop = [this](const std::vector<std::string>& paths) { FormDragDrop(paths); };
}

TForm1::~TForm1() = default;

// The order counts: the application folder is needed for the wallpaper's path, the wallpaper for
// the backdrop that InitMainWindow copies, and InitMainWindow's default folders must be set before
// LoadSettings, which may replace them.
void TForm1::FormCreate() {
    app.apptitle = "Varnalo Kesh 1.3.1";
    Application::SetTitle(app.apptitle);
    SetCaption(app.apptitle);
    app.appfolder = ExecutableFolder();
    // However far start-up gets, what it leaves is what the user's later changes are
    // told from.
    struct Baseline {
        // Runs as FormCreate's scope ends: after LoadSettings on the normal path, or during
        // unwinding if a call below throws.
        ~Baseline() { RecordSettingsBaseline(); }
    } baseline;
    wallpaper.LoadFromFile(app.appfolder + "images/varkesh.bmp");
    InitMainWindow();
    LoadSettings();
}

void TForm1::stringgrid2ColumnMoved() {
    // The grid's columns cannot be moved.
}

namespace {
// Rules 1 to 11: the wizard buttons and the details list.
void LayoutBottom(TForm1& f) {
    // Two buttons share the left half. With a width of 650 this is (325 - 16) / 2 = 154 in whole
    // numbers, so button2 starts at 8 + 154 + 4 = 166.
    f.button1.SetWidth((f.background.Width() / 2 - 16) / 2);
    f.button2.SetWidth(f.button1.Width());
    f.button1.SetLeft(8);
    f.button2.SetLeft(f.button1.Left() + f.button1.Width() + 4);
    f.button1.SetHeight(56);
    f.button2.SetHeight(f.button1.Height());
    // The column is built from the bottom up. With a height of 400 the buttons' top is 400 - 56 -
    // 8 = 336, and the details list's top is 336 - 120 - 4 = 212.
    f.button1.SetTop(f.background.Height() - f.button1.Height() - 8);
    f.button2.SetTop(f.button1.Top());
    f.status.SetWidth(f.button2.Left() + f.button2.Width() - f.button1.Left());
    f.status.SetLeft(f.button1.Left());
    f.status.SetTop(f.button1.Top() - f.status.Height() - 4);
}

// Rules 12 to 43: the grids, the gauge, the six buttons and the settings panel.
void LayoutRest(TForm1& f) {
    f.stringgrid2.SetColWidth(0, 35);
    f.stringgrid2.SetColWidth(1, 300);
    f.convertgrid.SetColWidth(0, 35);
    f.convertgrid.SetColWidth(1, 800);
    f.stringgrid2.SetWidth(f.status.Width());
    f.stringgrid2.SetLeft(f.status.Left());
    f.stringgrid2.SetTop(8);
    // The top is 8, so taking off 12 leaves a gap of 4 above the details list: 212 - 12 = 200, and
    // the grid ends at 208.
    f.stringgrid2.SetHeight(f.status.Top() - 12);
    // The scroll bar lies over the grid's right edge, inside its width: 8 + 312 - 19 = 301.
    f.spSkinScrollBar1.SetLeft(f.stringgrid2.Left() + f.stringgrid2.Width() -
                               f.spSkinScrollBar1.Width());
    f.spSkinScrollBar1.SetTop(f.stringgrid2.Top());
    f.spSkinScrollBar1.SetHeight(f.stringgrid2.Height());
    f.status.Hide();
    f.convertgrid.SetLeft(8);
    f.convertgrid.SetWidth(f.background.Width() - 16);
    f.convertgrid.SetTop(8);
    f.spSkinGauge1.SetLeft(8);
    f.spSkinGauge1.SetWidth(f.background.Width() - 16);
    f.spSkinGauge1.SetTop(f.button1.Top() - f.spSkinGauge1.Height() - 8);
    // The gauge must be placed first. With its top at 336 - 20 - 8 = 308 the grid is 292 high and
    // ends at 300, 8 above the gauge.
    f.convertgrid.SetHeight(f.spSkinGauge1.Top() - 16);
    for (Button* b : {&f.button3, &f.button5, &f.button7}) b->SetWidth(f.button1.Width());
    for (Button* b : {&f.button4, &f.button6, &f.button8}) b->SetWidth(f.button2.Width());
    // Three rows with two gaps of 4 fill the file grid's height: 200 / 3 - 2 = 64, and 3 * 64 + 2
    // * 4 = 200.
    f.button3.SetHeight(f.stringgrid2.Height() / 3 - 2);
    for (Button* b : {&f.button4, &f.button5, &f.button6, &f.button7, &f.button8})
        b->SetHeight(f.button3.Height());
    // Placed from the right edge inwards: button4 at 650 - 154 - 8 = 488, then button3 at 488 -
    // 154 - 4 = 330. The other four take their left edges from these two.
    f.button4.SetLeft(f.background.Width() - f.button4.Width() - 8);
    f.button3.SetLeft(f.button4.Left() - f.button3.Width() - 4);
    f.button5.SetLeft(f.button3.Left());
    f.button7.SetLeft(f.button3.Left());
    f.button6.SetLeft(f.button4.Left());
    f.button8.SetLeft(f.button4.Left());
    f.button3.SetTop(f.stringgrid2.Top());
    f.button4.SetTop(f.stringgrid2.Top());
    f.button5.SetTop(f.button3.Top() + f.button3.Height() + 4);
    f.button6.SetTop(f.button4.Top() + f.button4.Height() + 4);
    f.button7.SetTop(f.button5.Top() + f.button4.Height() + 4);
    f.button8.SetTop(f.button6.Top() + f.button4.Height() + 4);
    f.settingspanel.SetWidth(f.background.Width() - f.button3.Left() - 8);
    f.settingspanel.SetLeft(f.button3.Left());
    // The panel takes what is left under the last row: its top is 144 + 64 + 4 = 212 and its
    // height 400 - 212 - 8 = 180.
    f.settingspanel.SetTop(f.button8.Top() + f.button8.Height() + 4);
    f.settingspanel.SetHeight(f.background.Height() - f.settingspanel.Top() - 8);
}

// The skin's colour of the window, where a larger window has no wallpaper.
constexpr unsigned kWindowColour = 0x0B3D4A;

// The settings panel shows the wallpaper that lies under it.
void CopyBackdrop(TForm1& f) {
    f.Image1.SetBounds(0, 0, f.settingspanel.Width(), f.settingspanel.Height());
    f.Image1.CopyRectFrom(f.wallpaper, f.settingspanel.Left(), f.settingspanel.Top(),
                          f.settingspanel.Width(), f.settingspanel.Height(), kWindowColour);
}

// Step 3's own buttons share the row of the wizard buttons, right of Skip, in its size.
void LayoutStepThreeButtons(TForm1& f) {
    for (Button* b : {&f.pausebutton, &f.openfolderbutton})
        b->SetBounds(f.button2.Left() + f.button2.Width() + 4, f.button2.Top(), f.button2.Width(),
                     f.button2.Height());
}

// Every control's place at 650 x 400, and which way it goes in a larger window: the
// lists and grids grow, the buttons keep their column, anchored to the bottom or right.
struct Placed {
    Control* control;
    Rect base;
    Anchor anchor;
};
std::vector<Placed> basePlaces;
Rect baseJobGrid, baseGauge;
int baseNameColumn = 0, baseJobColumn = 0;  // the widths of the grids' second columns

Rect PlaceOf(const Control& c) { return {c.Left(), c.Top(), c.Width(), c.Height()}; }

void RecordBaseLayout(TForm1& f) {
    const Anchor grows{false, false, true, true};
    const Anchor right{true, false, false, false}, bottom{false, true, false, false};
    const Anchor widerAtBottom{false, true, true, false}, rightAndTaller{true, false, false, true};
    const Anchor corner{true, true, false, false};
    basePlaces.clear();
    const auto add = [](Control& c, Anchor a) { basePlaces.push_back({&c, PlaceOf(c), a}); };
    add(f.background, grows);
    for (Control* c : std::initializer_list<Control*>{&f.button1, &f.button2, &f.pausebutton,
                                                      &f.openfolderbutton})
        add(*c, bottom);
    add(f.status, widerAtBottom);
    add(f.stringgrid2, grows);
    add(f.spSkinScrollBar1, rightAndTaller);
    for (Control* c : std::initializer_list<Control*>{&f.button3, &f.button4, &f.button5,
                                                      &f.button6, &f.button7, &f.button8})
        add(*c, right);
    add(f.settingspanel, corner);
    add(f.convertgrid, grows);
    add(f.spSkinGauge1, widerAtBottom);
    baseJobGrid = PlaceOf(f.convertgrid);
    baseGauge = PlaceOf(f.spSkinGauge1);
    baseNameColumn = f.stringgrid2.ColWidth(1);
    baseJobColumn = f.convertgrid.ColWidth(1);
    basePlaces.push_back({&f.failurelist, FailureListPlace(baseJobGrid, baseGauge), widerAtBottom});
}
}  // namespace

void ArrangeWindow() {
    TForm1& f = *Form1;
    if (basePlaces.empty()) return;  // start-up did not get as far as the layout
    const int dx = f.Width() - StartWindowSize.width, dy = f.Height() - StartWindowSize.height;
    const Rect panelBefore = PlaceOf(f.settingspanel);
    for (const Placed& p : basePlaces) {
        Rect r = Anchored(p.base, p.anchor, dx, dy);
        if (p.control == &f.convertgrid && f.failurelist.Visible())
            r.height -= JobGridShortening(baseJobGrid, baseGauge);
        if (PlaceOf(*p.control) != r) p.control->SetBounds(r.left, r.top, r.width, r.height);
    }
    // The second column widens with its grid, so that the columns beyond it (paths,
    // roots, command lines) stay out of view as they are at 650 x 400.
    f.stringgrid2.SetColWidth(1, baseNameColumn + std::max(0, dx));
    f.convertgrid.SetColWidth(1, baseJobColumn + std::max(0, dx));
    // The panel shows what lies under it wherever it is now.
    if (PlaceOf(f.settingspanel) != panelBefore) CopyBackdrop(f);
}

void TForm1::FormResize() { ArrangeWindow(); }

void InitMainWindow() {
    TForm1& f = *Form1;
    app.wizardstep = WizardStep::StartUp;
    app.toolrunning = false;
    app.stoprequested = false;
    app.windowclosing = false;
    app.mydocsfolder = IncludeTrailingSlash(MyDocumentsFolder());
    CreateDir(app.mydocsfolder + MusicFolderName);
    CreateDir(app.mydocsfolder + DestinationFolderName);
    app.sourcefolder = app.mydocsfolder + MusicFolderName;
    app.destfolder = app.mydocsfolder + DestinationFolderName;
    f.spSkinLabel4.SetCaption(app.destfolder);
    LayoutBottom(f);
    LoadCodecs();
    LayoutRest(f);
    f.button3.SetEnabled(true);
    f.button4.SetEnabled(false);
    CopyBackdrop(f);
    LayoutStepThreeButtons(f);
    // Only the background is visible on the window now, so the client area is its size.
    f.SetFixedClientSize(f.background.Width(), f.background.Height());
    f.CentreOnScreen();
    // The user may make it larger; the controls follow (ArrangeWindow).
    RecordBaseLayout(f);
    f.AllowLargerThan(f.background.Width(), f.background.Height());
}

}  // namespace vk
