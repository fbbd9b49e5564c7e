#include "conversion/batch.h"

#include "main/main_window.h"
#include "platform/files.h"
#include "platform/strutil.h"

void RunJobs() {}

void TForm1::Skip() {}

void EndOfBatch() {
    ShellOpenFolder(ExtractFilePath(destfolder));
    Form1->spSkinMessage1.Show("Varnalo Kesh", "Finished");
}
