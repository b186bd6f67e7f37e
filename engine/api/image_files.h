// Image files, the clipboard's bitmap and thumbnails: records made from outside
// the render, the host's image dialogs, and pixels for the user interface's own
// bitmaps. 8-bit texts (cache paths, names, paths) are UTF-8.
#pragma once

#include <cstdint>
#include <cwchar>

#include "engine/api/types.h"

// Makes copy record `id` (element type 0, "Main", its cache file `cachePath`)
// from an image file and reports its size, depth (bits a channel) and the gamma
// the file is read with. With `fromFilename` the file's path is the
// NUL-terminated wide string at `name`; else the host's open dialog ("Open
// Image File") asks, and the file's name and full path come back in `name` and
// `fullPath` (512 bytes each, NUL-terminated; a path that does not fit makes no
// record). 1 when the record was made; 0 when the dialog was cancelled or the
// file could not be loaded (with the dialog, the host also shows an error box).
KELDRA_API int LoadFromFile(int id, const char* cachePath, int& width, int& height, int& depth, float& gamma,
                            char* name, char* fullPath, bool fromFilename);
// The host's open dialog "Open Image": the chosen path in `path` (512 wide
// characters with the terminator) and the image's size. False when cancelled,
// or when the path does not fit (`path` is then empty).
KELDRA_API bool GetImageOpenFilename(wchar_t* path, int& width, int& height);
// The host's save dialog "Save Image": the chosen path in `path` (512 bytes with
// the terminator); `customGamma` is written only when the user chose a custom
// gamma for the file. False when cancelled or when the path does not fit.
KELDRA_API bool GetImageSaveFilename(char* path, float& customGamma);
// The size the file's header gives; 0 x 0 when it cannot be read.
KELDRA_API void GetImageDimensions(const wchar_t* filename, int& width, int& height);
// The file's pixels as 8-bit B, G, R, A (clamped to 0 ... 1, truncated) into the
// caller's bitmap of `width` x `height` pixels whose rows start `stride` bytes
// apart from `firstPixel` (negative: rows going up). Only the part of the image
// that the bitmap holds is written. False, writing nothing, when the file cannot
// be loaded or the bitmap is not one (no pixels, a stride shorter than a row).
KELDRA_API bool LoadImageToDotnetBitmap(const wchar_t* filename, uint8_t* firstPixel, int stride, int width,
                                        int height);
// Record `id` scaled to `width` x `height` as 8-bit B, G, R rows `stride` bytes
// apart; an unloaded record is restored for it and unloaded again. 1 when
// written; 0 for an unknown id, a record that cannot be restored, a size of 0 or
// a stride shorter than a row.
KELDRA_API int GetThumbnail(int id, int width, int height, uint8_t* firstPixel, int stride);
// Makes copy record `id` (type 6, "Main", its cache file `cachePath`) from the
// clipboard's bitmap and reports its size. False without a bitmap on the
// clipboard, when the clipboard is busy, or for a bitmap that cannot be read.
KELDRA_API bool AddFromClipboard(int id, const char* cachePath, int& width, int& height);
