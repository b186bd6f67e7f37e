// Cache files written by the library's own writer, for the history's fixtures
// (kept apart: the library's record header and the history's element kinds
// share a namespace).
#pragma once

#include <string>

namespace history_test {

void WriteTestCache(const std::string& path, int elementType, const char* name, int w, int h);
// The host's last rendered image carries a G-buffer with the channels `mask` (Z and normal: 1 | 16).
void GiveLastRenderGBuffer(unsigned mask);
// A 24-bit bottom-up DIB of w x h in one colour (B, G, R) on the clipboard.
void PutDibOnClipboard(int w, int h, unsigned char b, unsigned char g, unsigned char r);

}  // namespace history_test
