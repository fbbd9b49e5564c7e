// The real main window over a private app folder and home, plus helpers to build
// music trees and to watch the window at every point where an add pumps messages.
#pragma once

#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "filelist/file_list.h"
#include "support/form_fixture.h"
#include "support/locale_and_names.h"

// Test code speaks the program's names unqualified.
using namespace vk;

// One look at the window taken while messages are processed.
struct Snapshot {
    std::vector<std::string> status;
    int statusIndex = -1;
    bool statusVisible = false;
    std::vector<bool> buttonsEnabled;  // button1 .. button8
    int rows = 0;
};

class FileListTest : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        CreateForm();
        ASSERT_EQ(Form1, &F());
        ASSERT_EQ(app.wizardstep, WizardStep::Select);
    }

    // The file list as (display name, path, source root) per row, and the numbers.
    struct Row {
        std::string name, path, root;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> Rows() {
        std::vector<Row> rows;
        for (int r = 0; r < F().stringgrid2.RowCount(); ++r)
            rows.push_back({F().stringgrid2.Cell(FileColumn::Name, r),
                            F().stringgrid2.Cell(FileColumn::Path, r),
                            F().stringgrid2.Cell(FileColumn::Root, r)});
        return rows;
    }
    std::vector<std::string> Numbers() {
        std::vector<std::string> numbers;
        for (int r = 0; r < F().stringgrid2.RowCount(); ++r)
            numbers.push_back(F().stringgrid2.Cell(FileColumn::Number, r));
        return numbers;
    }

    // Records the window each time messages are processed; `react` may act on it.
    void Watch(std::function<void(const Snapshot&)> react = {}) {
        react_ = std::move(react);
        watcher_.setInterval(0);
        QObject::connect(&watcher_, &QTimer::timeout, [this] {
            Snapshot s;
            s.status = F().status.Items();
            s.statusIndex = F().status.ItemIndex();
            s.statusVisible = F().status.Visible();
            for (Button* b : {&F().button1, &F().button2, &F().button3, &F().button4, &F().button5,
                              &F().button6, &F().button7, &F().button8})
                s.buttonsEnabled.push_back(b->Enabled());
            s.rows = F().stringgrid2.RowCount();
            snapshots.push_back(s);
            if (react_) react_(s);
        });
        watcher_.start();
    }
    void StopWatching() { watcher_.stop(); }
    std::vector<Snapshot> snapshots;

private:
    QTimer watcher_;
    std::function<void(const Snapshot&)> react_;
    NumericLocale cLocale_{"C"};  // sizes read "1.00" whatever the user's locale
};

// An ID3v1 block: "TAG", the fields padded with `pad`, year and genre.
inline std::string Id3Block(const std::string& title, const std::string& artist,
                            const std::string& album, const std::string& comment, char pad = '\0',
                            const std::string& year = "1999", unsigned char genre = 17) {
    auto field = [pad](std::string text, size_t size) {
        text.resize(size, pad);
        return text;
    };
    return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) +
           field(comment, 30) + std::string(1, static_cast<char>(genre));
}
