// The settings file, the per-user folders and the destination folder.
#pragma once

#include <string>

std::string MyDocumentsFolder();
std::string AppDataFolder();
void LoadSettings();
void SaveSettings();
