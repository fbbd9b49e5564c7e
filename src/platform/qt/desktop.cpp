#include "platform/qt/desktop.h"

#include <QDesktopServices>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

namespace vk {

namespace {
std::function<void(const std::string&)> shellOpenHook;

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}
}  // namespace

std::string DocumentsFolderPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return WithoutTrailingSlash(QFile::encodeName(dir).toStdString());
}

void ShellOpenFolder(const std::string& folder) {
    if (shellOpenHook) {
        shellOpenHook(folder);
        return;
    }
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(folder))));
}

void SetShellOpenHook(std::function<void(const std::string&)> hook) {
    shellOpenHook = std::move(hook);
}

}  // namespace vk
