/*
 * Binds the form's controls and the shared app state into one part per subsystem, so that a
 * subsystem can work on the window without knowing TForm1. TForm1 calls the five builders from its
 * member initialisers, after the controls they name, and keeps the results. The subsystems later
 * fetch them through the accessors at the end, which go through Form1. The braced lists are
 * positional: an entry must stay in the order of its struct's fields.
 */
#include "main/window_parts.h"

#include "conversion/batch_engine.h"
#include "filelist/add_music.h"
#include "main/main_window.h"
#include "main/wizard.h"
#include "playback/preview.h"

namespace vk {

// The step test reads app.wizardstep when called, so it follows later step changes.
ToolWindow ToolWindowOf(TForm1& f) {
    return {f.JvCreateProcess1,
            f.Memo1,
            f.spSkinGauge1,
            app.toolrunning,
            app.toollastline,
            [] { return app.wizardstep == WizardStep::Convert; },
            [] {
                // app.engine can be null; the request then does nothing.
                if (app.engine) app.engine->TerminateAll();
            }};
}

// Its step test holds in List, where the tool and batch parts test for Convert.
PreviewWindow PreviewWindowOf(TForm1& f) {
    return {f.button3,         f.button4,      f.JvCreateProcess1,
            f.Memo1,           f.stringgrid2,  f.status,
            app.toolrunning,   app.userpicked, app.previewstarts,
            app.stoprequested, app.appfolder,  [] { return app.wizardstep == WizardStep::List; }};
}

// The two callbacks let the list code change the step and start a preview.
ListWindow ListWindowOf(TForm1& f) {
    return {f.stringgrid2,
            f.status,
            f.Memo1,
            f.ListBox1,
            f.spSkinFileListBox1,
            f.spSkinOpenDialog1,
            f.spSkinSelectDirectoryDialog1,
            {&f.button1, &f.button2, &f.button3, &f.button4, &f.button5, &f.button6, &f.button7,
             &f.button8},
            app.sourcefolder,
            app.destfolder,
            app.addingmusic,
            app.userpicked,
            app.toolrunning,
            app.stoprequested,
            app.windowclosing,
            [] { ShowListStep(); },
            [](const std::string& path, const std::string& part) { PlayFile(path, part); }};
}

SettingsWindow SettingsWindowOf(TForm1& f) {
    return {f.StringGrid1,
            f.spSkinComboBox1,
            f.spSkinTrackBar1,
            f.spSkinLabel2,
            f.spSkinButton1,
            f.spSkinLabel4,
            f.spSkinSelectDirectoryDialog1,
            f.spSkinFileListBox1,
            f.Memo1,
            f.Memo2,
            f.jvcaesarcipher1,
            app.appfolder,
            app.appdatafolder,
            app.sourcefolder,
            app.destfolder,
            app.settingsbaseline,
            app.settingsloaded,
            app.jobs,
            app.jobsline,
            app.amodeline,
            app.amodecaption,
            [] { ShowSelectStep(); },
            [&f] {
                // Measured at each call through the captured form, so a resize by the user is
                // seen.
                return WindowSize{f.Width(), f.Height()};
            },
            [&f](WindowSize size) {
                // Size comes first: centring depends on it, and ArrangeWindow places the controls
                // for it.
                f.SetClientSize(size.width, size.height);
                f.CentreOnScreen();
                ArrangeWindow();
            },
            app.windowsizeloaded};
}

// Unlike the other parts, this one also receives the form itself.
BatchWindow BatchWindowOf(TForm1& f) {
    return {f,
            f.convertgrid,
            f.spSkinGauge1,
            f.spSkinMessage1,
            f.Memo1,
            f.StringGrid1,
            f.spSkinComboBox1,
            f.spSkinTrackBar1,
            f.spSkinButton1,
            f.stringgrid2,
            app.batch,
            app.engine,
            app.toolrunning,
            app.stoprequested,
            app.windowclosing,
            app.existinganswer,
            app.appfolder,
            app.destfolder,
            app.jobs,
            [] { return app.wizardstep == WizardStep::Convert; }};
}

// These accessors need Form1 set: not during TForm1's construction, nor after the entry clears it
// following FormDestroy.
ToolWindow& TheToolWindow() { return Form1->toolwindow; }
PreviewWindow& ThePreviewWindow() { return Form1->previewwindow; }
ListWindow& TheListWindow() { return Form1->listwindow; }
SettingsWindow& TheSettingsWindow() { return Form1->settingswindow; }
BatchWindow& TheBatchWindow() { return Form1->batchwindow; }

}  // namespace vk
