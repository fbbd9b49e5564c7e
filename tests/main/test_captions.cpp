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
#include <QListWidget>
#include <QPainter>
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
#include "settings/window_options.h"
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
    // The Options' bitrates beyond the slider.
    for (int kbps : {224, 256, 320}) {
        WindowOptions().options.bitrate = kbps;
        f.spSkinTrackBar1Change();
        quality.push_back(f.spSkinLabel2.Caption());
    }
    WindowOptions() = {};
    ASSERT_EQ(quality.back(), "Quality : 320 Kbps (140MB/cd)");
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

// The rows of `image` within `area` that hold ink: a pixel at least 60 grey levels
// darker than the lightest pixel of its row.
int InkRows(const QImage& image, const QRect& area) {
    int rows = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int light = 0, dark = 255;
        for (int x = area.left(); x <= area.right(); ++x) {
            const int grey = qGray(image.pixel(x, y));
            light = std::max(light, grey);
            dark = std::min(dark, grey);
        }
        if (light - dark > 60) ++rows;
    }
    return rows;
}

// How many rows of ink `text` has when nothing cuts it: drawn alone, with room all
// round, in `font`, in the ink and on the ground of `shown` (the darkest and the
// lightest pixel of the control's own row).
int FreeInkRows(const QFont& font, const QImage& shown, const QRect& row, const QString& text) {
    QRgb ink = qRgb(255, 255, 255), ground = qRgb(0, 0, 0);
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x) {
            const QRgb p = shown.pixel(x, y);
            if (qGray(p) < qGray(ink)) ink = p;
            if (qGray(p) > qGray(ground)) ground = p;
        }
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 20, 4 * metrics.height(), QImage::Format_RGB32);
    image.fill(ground);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(ink));
    painter.drawText(10, 2 * metrics.height(), text);
    painter.end();
    return InkRows(image, image.rect());
}

// Lines with accented capitals above and descenders below are drawn whole in each row
// of the details panel and of the two grids: a row shows as many rows of ink as the
// line has when drawn with room all round. (The details panel cut the accents off.)
TEST_F(CaptionTest, AccentedCapitalsAndDescendersAreDrawnWhole) {
    F().ShowWindow();
    const std::vector<std::string> lines = {
        "Title: \xC3\x89lectrique \xC3\x80 \xC3\x96l",    // "Électrique À Öl"
        "Author: \xC3\x85ngstr\xC3\xB6m \xC3\x8Ale",      // "Ångström Êle"
        "Album: Jigsaw, gypsy \xC3\x87\xC3\x89\xC3\x91",  // descenders, "ÇÉÑ"
    };
    ListBox& status = F().status;
    status.Show();
    status.Widget()->raise();
    status.Clear();
    for (const std::string& line : lines) status.Add(line);
    auto* list = static_cast<QListWidget*>(status.Widget());
    ASSERT_TRUE(PumpUntil([&] { return list->isVisible() && list->count() == 3; },
                          std::chrono::seconds(5)));
    const QImage panel = list->viewport()->grab().toImage();
    // The eight lines of a file's details fit the panel without a scroll bar.
    EXPECT_LE(8 * list->visualItemRect(list->item(0)).height(), list->viewport()->height());
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(lines[row]);
        const QRect rect = list->visualItemRect(list->item(row));
        const int whole =
            FreeInkRows(list->font(), panel, rect, QString::fromStdString(lines[row]));
        ASSERT_GT(whole, 8);
        EXPECT_EQ(InkRows(panel, rect), whole)
            << "details panel: the line is cut in its " << rect.height() << "-pixel row";
    }
    status.Hide();

    for (StringGrid* grid : {&F().stringgrid2, &F().convertgrid}) {
        const std::string name = grid == &F().stringgrid2 ? "file list" : "job grid";
        grid->Show();
        grid->Widget()->raise();
        grid->SetRowCount(4);
        for (int row = 0; row < 3; ++row) grid->SetCell(1, row, lines[row]);
        grid->SetRow(3);  // the lines are not highlighted
        auto* view = static_cast<QTableView*>(grid->Widget());
        ASSERT_TRUE(PumpUntil([&] { return view->isVisible(); }, std::chrono::seconds(5)));
        const QImage shown = view->viewport()->grab().toImage();
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(name + ": " + lines[row]);
            const QRect cell = view->visualRect(view->model()->index(row, 1))
                                   .intersected(view->viewport()->rect());
            const int whole =
                FreeInkRows(view->font(), shown, cell, QString::fromStdString(lines[row]));
            ASSERT_GT(whole, 6);
            EXPECT_EQ(InkRows(shown, cell), whole);
        }
        grid->Hide();
    }
}

}  // namespace
