// Host user-interface services: interface colours, the HSV colour picker,
// custom buttons, the colour clipboard, the common file dialogs with the host's
// recent-folder lists, and the render-region editing interface. The dialogs are
// shown by the host application through a HostDialogService; without one
// (headless) a scripted service answers from queues that tests fill.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sdk/core_interface.h"
#include "platform/sdk/function_publishing.h"
#include "platform/sdk/max_types.h"

// ---- interface colours ----
enum ColorManID : int {
    kBackground = 0,
    kText = 1,
    kActiveCommand = 2,
    kHilight = 5,
    kShadow = 6,
    kWindow = 7,
    kActiveCaption = 8,
    kToolTipBackground = 9,
    kToolTipText = 10,
    kHilightText = 11,
    kWindowText = 12,
    kItemHilight = 13,
    kSubObjectColor = 14,
    k3dDarkShadow = 15,
    k3dLight = 16,
    kAppWorkspace = 17,
    kTrackbarBg = 18,
    kTrackbarBgSel = 19,
    kTrackbarText = 20,
    kTrackbarTicks = 21,
    kTrackbarKeys = 22,
    kTrackbarSelKeys = 23,
    kTrackbarCursor = 24,
    kPressedButton = 25,
    kNumColorManIDs = 64,
};

class HOST_EXPORT IColorManager {
public:
    IColorManager();
    // 0x00BBGGRR; black for an id the scheme does not have.
    COLORREF GetColor(int id) const;
    // Host side: changes a colour (a scheme change then broadcasts NOTIFY_COLOR_CHANGE).
    void SetColor(int id, COLORREF c);

private:
    COLORREF colors_[kNumColorManIDs];
};

// The colour manager, or null when the host has none.
HOST_EXPORT IColorManager* GetColorManager();
// Host side: switch the colour manager off (null) and on again.
HOST_EXPORT void SetColorManagerAvailable(bool on);

// ---- HSV colour picker ----
class HOST_EXPORT HSVCallback {
public:
    virtual ~HSVCallback() = default;
    virtual void ButtonDown() {}
    virtual void ButtonUp(BOOL accept) { (void)accept; }
    // Every change while the dialog is open: 0x00BBGGRR.
    virtual void ColorChanged(DWORD col, BOOL buttonUp) = 0;
    virtual void BeingDestroyed(IPoint2 pos) { (void)pos; }
};

// Modal HSV dialog owned by `owner`. `lpc` holds the colour in and, on OK, out.
// `spos` is the dialog's position; null lets the dialog place itself. Returns a
// positive value on OK (the colour is then in `lpc`), 0 on Cancel.
HOST_EXPORT int HSVDlg_Do(HWND owner, DWORD* lpc, IPoint2* spos, HSVCallback* callBack, const MCHAR* name);

// ---- custom buttons ----
class HOST_EXPORT ICustButton {
public:
    explicit ICustButton(HWND h) : hwnd_(h) {}
    HWND GetHwnd() const { return hwnd_; }
    BOOL IsChecked() const { return checked_; }
    void SetCheck(BOOL on) { checked_ = on != 0; }
    BOOL IsCheckButton() const { return checkButton_; }
    void SetType(BOOL check) { checkButton_ = check != 0; }

private:
    HWND hwnd_;
    bool checked_ = false;
    bool checkButton_ = true;
};

// The custom button of a host window; null when `h` is none. Each Get is paired
// with a Release.
HOST_EXPORT ICustButton* GetICustButton(HWND h);
HOST_EXPORT void ReleaseICustButton(ICustButton* b);
// Host side: makes a window a custom button (the host's toolbars do).
HOST_EXPORT ICustButton* CreateCustButton(HWND h);
HOST_EXPORT void DestroyCustButton(HWND h);
// Gets not yet released (for tests).
HOST_EXPORT int OpenCustButtonRefs();

// ---- global utility plug-ins and the colour clipboard ----
class HOST_EXPORT GUP {
public:
    virtual ~GUP() = default;
    virtual Class_ID ClassID() const = 0;
};

constexpr Class_ID COLOR_CLIPBOARD_CLASS_ID(0x44D1AB65, 0x2E4A7EB4);

// The host's colour clipboard: a utility plug-in holding the last copied colour.
class HOST_EXPORT ColorClipboard : public GUP {
public:
    Class_ID ClassID() const override { return COLOR_CLIPBOARD_CLASS_ID; }
    void SetColor(const AColor& c) {
        color_ = c;
        ++sets_;
    }
    AColor GetColor() const { return color_; }
    int SetCount() const { return sets_; }

private:
    AColor color_;
    int sets_ = 0;
};

// The loaded global utility plug-ins.
HOST_EXPORT int GUPCount();
HOST_EXPORT GUP* GUPByIndex(int i);
// The loaded one with that class id, or null.
HOST_EXPORT GUP* FindGUP(Class_ID id);
// Host side: load or unload the colour clipboard (loaded by default).
HOST_EXPORT void SetColorClipboardLoaded(bool on);
HOST_EXPORT ColorClipboard* TheColorClipboard();  // null when not loaded

// ---- common file dialogs ----
// TRUE when the user chose a file (its path is in lpstrFile, cut to nMaxFile - 1
// characters); FALSE on Cancel. The hook, when enabled, sees WM_INITDIALOG
// (lParam: the request), WM_NOTIFY CDN_INITDONE, WM_NOTIFY CDN_FILEOK (before the
// dialog closes with a file) and WM_DESTROY.
HOST_EXPORT BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
HOST_EXPORT BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
// The folder the dialog `dlg` shows now (for hooks); the characters copied, 0
// when `dlg` is not an open dialog (the buffer then holds "").
HOST_EXPORT int CommDlg_OpenSave_GetFolderPath(HWND dlg, wchar_t* buf, int len);
// The dialog's title as shown ("Open" or "Save As" when the request has none).
HOST_EXPORT std::wstring FileDialogTitle(const OPENFILENAMEW& ofn, bool save);

// Filter pairs as the dialogs take them.
class HOST_EXPORT FilterList {
public:
    void Append(const MCHAR* text);
    // The pairs as one block of zero-terminated texts, ending with an empty one;
    // null when empty.
    operator const MCHAR*();
    int Count() const { return static_cast<int>(items_.size()); }

private:
    std::vector<std::wstring> items_;
    std::wstring block_;
};

// The host's list of recently used folders of one dialog, kept per title.
class HOST_EXPORT bmmHistoryList {
public:
    void SetTitle(const MCHAR* title) { title_ = title ? title : L""; }
    const MCHAR* Title() const { return title_.c_str(); }
    // Fills the initial folder with the last folder used under this title, when
    // there is one (the initial folder is kept otherwise).
    void LoadDefaults();
    // The initial folder: written by LoadDefaults and by callers, read by the request.
    MCHAR* DefaultPath() { return defaultPath_; }
    void SetDefaultPath(const MCHAR* p);
    // Binds the list to a dialog and its drop-down list, fills that list.
    void SetDlgInfo(HWND dialog, HWND control);
    void LoadList();
    // Records a folder as the most recent (first, no duplicates).
    void NewPath(const MCHAR* path);
    // Stores the list under its title (the next LoadDefaults sees it).
    void SaveList();
    // The dialog changes to the selected entry of its drop-down list.
    void SetPath(bool changeDir = false);
    const std::vector<std::wstring>& Paths() const { return paths_; }
    // Host side: what the drop-down list shows and selects.
    const std::vector<std::wstring>& ListShown() const { return shown_; }
    void SelectListEntry(int i) { selected_ = i; }

    static constexpr int kMaxPaths = 20;
    static constexpr int kPathChars = 260;

private:
    std::wstring title_;
    MCHAR defaultPath_[kPathChars] = {0};
    std::vector<std::wstring> paths_;
    std::vector<std::wstring> shown_;
    int selected_ = -1;
    HWND dialog_ = nullptr;
    HWND control_ = nullptr;
};

// Host side: the stored folder lists, by title. They persist across runs in a
// file of the plug-in configuration folder, read at first use.
HOST_EXPORT std::vector<std::wstring> StoredFolderHistory(const std::wstring& title);
// Forgets every list, the file included.
HOST_EXPORT void ClearStoredFolderHistories();
// The file the lists are kept in.
HOST_EXPORT std::wstring FolderHistoryFile();
// Test hook: drops the lists in memory only, so that the next use reads the
// file again as a new run would.
HOST_EXPORT void ForgetLoadedFolderHistories();

// The dialog service the host application implements. Calls arrive on the
// main thread; each is modal.
class HOST_EXPORT HostDialogService {
public:
    virtual ~HostDialogService() = default;
    // The HSV dialog: `color` 0x00BBGGRR in and out, `pos` null to let the
    // dialog place itself, `changed` for every change. Positive for OK.
    virtual int PickColor(HWND owner, DWORD& color, const IPoint2* pos, const std::wstring& title,
                          const std::function<void(DWORD)>& changed) = 0;
    // A file dialog. The request's fields say what to show; the dialog writes the
    // chosen path (or nothing) into `chosen`, and reports its current folder through
    // `folderChanged` whenever it changes. True for OK.
    struct FileRequest {
        bool save = false;
        std::wstring title;                                          // as shown
        std::vector<std::pair<std::wstring, std::wstring>> filters;  // (description, pattern)
        std::wstring initialDir;
        std::wstring defExt;
        DWORD flags = 0;
    };
    virtual bool ChooseFile(const FileRequest& request, std::wstring& chosen) = 0;
    // The bitmap manager's image dialogs: a file dialog over the image formats
    // (the request's filters); an output dialog (a save request) may also set a
    // custom gamma for the file. True for OK. Without an image dialog of its own
    // a service shows its file dialog, which sets no gamma.
    struct ImageFileAnswer {
        std::wstring path;
        bool customGamma = false;
        float gamma = 1.0f;
    };
    virtual bool ChooseImageFile(const FileRequest& request, ImageFileAnswer& answer) {
        return ChooseFile(request, answer.path);
    }
    // A message box (MessageBoxW): `type` holds the button set, the icon and the
    // default button (MB_*). Returns the button pressed (IDOK ...).
    virtual int ShowMessage(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) = 0;
};

// The buttons of a message box's set, left to right, and the one its default
// flag names (the first when the flag names none of them).
HOST_EXPORT std::vector<int> MessageBoxButtons(UINT type);
HOST_EXPORT int MessageBoxDefaultButton(UINT type);

// The scripted service used headless: answers come from queues; with an empty
// queue a colour dialog is cancelled, a file dialog cancelled and a message box
// answered with its default button. Every call is recorded.
class HOST_EXPORT ScriptedDialogService : public HostDialogService {
public:
    struct ColorAnswer {
        bool ok = true;
        DWORD color = 0;
        std::vector<DWORD> changes;  // reported to the callback first
    };
    struct ColorCall {
        HWND owner;
        DWORD colorIn;
        std::optional<IPoint2> pos;
        std::wstring title;
    };
    void PushColorAnswer(ColorAnswer a) { colorAnswers_.push_back(std::move(a)); }
    // A path, or nullopt for Cancel. A file name without a folder is taken in the
    // request's initial folder; a name without extension gets the default one.
    void PushFileAnswer(std::optional<std::wstring> path) { fileAnswers_.push_back(std::move(path)); }
    // An image dialog's answer, or nullopt for Cancel; the path is taken as a
    // file answer is. With no image answer queued, the file answers serve.
    void PushImageFileAnswer(std::optional<ImageFileAnswer> a) { imageAnswers_.push_back(std::move(a)); }
    // The button the next message box returns.
    void PushMessageAnswer(int button) { messageAnswers_.push_back(button); }
    struct MessageCall {
        HWND owner;
        std::wstring text;
        std::wstring caption;
        UINT type;
        int answer;  // the button returned
    };
    const std::vector<ColorCall>& ColorCalls() const { return colorCalls_; }
    // File and image dialogs alike, in order.
    const std::vector<FileRequest>& FileRequests() const { return fileRequests_; }
    const std::vector<MessageCall>& MessageCalls() const { return messageCalls_; }
    void Clear();

    int PickColor(HWND owner, DWORD& color, const IPoint2* pos, const std::wstring& title,
                  const std::function<void(DWORD)>& changed) override;
    bool ChooseFile(const FileRequest& request, std::wstring& chosen) override;
    bool ChooseImageFile(const FileRequest& request, ImageFileAnswer& answer) override;
    // Also written to standard error, so that a headless run shows what it was asked.
    int ShowMessage(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) override;

private:
    std::wstring Resolve(const FileRequest& request, const std::wstring& path) const;
    std::deque<ColorAnswer> colorAnswers_;
    std::deque<std::optional<std::wstring>> fileAnswers_;
    std::deque<std::optional<ImageFileAnswer>> imageAnswers_;
    std::deque<int> messageAnswers_;
    std::vector<ColorCall> colorCalls_;
    std::vector<FileRequest> fileRequests_;
    std::vector<MessageCall> messageCalls_;
};

// The service in use (the scripted one unless the application set its own).
HOST_EXPORT HostDialogService* GetHostDialogService();
// Null puts the scripted service back.
HOST_EXPORT void SetHostDialogService(HostDialogService* s);
HOST_EXPORT ScriptedDialogService* GetScriptedDialogService();

// ---- render-region editing (core interface EDITRENDERREGION_INTERFACE) ----
// Published as "EditRenderRegion": its first function switches editing, its
// first property (IsEditing) tells whether editing is on.
class HOST_EXPORT IEditRenderRegion : public FPStaticInterface {
public:
    enum : FunctionID { kEditRegion = 0, kUpdateRegion = 1, kGetIsEditing = 2 };
    IEditRenderRegion();
    // Its first property: whether region editing is on.
    BOOL IsEditing() const { return editing_; }
    // Its first function: switches region editing on or off.
    void EditRegion();
    // Redraws the region from the active viewport's rectangle.
    void UpdateRegion() { ++updates_; }
    int UpdateCount() const { return updates_; }
    int ToggleCount() const { return toggles_; }
    void Reset() {
        editing_ = false;
        updates_ = toggles_ = 0;
    }

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;

private:
    bool editing_ = false;
    int updates_ = 0;
    int toggles_ = 0;
};

HOST_EXPORT IEditRenderRegion* GetEditRenderRegion();
