// Adding music: picked files, or every music file of a folder tree.
#pragma once

#include <string>
#include <vector>

void AddMusicFiles();
void AddMusicFolder();
bool IsMusicFile(const std::string& path);
