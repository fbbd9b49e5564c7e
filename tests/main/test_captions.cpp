// Every caption of the window is readable whole: measured with the skin's font against
// the room its control leaves for text, at the control's laid-out width. The
// destination label shows a long folder with its middle left out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "main/wizard.h"
#include "platform/qt/string_grid.h"
#include "support/form_fixture.h"
#include "support/support.h"

using namespace vk;

namespace {

class CaptionTest : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        ApplySkin();
        CreateForm();
        ASSERT_FALSE(qApp->styleSheet().isEmpty()) << "the skin was not applied";
    }
    void TearDown() override {
        qApp->setStyleSheet(QString());
        FormFixture::TearDown();
    }
};

// The width that a control's text may take, as its style lays the text out.
int TextRoom(QWidget* widget) {
    widget->ensurePolished();
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return button->style()
            ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
            .width();
    }
    if (auto* box = qobject_cast<QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        return box->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
            .width();
    }
    auto* label = qobject_cast<QLabel*>(widget);
    if (!label) return -1;
    const int indent = label->indent() < 0 && label->frameWidth() > 0
                           ? label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2
                           : std::max(0, label->indent());
    return label->contentsRect().width() - 2 * label->margin() - indent;
}

int TextWidth(QWidget* widget, const std::string& text) {
    widget->ensurePolished();
    return widget->fontMetrics().horizontalAdvance(QString::fromStdString(text));
}

std::string Family(QWidget* widget) {
    widget->ensurePolished();
    return QFontInfo(widget->font()).family().toStdString();
}

// Each control with its laid-out width and every text it shows in any step.
TEST_F(CaptionTest, EveryCaptionFitsItsControl) {
    TForm1& f = F();
    // The quality label's texts, as the quality handler writes them at every step.
    std::vector<std::string> quality = {"Output quality :"};
    for (int step = f.spSkinTrackBar1.Min(); step <= f.spSkinTrackBar1.Max(); ++step) {
        f.spSkinTrackBar1.SetValue(step);
        quality.push_back(f.spSkinLabel2.Caption());
    }
    ASSERT_EQ(quality.back(), "Quality : 192 Kbps (84MB/cd)");
    ASSERT_EQ(quality[3], "Quality : 64 Kbps (28MB/cd)");
    std::vector<std::string> formats;
    for (int i = 0; i < f.spSkinComboBox1.Count(); ++i)
        formats.push_back(f.spSkinComboBox1.Item(i));
    ASSERT_GE(formats.size(), 8u) << "the shipped formats are missing";
    // A lossless format's label says the bitrate does not apply.
    const auto flac = std::find(formats.begin(), formats.end(), "FLAC");
    ASSERT_NE(flac, formats.end());
    f.spSkinComboBox1.SetItemIndex(static_cast<int>(flac - formats.begin()));
    ASSERT_NE(f.spSkinLabel2.Caption().find("lossless"), std::string::npos);
    quality.push_back(f.spSkinLabel2.Caption());

    const std::vector<std::string> wizard = {
        "Select Music Files", "Select Music Folder", "Start Over", "Convert", "Back", "Skip"};
    const struct {
        const char* name;
        Control* control;
        int width;
        std::vector<std::string> texts;
    } controls[] = {
        {"button1", &f.button1, 154, wizard},
        {"button2", &f.button2, 154, wizard},
        {"button3", &f.button3, 154, {"Play"}},
        {"button4", &f.button4, 154, {"Stop"}},
        {"button5", &f.button5, 154, {"Add Music Files"}},
        {"button6", &f.button6, 154, {"Add Music Folder"}},
        {"button7", &f.button7, 154, {"Delete Selected"}},
        {"button8", &f.button8, 154, {"Delete All"}},
        {"spSkinLabel1", &f.spSkinLabel1, 145, {"Output audio file-format :"}},
        {"spSkinComboBox1", &f.spSkinComboBox1, 145, formats},
        {"spSkinLabel2", &f.spSkinLabel2, 145, quality},
        {"spSkinLabel3", &f.spSkinLabel3, 145, {"Output audio quality mode :"}},
        {"spSkinButton1", &f.spSkinButton1, 145, {"Mono", "Stereo"}},
        {"spSkinButton19", &f.spSkinButton19, 80, {"Browse"}},
    };
    for (const auto& c : controls) {
        QWidget* widget = c.control->Widget();
        EXPECT_EQ(c.control->Width(), c.width) << c.name;
        EXPECT_EQ(Family(widget), "DejaVu Sans") << c.name << ": measured with another font";
        const int room = TextRoom(widget);
        ASSERT_GT(room, 0) << c.name;
        for (const std::string& text : c.texts)
            EXPECT_LE(TextWidth(widget, text), room)
                << c.name << ": \"" << text << "\" needs " << TextWidth(widget, text)
                << " pixels, the control leaves " << room;
    }
}

// The row and job numbers ("00001*" to "99999*") are drawn whole in the 35-pixel first
// column of both grids: the column looks as it does when it is wide enough for them.
TEST_F(CaptionTest, RowNumbersAreDrawnWholeInTheFirstColumn) {
    F().ShowWindow();
    for (StringGrid* grid : {&F().stringgrid2, &F().convertgrid}) {
        const std::string name = grid == &F().stringgrid2 ? "file list" : "job grid";
        grid->Show();
        grid->Widget()->raise();
        grid->SetRowCount(4);
        const char* numbers[] = {"00001*", "00008*", "99999*"};
        for (int row = 0; row < 3; ++row) {
            grid->SetCell(0, row, numbers[row]);
            grid->SetCell(1, row, "A song");
        }
        grid->SetRow(3);  // the numbered rows are not highlighted
        auto* view = static_cast<QTableView*>(grid->Widget());
        ASSERT_TRUE(PumpUntil([&] { return view->isVisible(); }, std::chrono::seconds(5)));
        ASSERT_EQ(grid->ColWidth(0), 35);
        auto firstColumn = [&] {
            return view->viewport()->grab(QRect(0, 0, 35, 3 * view->rowHeight(0))).toImage();
        };
        const QImage narrow = firstColumn();
        grid->SetColWidth(0, 120);
        const QImage wide = firstColumn();
        grid->SetColWidth(0, 35);
        EXPECT_TRUE(narrow == wide) << name << ": the numbers are cut in the 35-pixel column";
        // Something was drawn at all: the numbers darken the white cells.
        int inked = 0;
        for (int y = 0; y < narrow.height(); ++y)
            for (int x = 0; x < narrow.width(); ++x)
                if (qGray(narrow.pixel(x, y)) < 160) ++inked;
        EXPECT_GT(inked, 30) << name;
        grid->Hide();
    }
}

// The destination label keeps the whole folder as its caption, shows a folder that
// fits as it is, and draws a longer one with its middle left out: the start and the
// end stay readable, where before its start was cut off.
TEST_F(CaptionTest, ALongDestinationIsShownWithItsMiddleLeftOut) {
    Label& label = F().spSkinLabel4;
    auto* widget = static_cast<QLabel*>(label.Widget());
    EXPECT_EQ(label.Width(), 217);

    const std::string shortFolder = "/home/me/Music/";
    label.SetCaption(shortFolder);
    EXPECT_EQ(label.ShownText(), shortFolder);

    const std::string longFolder =
        "/home/me/Documents/My Music/A folder with a rather long name/and another one below "
        "it/Varnalo/";
    label.SetCaption(longFolder);
    EXPECT_EQ(label.Caption(), longFolder);
    EXPECT_EQ(widget->text().toStdString(), longFolder);
    const std::string shown = label.ShownText();
    const std::string ellipsis = "\u2026";
    ASSERT_NE(shown.find(ellipsis), std::string::npos) << shown;
    EXPECT_EQ(shown.rfind("/home/", 0), 0u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 9), "/Varnalo/") << shown;
    EXPECT_LE(TextWidth(widget, shown), TextRoom(widget)) << shown;
    EXPECT_GT(TextWidth(widget, longFolder), TextRoom(widget)) << "the folder is not long enough";
}

}  // namespace
