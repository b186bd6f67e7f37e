// Texts the plug-in places into MAXScript commands.
#pragma once

#include <string>

namespace Keldra2 {

// A pointer as MAXScript's hexadecimal literal, "0x" and 16 upper-case digits
// (the form the host's "%p" gives behind a literal "0x"); null is all zeros.
std::wstring PointerLiteral(const void* p);
// 8-bit text from wide, cut to fit `size` bytes with its terminator, never
// splitting a character. Nothing is written when `size` is not positive.
void CopyCut(const std::wstring& text, char* out, int size);

}  // namespace Keldra2
