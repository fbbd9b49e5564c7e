#include "platform/qt/desktop.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "platform/posix/files.h"

namespace vk {

namespace {
std::function<void(const std::string&)> shellOpenHook;

constexpr const char* kOwnEntry = "varnalo-kesh.desktop";
constexpr const char* kProgramName = "varnalo-kesh";
// xdg-mime is a small script; a hung one must not hold the window for long.
constexpr int kQueryMs = 5000;

// The desktop entry that opens folders, as xdg-open picks it ("org.gnome.Nautilus.desktop");
// empty when there is none, or no xdg-mime to ask.
QString FolderHandler() {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty()) return {};
    QProcess query;
    query.setProgram(tool);
    query.setArguments(
        {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory")});
    query.setStandardInputFile(QProcess::nullDevice());
    query.setStandardErrorFile(QProcess::nullDevice());
    query.start();
    if (!query.waitForFinished(kQueryMs)) {
        query.kill();
        query.waitForFinished();
        return {};
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
    return QString::fromLocal8Bit(query.readAllStandardOutput()).section('\n', 0, 0).trimmed();
}

// The program that a desktop entry's Exec line starts, as a path when found on PATH.
QString EntryProgram(const QString& entryPath) {
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith('[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || !line.startsWith(QLatin1String("Exec="))) continue;
        QString exec = line.mid(5).trimmed();
        QString program;
        if (exec.startsWith('"')) {
            const qsizetype end = exec.indexOf('"', 1);
            program = exec.mid(1, end < 0 ? -1 : end - 1);
        } else {
            program = exec.section(' ', 0, 0);
        }
        if (program.isEmpty() || program.contains('/')) return program;
        const QString found = QStandardPaths::findExecutable(program);
        return found.isEmpty() ? program : found;
    }
    return {};
}

// Whether the desktop entry `id` starts this program, or another copy of it.
bool StartsThisProgram(const QString& id) {
    if (id == QLatin1String(kOwnEntry)) return true;
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    if (entry.isEmpty()) return false;
    const QString program = EntryProgram(entry);
    if (program.isEmpty()) return false;
    if (QFileInfo(program).fileName() == QLatin1String(kProgramName)) return true;
    return SameFile(QFile::encodeName(program).toStdString(), "/proc/self/exe");
}
}  // namespace

void ShellOpenFolder(const std::string& folder) {
    if (shellOpenHook) {
        shellOpenHook(folder);
        return;
    }
    const QString handler = FolderHandler();
    if (handler.isEmpty() || StartsThisProgram(handler)) return;
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(folder))));
}

void SetShellOpenHook(std::function<void(const std::string&)> hook) {
    shellOpenHook = std::move(hook);
}

}  // namespace vk
