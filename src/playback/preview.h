// The preview player.
#pragma once

#include <string>

void PlayFile(const std::string& path);
// The end of a run: while a preview plays, go on to the next row (or the row the
// user picked) and play it.
void ContinuePreview();
