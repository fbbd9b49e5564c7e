#include "filelist/file_list.h"

#include "main/main_window.h"
#include "main/wizard.h"

void AppendFileRow(const std::string& path, const std::string& sourceRoot) {
    (void)path;
    (void)sourceRoot;
}

std::string DisplayNameOf(const std::string& path) { return path; }

void TForm1::button7Click() {}

void TForm1::button8Click() { ShowSelectStep(); }
