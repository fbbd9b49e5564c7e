#include "filelist/add_music.h"

#include "main/main_window.h"

void AddMusicFiles() {}

void AddMusicFolder() {}

bool IsMusicFile(const std::string& path) {
    (void)path;
    return false;
}

void TForm1::button5Click() { AddMusicFiles(); }

void TForm1::button6Click() { AddMusicFolder(); }
