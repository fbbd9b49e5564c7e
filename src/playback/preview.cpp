#include "playback/preview.h"

#include "main/main_window.h"

void PlayFile(const std::string& path) { (void)path; }

void ContinuePreview() {}

void TForm1::button3Click() {}

void TForm1::button4Click() {}
