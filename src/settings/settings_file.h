// The settings file, the per-user folders and the destination folder.
#pragma once

#include <string>

#include "settings/settings_rules.h"

namespace vk {

// The user's documents folder, without a trailing '/'. Raises "Could not determine
// My Documents path" when it is unknown.
std::string MyDocumentsFolder();
// The user's configuration folder, without a trailing '/'. Raises "Could not
// determine Application Data" when it is unknown.
std::string AppDataFolder();

// Restores format, quality step, channel mode, source and destination folders from
// the settings file, when there is one.
void LoadSettings();
// Writes the settings lines, replacing the old file atomically. What the window never
// read from the file (start-up stopped early, a bad line) is written back as the file
// holds it, unless the user changed it since.
void SaveSettings();
// Takes the settings as start-up leaves them, to tell the user's changes later.
void RecordSettingsBaseline();

// "Browse": the destination folder from the folder dialog.
void spSkinButton19Click();

}  // namespace vk
