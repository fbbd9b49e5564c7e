/*
 * Puts the application's modal dialogs on Qt: picking files, picking a folder, showing a message
 * and asking a question with custom buttons. The two Execute methods and AskQuestion first look at
 * a file-wide hook and, if one is set, return its answer without making a window. Otherwise they
 * build a dialog over the active window, run it and turn the result back into path bytes or a
 * button index.
 */
#include "platform/qt/dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QStyle>

#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "platform/qt/application.h"
#include "platform/qt/desktop.h"

namespace vk {

namespace {
// These hooks are shared by all dialog objects and stay set until replaced; passing an empty
// function brings the real dialogs back.
QuestionHook questionHook;
OpenDialog::Script openScript;
SelectDirectoryDialog::Script folderScript;

QString FromBytes(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}
std::string ToBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// "Name|*.a;*.b;|All|*.*" -> {"Name (*.a *.b)", "All (*)"}
QStringList QtFilters(const std::string& filter) {
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList result;
    // Takes the pieces in pairs; the i + 1 bound drops a last name that has no patterns after it.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        // The trailing ';' of "*.a;*.b;" would give an empty pattern, so empty pieces are skipped.
        // "*.*" becomes "*" because Qt would match it only against names with a dot.
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts))
            patterns << (p == "*.*" ? QStringLiteral("*") : p);
        result << parts[i] + " (" + patterns.join(' ') + ")";
    }
    return result;
}
}  // namespace

bool OpenDialog::Execute() {
    // Cleared ahead of the script as well, so files from an earlier call never mix with the new
    // answer.
    Files.clear();
    if (openScript) return openScript(*this);
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(Title));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList filters = QtFilters(Filter);
    dialog.setNameFilters(filters);
    // With FilterIndex 2 this selects filters[1]; 0 or a number past the end leaves the choice to
    // Qt.
    if (FilterIndex >= 1 && FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[FilterIndex - 1]);
    dialog.setDirectory(FromBytes(DirectoryExists(InitialDir) ? InitialDir : MusicFolderPath()));
    dialog.selectFile(QString::fromStdString(FileName));
    if (dialog.exec() != QDialog::Accepted) return false;
    // A filter that is not found gives -1 + 1 = 0, which the range check above ignores on the next
    // call. A cancel has already returned, so it keeps the old index.
    FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    for (const QString& file : dialog.selectedFiles()) Files.push_back(ToBytes(file));
    return !Files.empty();
}

void OpenDialog::SetScript(Script script) { openScript = std::move(script); }

bool SelectDirectoryDialog::Execute() {
    if (folderScript) return folderScript(*this);
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(Title));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    // A folder not made yet (a new destination) opens on the nearest one above it.
    std::string start = Directory;
    // With only "/music" present, "/music/new/cd" is cut to "/music/new" and then to "/music". A
    // missing "/new" is cut to an empty string, not to "/", so the dialog then starts in the music
    // folder.
    while (!start.empty() && !DirectoryExists(start)) {
        const size_t slash = start.rfind('/');
        start = slash == std::string::npos ? "" : start.substr(0, slash);
    }
    dialog.setDirectory(FromBytes(start.empty() ? MusicFolderPath() : start));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    std::string chosen = ToBytes(dialog.selectedFiles().first());
    while (chosen.size() > 1 && chosen.back() == '/') chosen.pop_back();
    // Reached only after a confirmed choice; a cancel leaves the caller's Directory untouched.
    Directory = chosen;
    return true;
}

void SelectDirectoryDialog::SetScript(Script script) { folderScript = std::move(script); }

void MessageDialog::Show(const std::string& title, const std::string& text) {
    ShowMessageBox(title, text);
}

void ShowModalMessageBox(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(DisplayText(title)),
                    QString::fromStdString(DisplayText(text)), QMessageBox::NoButton,
                    QApplication::activeWindow());
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.adjustSize();
    // Centres within the available geometry, which leaves out desktop panels; without a screen the
    // position is left to Qt.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        box.move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, box.sizeHint(),
                                     screen->availableGeometry())
                     .topLeft());
    box.exec();
}

void SetQuestionHook(QuestionHook hook) { questionHook = std::move(hook); }

int AskQuestion(const std::string& title, const std::string& text,
                const std::vector<std::string>& buttons, int defaultButton, int escapeButton) {
    // The hook gets the texts before DisplayText and neither of the two button indexes.
    if (questionHook) return questionHook(title, text, buttons);
    QMessageBox box(QMessageBox::Question, QString::fromStdString(DisplayText(title)),
                    QString::fromStdString(DisplayText(text)), QMessageBox::NoButton,
                    QApplication::activeWindow());
    std::vector<QPushButton*> pushButtons;
    for (const std::string& caption : buttons)
        pushButtons.push_back(
            box.addButton(QString::fromStdString(DisplayText(caption)), QMessageBox::ActionRole));
    // An index outside the list, such as -1, yields null, and the matching default or escape
    // button is then not set.
    const auto at = [&](int index) {
        return index >= 0 && static_cast<size_t>(index) < pushButtons.size()
                   ? pushButtons[static_cast<size_t>(index)]
                   : nullptr;
    };
    if (QPushButton* b = at(defaultButton)) box.setDefaultButton(b);
    if (QPushButton* b = at(escapeButton)) box.setEscapeButton(b);
    box.exec();
    // Escape makes Qt report the escape button as clicked, so it is normally found here too; the
    // return below covers a box closed with no known button.
    for (size_t i = 0; i < pushButtons.size(); ++i)
        if (box.clickedButton() == pushButtons[i]) return static_cast<int>(i);
    return escapeButton;
}

}  // namespace vk
