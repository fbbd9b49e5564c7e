// The user's folders, as the desktop (XDG) names them; no windows needed.
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "platform/posix/files.h"
#include "platform/qt/desktop.h"

namespace vk {

std::string DocumentsFolderPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return WithoutTrailingSlash(QFile::encodeName(dir).toStdString());
}

std::string MusicFolderPath() {
    const std::string music = WithoutTrailingSlash(
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::MusicLocation))
            .toStdString());
    if (!music.empty() && DirectoryExists(music)) return music;
    return WithoutTrailingSlash(QFile::encodeName(QDir::homePath()).toStdString());
}

}  // namespace vk
