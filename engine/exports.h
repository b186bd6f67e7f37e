// The flat C API of the plug-in: everything the user-interface module calls.
// No exception ever leaves one of these functions; each states its results.
#pragma once

#include <cstdint>
#include <cwchar>

#define KELDRA_API extern "C" __attribute__((visibility("default")))

// ---- image records ----
// 1, or 0 when no record has `id`.
KELDRA_API int KeldraUnloadImage(int id);
KELDRA_API void KeldraDeleteImage(int id);
// Bits per channel of the record's type (8, 16, 32; 0 for an unknown type or id).
KELDRA_API int GetDepth(int id);

// ---- logging ----
KELDRA_API void SetLoggingMode(int mode);
KELDRA_API void SetLoggingFile(const wchar_t* path);
KELDRA_API void QuonLogToFile(const char* message);
KELDRA_API void QuonLogToListener(const wchar_t* message);

// ---- image cache files ----
// Creates record `id` from an existing cache file (`filename` UTF-8) and reports
// its size, depth (bits a channel), the gamma it was written with, its element
// type and name (`elementName`: 32 bytes). 1 on success, 0 on failure (nothing
// is created then).
KELDRA_API int LoadFromCache(int id, const char* filename, int& width, int& height, int& depth,
                             float& originalGamma, int& elementType, char* elementName);
