// The cover scaler: a part of the tools of its own (cover-scaler.so in the app's parts/
// folder), loaded only when a cover is to be scaled, so that the tools do not load
// Qt's image classes at every start.
#pragma once

#include <cstddef>

extern "C" {
// Scales the picture in `data` (any format Qt's image classes read) to fit `max` pixels
// on both sides, aspect kept, as a JPEG of quality 90 over white where it is
// transparent. 1 with the JPEG in `*out` (free it with vk_cover_free) and its size in
// `*width` and `*height`; 0 when the picture fits already; -1 when it cannot be read or
// written.
int vk_cover_fit(const unsigned char* data, size_t size, int max, unsigned char** out,
                 size_t* outSize, int* width, int* height);
void vk_cover_free(unsigned char* data);
}
