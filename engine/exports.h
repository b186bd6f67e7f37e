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
// ---- display pipeline ----
#include "engine/store/image_pixel_buffer.h"   // Keldra2::Rect
#include "engine/store/image_save_settings.h"  // DoFSettings, GlareSettings, ImageFlags
// Progress of the slow effects: (stage 0 depth of field, 1 noise, 2 glare; fraction 0 ... 1).
typedef void (*KeldraProgressCallback)(int stage, float fraction);
// Shows record `id` in the caller's 32-bit image: `dest` addresses pixel
// (updateRect.left, updateRect.top) of an image of the record's size whose rows
// are `stride` bytes apart. Returns the elapsed milliseconds, or -1 (unknown
// record, record that cannot be restored, no bitmap, no working buffer, or an
// effect that failed).
KELDRA_API int ProcessBitmap(int id, uint8_t* dest, int stride, float gamma, float* cm, int LutID,
                             float LutWeight, float vignetteIntensity, float vignetteOffsetX,
                             float vignetteOffsetY, float vignetteFalloff, float caIntensity,
                             float blurSharpen, float bloomWeight, float bloomSize, float bloomThresh,
                             float bloomSaturation, float fireflyThresh, float noiseThresh,
                             Keldra2::DoFSettings dofSettings, Keldra2::GlareSettings glareSettings,
                             float tonemappingHightlights, float tonemappingShadows, int iccTransformId,
                             float iccWeight, float sCurveContrast, Keldra2::Rect updateRect, int flags,
                             KeldraProgressCallback progress);
// The pixel probe: (r, g, b, a) the raw pixel, (tr, tg, tb, ta) the same pixel
// after the colour pipeline. Tonemapping weights come shadows first; origGamma
// has no effect. On failure the outputs are left as they are.
KELDRA_API void GetCCPixelInfo(int id, int x, int y, float& r, float& g, float& b, float& a, float& tr,
                               float& tg, float& tb, float& ta, float gamma, float origGamma, float* cm,
                               int LutID, float LutWeight, float vignetteIntensity, float vignetteOffsetX,
                               float vignetteOffsetY, float vignetteFalloff, float caIntensity,
                               float tonemappingShadows, float tonemappingHightlights, int iccTransformId,
                               float iccWeight, float sCurveContrast, int flags);
// The clamp colour of the result writers.
KELDRA_API void SetClampedColor(uint8_t r, uint8_t g, uint8_t b);
// Curve tables: type 0 master, 1 red, 2 green, 3 blue (10001 floats); other types are ignored.
KELDRA_API void Set_RGB_LUT(int type, float* lut);
// Rebuilds the combined tables the curves stage reads.
KELDRA_API void CombineLUTs();

// ---- depth of field ----
// Builds the aperture (sides held to 3 ... 12, roundness and border to 0 ... 1;
// an angle, roundness or border that is not a number reads as 0, 0.2, 0) and
// installs it; its 64 x 64 preview goes to `previewData` (3 bytes a pixel, rows
// `previewStride` bytes apart) unless that is null. A failure keeps the old one.
KELDRA_API void CreateDoFAperture(int sides, float angle, float roundness, float border, uint8_t* previewData,
                                  int previewStride);
// Installs the depth source built from record `zImageId` (depth in red, 0 where
// its alpha is 0) and record `rgbImageId` (opacity in alpha), normalised to
// 0 near ... 1 far (`invert`: white is near); either id 0 removes it. A failure
// is logged and keeps the installed source.
KELDRA_API void SetDoFZSource(int zImageId, int rgbImageId, bool invert);
// The installed depth at column x, row y; 0.5 without a source or outside it.
KELDRA_API float GetDepthAtPoint(int x, int y);

// ---- glare kernel ----
// Makes the glare kernel from built-in preset `id` (1 "Sun", 2 to 6 "4 Blades"
// to "8 Blades", 7 "Random rays"); an unknown id is logged and leaves the
// kernel as it was.
KELDRA_API void SetGlarePreset(int id);
// Makes the glare kernel from record `id` (restored from its cache file for the
// copy when it is unloaded); 0, an unknown id or a record that cannot be read
// leave no kernel (the last two logged).
KELDRA_API void SetGlareImage(int id);

// ---- 3D LUTs and ICC transforms ----
// Stores a lattice of `size` samples per axis (1 ... 256) read from the padded
// (size + 1)^3 RGB triples at `values`; values below 0 are stored as 0. The new
// id (never 0), or 0 when the size is out of range or the lattice cannot be made.
KELDRA_API int Create3DLUT(int size, float* values);
// Frees the lattice of `id`; an id that names no lattice is ignored.
KELDRA_API void DeleteLUT(int id);
// Builds the transform from the RGB profile `filename` (UTF-8) to sRGB with the
// Little CMS rendering intent (0 perceptual ... 3 absolute colorimetric) and
// bakes it into a lattice. The new id (never 0), or 0 on failure; the reason is
// kept for GetLastCmsError.
KELDRA_API int CreateIccTransform(const char* filename, int intent, bool compensateBlackpoint);
// Frees the transform of `id` and its lattice; an unknown id is ignored.
KELDRA_API void DeleteIccTransform(int id);
// The last error Little CMS reported: its code, and its text (UTF-8) cut to fit
// `bufferLength` bytes with the terminating zero.
KELDRA_API void GetLastCmsError(int& code, char* buffer, int bufferLength);

// ---- user-interface services ----
// The host's interface colour `colorID` (ColorManID) as bytes; black without a
// colour manager.
KELDRA_API void GetMaxUIColor(int colorID, uint8_t& R, uint8_t& G, uint8_t& B);
// The checked state of a host custom button (false for a window that is none).
KELDRA_API bool GetButtonChecked(void* hwnd);
// The host's fly-off delay in milliseconds.
KELDRA_API int GetFlyoffTime();
// Registers a window with the host as a modeless dialog (or undoes it); the host's answer.
KELDRA_API bool RegisterDialog(void* hwnd);
KELDRA_API bool UnregisterDialog(void* hwnd);
// Switches the host's keyboard accelerators on and off.
KELDRA_API void EnableAccel();
KELDRA_API void DisableAccel();
// The colour dialog's live changes.
typedef void (*KeldraColorCallback)(uint8_t r, uint8_t g, uint8_t b);
// The host's modal HSV dialog at (x, y) (both -1: placed by the host), titled
// `title` (UTF-8). True on OK, with the colour written back; else r, g, b stay.
KELDRA_API bool DoMaxColorPicker(uint8_t& r, uint8_t& g, uint8_t& b, int x, int y, const char* title,
                                 KeldraColorCallback callback);
// Puts a colour on the host's colour clipboard (nothing when it is not loaded).
KELDRA_API void SetClipboardColor(uint8_t r, uint8_t g, uint8_t b);
// The interface's scaling factor: always 1.0.
KELDRA_API float GetDpiScalingFactor();

// ---- file dialogs ----
// Open and save dialogs for the file categories (1 colour settings, 2 curves,
// 3 3D LUTs, 4 ICC profiles, 5 stamps, 6 applications, 7 application icons,
// 8 PSD; any other number: no filter, title or default extension). Start in the
// folder last used with the category's title, else `defaultPath`, else the
// host's plug-in configuration folder. 1: the chosen path is in `sb` (at most
// `sbLength` characters with the terminator); 0: cancelled; -1: the chosen path
// does not fit `sb` (which is then empty).
KELDRA_API int QuonGetOpenFilename(int fileCategory, wchar_t* sb, int sbLength, const wchar_t* defaultPath);
KELDRA_API int QuonGetSaveFilename(int fileCategory, wchar_t* sb, int sbLength, const wchar_t* defaultPath);
// ---- plug-in entry, start-up and host services ----
class ClassDesc;
// "Keldra Advanced Frame Buffer".
KELDRA_API const wchar_t* LibDescription();
// 0: the library declares no plug-in classes.
KELDRA_API int LibNumberClasses();
// Null for every index.
KELDRA_API ClassDesc* LibClassDesc(int i);
// 0x46502E00: release 18000, API 46, SDK revision 0.
KELDRA_API uint32_t LibVersion();
// 0: loaded at start-up, never deferred.
KELDRA_API uint32_t CanAutoDefer();
// Once per process: makes the notification handler unless the process is V-Ray's
// render spawner (VRAYSPAWNER of 1 to 31 characters beginning with 'T').
KELDRA_API void LibInit();
// Makes the handler when there is none, then sets whether render-to-texture
// renders are captured.
KELDRA_API void SetRTTCapture(bool state);

// The host's display gamma when its colour correction is gamma, else 1.0.
KELDRA_API float GetCurrentGamma();
// Quick render at the output size scaled by `percentage` (1.0, 0.75, 0.5,
// 0.25, 0.1); the size, and the settings dialog, are put back afterwards.
KELDRA_API void InvokeQuickRender(float percentage);
// The same as a region render without saving the file or rendering over the
// network; the render type stays region.
KELDRA_API void InvokeDragRender(float percentage);
// Whether the host runs as a network render server.
KELDRA_API bool IsRenderSlave();
// Host folders into `sb` (1024 bytes, cut to 1023 and terminated): temporary
// files, plug-in configuration, start-up scripts.
KELDRA_API void GetTempDirPath(char* sb);
KELDRA_API void GetPlugCfgDirPath(char* sb);
KELDRA_API void GetStartupScriptDirPath(char* sb);
// Shows the host's last rendered image in the host's own frame window.
KELDRA_API void ShowQuon();
// Runs MAXScript (errors shown by the host).
KELDRA_API void ExecuteMaxScript(const char* command);
// Runs MAXScript quietly and copies its string result into `result` (at most
// `bufferLength` - 1 bytes, terminated); empty text on an error.
KELDRA_API void GetMaxScriptValue(const char* command, char* result, int bufferLength);
// The host's current time in frames (integer division).
KELDRA_API int GetCurrentFrame();
// The render output file name, cut to `length` - 1 bytes; `*customGamma` is
// written only when the output description carries its own gamma.
KELDRA_API void GetOutputFilename(char* sb, int length, float* customGamma);
// The file-number base for a segment or range of frames, 0 for picked frames,
// -12345 for a single frame.
KELDRA_API int GetRendFileBase();
KELDRA_API void GetRenderOutputSize(int* width, int* height);

// ---- live render and bake buffers ----
// Creates live record `id` over the host's last rendered image and reports its
// size and the render pixel aspect; without a rendered image nothing changes.
KELDRA_API void InitLiveBuffer(int id, const char* cachePath, int& width, int& height, float& pixelAspect);
// Detaches live record `id` into a copy with its cache file (not on a network
// render node); anything else is left alone.
KELDRA_API void CloseLiveBuffer(int id);
// Render elements of the current manager (enabled or not); 0 without one or when switched off.
KELDRA_API int GetNumActiveRenderElements();
// Record `newID` over element `index` (type 1); `name` (32 bytes) gets its name. 1 when made.
KELDRA_API int GetRenderElement(int index, int newID, const char* cachePath, char* name, bool asCopy);
// Enabled bake elements of the single selected node.
KELDRA_API int GetNumActiveBakeElements();
// Whether the single selected node's first bake element has a bitmap.
KELDRA_API bool AreBakeElementsAvailable();
// Record `newID` over bake element `index` (type 3), with its size. 1 when made.
KELDRA_API int GetBakeElement(int index, int newID, const char* cachePath, char* name, bool asCopy,
                              int& width, int& height);
// Live record `id` (type 3, "Main") over the bitmap the render-to-texture script hands over.
KELDRA_API bool InitBakeBuffer(int id, const char* cachePath, int& width, int& height, float& pixelAspect);
