#include "settings/settings_file.h"

#include "main/main_window.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/strutil.h"

std::string MyDocumentsFolder() {
    std::string folder = DocumentsFolderPath();
    if (folder.empty()) throw Error("Could not determine My Documents path");
    return folder;
}

std::string AppDataFolder() {
    std::string folder = ConfigFolderPath();
    if (folder.empty()) throw Error("Could not determine Application Data");
    return folder;
}

void LoadSettings() { appdatafolder = IncludeTrailingSlash(AppDataFolder()); }

void SaveSettings() {}

void TForm1::spSkinButton19Click() {}
