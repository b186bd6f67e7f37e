// Small services the user interface asks of the host: gamma, frame, output
// name and size, folders, render-slave state, MAXScript, quick renders.
#include <string>

#include "engine/exports.h"
#include "engine/host/host_globals.h"
#include "engine/host/mxs_text.h"
#include "engine/host/script_runner.h"
#include "engine/store/export_guard.h"
#include "engine/store/logger.h"
#include "engine/store/text.h"
#include "platform/sdk/fp_value.h"

using namespace Keldra2;

namespace {

// The folder exports take no length from their caller, so this is the buffer size they assume: the
// caller must hand over at least 1024 bytes, terminator included.
constexpr int kFolderBuffer = 1024;

// Puts the output size back, and the settings dialog, however the render ends.
class RenderSettingsRestorer {
public:
    // The size is read here, so the object must exist before the first change to it; what is read
    // now is what the destructor puts back.
    explicit RenderSettingsRestorer(Interface14* ip)
        : ip_(ip), w_(ip->GetRendWidth()), h_(ip->GetRendHeight()) {}
    // Runs on scope exit, by return or by exception, and undoes just the parts that were switched
    // on. Size and output flags go back before the dialog reopens, so the dialog comes up on the
    // user's own values.
    ~RenderSettingsRestorer() {
        if (resize_) {
            ip_->SetRendWidth(w_);
            ip_->SetRendHeight(h_);
        }
        if (restoreFlags_) {
            ip_->SetRendSaveFile(saveFile_);
            ip_->SetRendUseNet(useNet_);
        }
        if (reopenDialog_) ip_->OpenRenderDialog();
    }
    // Scales from the saved size rather than the current one, so a second call does not compound
    // the first. Fractions are dropped: 1001 by 0.5 gives 500. The flag is set before the setters,
    // so a failure between them still restores both sides.
    void Scale(float percentage) {
        resize_ = true;
        ip_->SetRendWidth(static_cast<int>(static_cast<float>(w_) * percentage));
        ip_->SetRendHeight(static_cast<int>(static_cast<float>(h_) * percentage));
    }
    // Call this before changing either flag, since it records the values to restore. The marker is
    // set last, so the destructor cannot write back values that were not read.
    void KeepOutputFlags() {
        saveFile_ = ip_->GetRendSaveFile();
        useNet_ = ip_->GetRendUseNet();
        restoreFlags_ = true;
    }
    void ReopenDialog() { reopenDialog_ = true; }
    int Width() const { return w_; }
    int Height() const { return h_; }

private:
    Interface14* ip_;
    int w_, h_;
    bool resize_ = false;
    bool restoreFlags_ = false;
    BOOL saveFile_ = FALSE, useNet_ = FALSE;
    bool reopenDialog_ = false;
};

// A path that does not fit is not cut (a cut path names another file): the
// caller gets an empty string and the log says why.
void CopyWholePath(const wchar_t* where, const std::wstring& path, char* sb, int size) {
    // Comes first because the next line converts `size - 1` to an unsigned type, where a zero size
    // would turn into a huge limit.
    if (!sb || size <= 0) return;
    // The limit is in UTF-8 bytes, not characters, with one byte kept for the terminator: a size
    // of 10 takes 9 bytes, which is 9 ASCII letters but just 4 letters of two bytes each.
    if (Utf8FromWide(path).size() > static_cast<size_t>(size - 1)) {
        sb[0] = 0;
        LogFormat(L"%ls: the path does not fit in %i bytes: %ls", where, size, path.c_str());
        return;
    }
    CopyCut(path, sb, size);
}

// The buffer is emptied before the host is asked, so the caller finds an empty string even if the
// lookup does not finish. A null buffer is passed on and ignored by CopyWholePath.
void CopyFolder(const wchar_t* where, int which, char* sb) {
    if (sb) sb[0] = 0;
    CopyWholePath(where, IPathConfigMgr::GetPathConfigMgr()->GetDir(which), sb, kFolderBuffer);
}

}  // namespace

// The result starts at 1.0, which is linear, and keeps that value when there is no colour manager
// or when its mode is something other than gamma.
KELDRA_API float GetCurrentGamma() {
    float gamma = 1.0f;
    ExportGuard("GetCurrentGamma", [&] {
        IColorCorrectionMgr* cc = CoreInterface14()->GetColorCorrectionMgr();
        if (cc && cc->GetColorCorrectionMode() == IColorCorrectionMgr::kGAMMA) gamma = cc->GetGamma();
    });
    return gamma;
}

// `percentage` is a factor, not a number out of 100: 0.5 renders at half the width and height. The
// dialog is closed just for a scaled render, and reopened by the restorer if it was open.
KELDRA_API void InvokeQuickRender(float percentage) {
    ExportGuard("InvokeQuickRender", [&] {
        Interface14* ip = CoreInterface14();
        bool closeDialog = percentage != 1.0f && ip->RendDialogOpen();
        if (closeDialog) ip->CloseRenderDialog();
        RenderSettingsRestorer restore(ip);
        if (closeDialog) restore.ReopenDialog();
        restore.Scale(percentage);
        ip->QuickRender(TIME_PosInfinity, nullptr, nullptr);
    });
}

// Renders the region without saving a file or using the network, then puts size, both flags and
// the dialog back. The render type is the one setting left changed.
KELDRA_API void InvokeDragRender(float percentage) {
    ExportGuard("InvokeDragRender", [&] {
        Interface14* ip = CoreInterface14();
        bool dialogOpen = ip->RendDialogOpen();
        RenderSettingsRestorer restore(ip);
        // Has to stand before the two FALSE settings below; after them it would record FALSE and
        // the user's own choices would be lost.
        restore.KeepOutputFlags();
        ip->CloseRenderDialog();
        if (dialogOpen) restore.ReopenDialog();
        if (percentage != 1.0f) restore.Scale(percentage);
        ip->SetRenderType(RENDTYPE_REGION);  // stays so: the region display follows it
        ip->SetRendSaveFile(FALSE);
        ip->SetRendUseNet(FALSE);
        ip->QuickRender(TIME_PosInfinity, nullptr, nullptr);
    });
}

KELDRA_API bool IsRenderSlave() {
    bool slave = false;
    ExportGuard("IsRenderSlave", [&] { slave = CoreInterface14()->IsNetServer() != 0; });
    return slave;
}

KELDRA_API void GetTempDirPath(char* sb) {
    ExportGuard("GetTempDirPath", [&] { CopyFolder(L"GetTempDirPath", APP_TEMP_DIR, sb); });
}

KELDRA_API void GetPlugCfgDirPath(char* sb) {
    ExportGuard("GetPlugCfgDirPath", [&] { CopyFolder(L"GetPlugCfgDirPath", APP_PLUGCFG_DIR, sb); });
}

KELDRA_API void GetStartupScriptDirPath(char* sb) {
    ExportGuard("GetStartupScriptDirPath",
                [&] { CopyFolder(L"GetStartupScriptDirPath", APP_STARTUPSCRIPTS_DIR, sb); });
}

// Shows the last rendered image in a frame window, and does nothing when no image exists yet.
KELDRA_API void ShowQuon() {
    ExportGuard("ShowQuon", [&] {
        Interface14* ip = CoreInterface14();
        Bitmap* last = ip->GetLastRenderedImage();
        if (!last) return;
        ip->DisplayInFrameWindow(last, nullptr, 5, FALSE, TRUE);
    });
}

KELDRA_API void ExecuteMaxScript(const char* command) {
    ExportGuard("ExecuteMaxScript", [&] {
        if (!command) return;
        RunMaxScript(WideFromUtf8(command), false);
    });
}

// Returns the text of a script's value. The buffer is terminated before anything else happens, so
// a null command, a refused or failed script and a value that is not a string all give an empty
// string. A script that yields the integer 5 therefore gives "", and the command itself must
// convert to a string.
KELDRA_API void GetMaxScriptValue(const char* command, char* result, int bufferLength) {
    if (!result || bufferLength <= 0) return;
    result[0] = 0;
    ExportGuard("GetMaxScriptValue", [&] {
        if (!command) return;
        FPValue value;
        // The command wraps a stamp expression, text from files and scenes.
        if (!RunMaxScriptRestricted(WideFromUtf8(command), true, &value)) return;
        if (value.type != TYPE_STRING) return;
        CopyCut(value.s, result, bufferLength);
    });
}

KELDRA_API int GetCurrentFrame() {
    int frame = 0;
    // Whole-number division of the time in ticks: at 30 frames a second a frame is 160 ticks, so
    // both 480 and 500 give frame 3.
    ExportGuard("GetCurrentFrame", [&] { frame = CoreInterface14()->GetTime() / GetTicksPerFrame(); });
    return frame;
}

// `customGamma` is written just when the output file carries its own gamma, so the caller must set
// it beforehand to tell the two cases apart. A name that does not fit comes back empty.
KELDRA_API void GetOutputFilename(char* sb, int length, float* customGamma) {
    ExportGuard("GetOutputFilename", [&] {
        if (sb && length > 0) sb[0] = 0;
        BitmapInfo& bi = CoreInterface14()->GetRendFileBI();
        CopyWholePath(L"GetOutputFilename", bi.Name(), sb, length);
        if (customGamma && (bi.Flags() & BMM_CUSTOM_GAMMA)) *customGamma = bi.CustomGamma();
    });
}

KELDRA_API int GetRendFileBase() {
    // Doubles as the answer "no file number base applies": it is returned for time types outside
    // the three cases below, and also when the lookup ends early.
    int base = -12345;
    ExportGuard("GetRendFileBase", [&] {
        Interface14* ip = CoreInterface14();
        switch (ip->GetRendTimeType()) {
            case REND_TIMESEGMENT:
            case REND_TIMERANGE: base = ip->GetRendFileNumberBase(); break;
            case REND_TIMEPICKUP: base = 0; break;
            default: base = -12345; break;
        }
    });
    return base;
}

// Either pointer may be null when the caller wants one side. During a scaled quick or drag render
// this gives the scaled size, because the restorer writes into the same host settings.
KELDRA_API void GetRenderOutputSize(int* width, int* height) {
    ExportGuard("GetRenderOutputSize", [&] {
        Interface14* ip = CoreInterface14();
        if (width) *width = ip->GetRendWidth();
        if (height) *height = ip->GetRendHeight();
    });
}
