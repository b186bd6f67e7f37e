// Plug-in entry, start-up and the host's services.
#pragma once

#include <cstdint>
#include <cwchar>

#include "engine/api/types.h"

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
