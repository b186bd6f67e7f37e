// The host's open and save dialogs.
#pragma once

#include <cwchar>

#include "engine/api/types.h"

// Open and save dialogs for the file categories (1 colour settings, 2 curves,
// 3 3D LUTs, 4 ICC profiles, 5 stamps, 6 applications, 7 application icons,
// 8 PSD; any other number: no filter, title or default extension). Start in the
// folder last used with the category's title, else `defaultPath`, else the
// host's plug-in configuration folder. 1: the chosen path is in `sb` (at most
// `sbLength` characters with the terminator); 0: cancelled; -1: the chosen path
// does not fit `sb` (which is then empty).
KELDRA_API int QuonGetOpenFilename(int fileCategory, wchar_t* sb, int sbLength, const wchar_t* defaultPath);
KELDRA_API int QuonGetSaveFilename(int fileCategory, wchar_t* sb, int sbLength, const wchar_t* defaultPath);
