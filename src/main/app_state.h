// The program's state that every subsystem shares, in one place: the form's globals
// first, then this program's own. Each field is written only by the routines named
// beside it.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/batch_rules.h"
#include "conversion/batch_window.h"
#include "conversion/job_rules.h"
#include "main/wizard_rules.h"
#include "settings/settings_rules.h"

namespace vk {

struct AppState {
    // The form's globals, under their own names.

    // 0 at start-up, then 1 select, 2 list, 3 convert: the step routines, FormClose,
    // FormDestroy.
    WizardStep wizardstep = WizardStep::StartUp;
    // A tool run has not had its end handled yet: set by RunJobs and PlayFile, cleared
    // by the termination handler (or a starter whose start fails).
    bool toolrunning = false;
    // The cancellation signal: the step routines, RunJobs, FormClose, FormDestroy.
    bool stoprequested = false;
    // The current file-list row was chosen since the preview started: stringgrid2Click
    // sets it, PlayFile and the step routines clear it.
    bool userpicked = false;
    // Folder texts, each ending in '/'.
    std::string appfolder;      // FormCreate
    std::string mydocsfolder;   // InitMainWindow
    std::string appdatafolder;  // LoadSettings
    std::string sourcefolder;   // InitMainWindow, LoadSettings, the adds
    std::string destfolder;     // InitMainWindow, LoadSettings, Browse
    std::string apptitle;       // FormCreate

    // This program's own state, beyond the form's globals.

    // The window is closing for good: no step, batch or preview starts again.
    bool windowclosing = false;
    // An add runs, from its dialog to its end (a drop is refused meanwhile): the adds.
    bool addingmusic = false;

    // The user's answer about outputs that exist: ConfirmExistingOutputs.
    ExistingAnswer existinganswer = ExistingAnswer::Replace;
    // The settings as start-up left them, and which were read from the file (or had no
    // line there): FormCreate and LoadSettings. SaveSettings writes back what was never
    // read.
    SettingValues settingsbaseline;
    SettingFlags settingsloaded{};
    // The settings file's window size was read (or there was no file): LoadSettings.
    bool windowsizeloaded = false;

    // The settings' "Jobs:" line: jobs at once (0: none, so as many as processors), and
    // its value as the file holds it, written back only when the file had one.
    int jobs = 0;          // LoadSettings
    std::string jobsline;  // LoadSettings
    // The channel word as the file holds it, and the caption the button made of it: a
    // word that is no UTF-8 shows changed, and is written back as read while it shows.
    std::string amodeline, amodecaption;  // LoadSettings

    BatchRecord batch;              // BuildJobs, RunJobs
    BatchEngine* engine = nullptr;  // RunJobs, while jobs run side by side
    std::string toollastline;       // JvCreateProcess1Read: the running tool's last line
    RunEnd lastend;                 // the termination handler
    uint64_t previewstarts = 0;     // PlayFile: every preview start so far
};

extern AppState app;

}  // namespace vk
