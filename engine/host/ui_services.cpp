// The host's user-interface services as the user-interface module calls them:
// interface colours, custom buttons, fly-off time, modeless dialogs, keyboard
// accelerators, the HSV colour dialog and the colour clipboard.
#include "engine/exports.h"
#include "engine/host/host_globals.h"
#include "engine/host/message_box.h"
#include "engine/store/export_guard.h"
#include "engine/store/text.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/host_ui.h"
#ifndef KELDRA_NO_WINDOW_SYSTEM
#include "platform/win32/win32.h"
#endif

namespace Keldra2 {

// The colour dialog's callback: passes every change on to the user interface.
class QuonHsvCallback : public HSVCallback {
public:
    explicit QuonHsvCallback(KeldraColorCallback callback) : callback_(callback) {}
    ~QuonHsvCallback() override = default;
    // The colour packs red in its lowest byte, so it is split here and the user interface never
    // depends on that layout.
    void ColorChanged(DWORD col, BOOL) override {
        if (callback_) callback_(GetRValue(col), GetGValue(col), GetBValue(col));
    }

private:
    KeldraColorCallback callback_;
};

// A null owner becomes the host's main window, so the box does not open without an owner while
// that window exists.
int HostMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
    if (!owner) owner = MaxMainWindow();
#ifndef KELDRA_NO_WINDOW_SYSTEM
    return MessageBoxW(owner, text, caption, type);
#else
    // MessageBoxW accepts null text and shows "Error" for a null caption; the substitutes here
    // give the dialog service the same behaviour.
    return GetHostDialogService()->ShowMessage(owner, text ? text : L"", caption ? caption : L"Error", type);
#endif
}

}  // namespace Keldra2

using namespace Keldra2;

// The outputs are written after the guarded part, from its result, so they are set on the failure
// path as well: black when there is no colour manager.
KELDRA_API void GetMaxUIColor(int colorID, uint8_t& R, uint8_t& G, uint8_t& B) {
    const COLORREF c = ExportGuard("GetMaxUIColor", COLORREF(RGB(0, 0, 0)), [&]() -> COLORREF {
        IColorManager* manager = GetColorManager();
        return manager ? manager->GetColor(colorID) : RGB(0, 0, 0);
    });
    R = GetRValue(c);
    G = GetGValue(c);
    B = GetBValue(c);
}

KELDRA_API bool GetButtonChecked(void* hwnd) {
    return ExportGuard("GetButtonChecked", false, [&]() -> bool {
        ICustButton* button = GetICustButton(static_cast<HWND>(hwnd));
        if (!button) return false;
        const bool checked = button->IsChecked() != 0;
        // The button interface obtained above must be given back, and the state is read before
        // that because the pointer may not be used afterwards.
        ReleaseICustButton(button);
        return checked;
    });
}

KELDRA_API int GetFlyoffTime() {
    return ExportGuard("GetFlyoffTime", 0, [&]() -> int { return GetCOREInterface()->GetFlyOffTime(); });
}

KELDRA_API bool RegisterDialog(void* hwnd) {
    return ExportGuard("RegisterDialog", false, [&]() -> bool {
        return GetCOREInterface()->RegisterDlgWnd(static_cast<HWND>(hwnd)) != 0;
    });
}

KELDRA_API bool UnregisterDialog(void* hwnd) {
    return ExportGuard("UnregisterDialog", false, [&]() -> bool {
        return GetCOREInterface()->UnRegisterDlgWnd(static_cast<HWND>(hwnd)) != 0;
    });
}

// Accelerators are switched by a plain pass to the host; no nesting count is kept here.
KELDRA_API void EnableAccel() {
    ExportGuard("EnableAccel", [&] { GetCOREInterface()->EnableAccelerators(); });
}

KELDRA_API void DisableAccel() {
    ExportGuard("DisableAccel", [&] { GetCOREInterface()->DisableAccelerators(); });
}

// r, g and b supply the starting colour and are overwritten only when the dialog ends with a
// positive result. Changes already reported through the callback are not taken back here when it
// is cancelled.
KELDRA_API bool DoMaxColorPicker(uint8_t& r, uint8_t& g, uint8_t& b, int x, int y, const char* title,
                                 KeldraColorCallback callback) {
    return ExportGuard("DoMaxColorPicker", false, [&]() -> bool {
        DWORD color = RGB(r, g, b);
        // Only both at -1 let the host place the dialog.
        IPoint2 position{x, y};
        // A single -1 is a real coordinate, as on a monitor left of the main one: (-1, 200) is
        // passed on as a position, and only (-1, -1) becomes null.
        const bool placed = x != -1 || y != -1;
        const std::wstring name = WideFromUtf8(title ? title : "");
        // Lives on the stack, so it is valid only until this function returns. It is handed over
        // only when the caller gave a callback.
        QuonHsvCallback hsv(callback);
        const int result = HSVDlg_Do(GetCOREInterface()->GetMAXHWnd(), &color, placed ? &position : nullptr,
                                     callback ? &hsv : nullptr, name.c_str());
        if (result <= 0) return false;
        r = GetRValue(color);
        g = GetGValue(color);
        b = GetBValue(color);
        return true;
    });
}

KELDRA_API void SetClipboardColor(uint8_t r, uint8_t g, uint8_t b) {
    ExportGuard("SetClipboardColor", [&] {
        // The host's colour clipboard is a utility plug-in; without it nothing happens.
        auto* clipboard = static_cast<ColorClipboard*>(FindGUP(COLOR_CLIPBOARD_CLASS_ID));
        // Bytes are scaled to the 0 to 1 range, so 255 becomes 1.0 and 51 becomes 0.2; alpha is
        // fixed at opaque.
        if (clipboard) clipboard->SetColor(AColor{r / 255.0f, g / 255.0f, b / 255.0f, 1.0f});
    });
}

// A fixed factor: callers that multiply by it keep their sizes unchanged.
KELDRA_API float GetDpiScalingFactor() { return 1.0f; }

// Returns the number of the button pressed, as HostMessageBox gives it; the guard's fallback of 0
// matches none of the standard buttons.
KELDRA_API int ShowHostMessage(void* owner, const wchar_t* text, const wchar_t* caption, uint32_t type) {
    return ExportGuard("ShowHostMessage", 0, [&]() -> int {
        return HostMessageBox(static_cast<HWND>(owner), text, caption, type);
    });
}
