/*
 * Backs the host's interface services with state at file scope: one colour manager, the dialog
 * service in use, the folder lists, the custom buttons, the colour clipboard and the render-region
 * interface. HSVDlg_Do and the file dialogs turn their C-style arguments into a request, hand it
 * to GetHostDialogService and copy the result back, calling the caller's callback or hook on the
 * way. Folder lists are read from their file at first use and the whole file is rewritten on each
 * save, so a load has to come before a change. No locking guards this state.
 */
#include "platform/sdk/host_ui.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

#include "platform/sdk/file_write.h"
#include "platform/sdk/notify.h"
#include "platform/sdk/sdk_text.h"

namespace fs = std::filesystem;

// ---- colours ----

IColorManager::IColorManager() {
    // The host's dark scheme.
    std::fill(std::begin(colors_), std::end(colors_), RGB(0, 0, 0));
    // Ids without a line here, such as kSubObjectColor, stay black, which is also what GetColor
    // returns for an id out of range.
    colors_[kBackground] = RGB(68, 68, 68);
    colors_[kText] = RGB(220, 220, 220);
    colors_[kActiveCommand] = RGB(86, 142, 200);
    colors_[kHilight] = RGB(95, 95, 95);
    colors_[kShadow] = RGB(40, 40, 40);
    colors_[kWindow] = RGB(55, 55, 55);
    colors_[kActiveCaption] = RGB(86, 142, 200);
    colors_[kToolTipBackground] = RGB(255, 255, 225);
    colors_[kToolTipText] = RGB(0, 0, 0);
    colors_[kHilightText] = RGB(255, 255, 255);
    colors_[kWindowText] = RGB(230, 230, 230);
    colors_[kItemHilight] = RGB(86, 142, 200);
    colors_[kPressedButton] = RGB(86, 142, 200);
}

COLORREF IColorManager::GetColor(int id) const {
    if (id < 0 || id >= kNumColorManIDs) return RGB(0, 0, 0);
    return colors_[id];
}

void IColorManager::SetColor(int id, COLORREF c) {
    if (id >= 0 && id < kNumColorManIDs) colors_[id] = c;
}

namespace {
IColorManager g_colorMan;
bool g_colorManOn = true;
}  // namespace

IColorManager* GetColorManager() { return g_colorManOn ? &g_colorMan : nullptr; }
void SetColorManagerAvailable(bool on) { g_colorManOn = on; }

// ---- dialogs ----

namespace {
ScriptedDialogService g_scripted;
HostDialogService* g_dialogs = nullptr;
}  // namespace

HostDialogService* GetHostDialogService() { return g_dialogs ? g_dialogs : &g_scripted; }
// The pointer is not owned: the service must outlive its use here, or be replaced by null before
// it goes away.
void SetHostDialogService(HostDialogService* s) { g_dialogs = s; }
ScriptedDialogService* GetScriptedDialogService() { return &g_scripted; }

void ScriptedDialogService::Clear() {
    colorAnswers_.clear();
    fileAnswers_.clear();
    imageAnswers_.clear();
    messageAnswers_.clear();
    colorCalls_.clear();
    fileRequests_.clear();
    messageCalls_.clear();
}

int ScriptedDialogService::PickColor(HWND owner, DWORD& color, const IPoint2* pos, const std::wstring& title,
                                     const std::function<void(DWORD)>& changed) {
    ColorCall call{owner, color, pos ? std::optional<IPoint2>(*pos) : std::nullopt, title};
    // Recorded before the queue is looked at, so a call that ends in Cancel for want of an answer
    // is listed too.
    colorCalls_.push_back(call);
    if (colorAnswers_.empty()) return 0;
    // Taken off the queue before the changes are reported, so a callback that opens another colour
    // dialog gets the next answer and not this one again.
    ColorAnswer a = std::move(colorAnswers_.front());
    colorAnswers_.pop_front();
    if (changed)
        for (DWORD c : a.changes) changed(c);
    // A cancelled answer has still reported its changes by now, as a user may try colours and then
    // cancel; `color` keeps its value.
    if (!a.ok) return 0;
    color = a.color;
    return 1;
}

// Completes a scripted path from the request. With initial folder "/maps" and default extension
// "png", "wood" becomes "/maps/wood.png", while "/tmp/wood.jpg" stays as it is. An ending such as
// ".2" in "v1.2" counts as an extension, so nothing is added there.
std::wstring ScriptedDialogService::Resolve(const FileRequest& request, const std::wstring& path) const {
    fs::path p = hostsdk::PathFromWide(path);
    if (!p.has_parent_path() && !request.initialDir.empty())
        p = hostsdk::PathFromWide(request.initialDir) / p;
    if (!p.has_extension() && !request.defExt.empty()) p += "." + hostsdk::Utf8(request.defExt);
    return hostsdk::WideFromPath(p);
}

bool ScriptedDialogService::ChooseFile(const FileRequest& request, std::wstring& chosen) {
    fileRequests_.push_back(request);
    if (fileAnswers_.empty()) return false;
    std::optional<std::wstring> a = std::move(fileAnswers_.front());
    fileAnswers_.pop_front();
    // An empty path counts as Cancel, like nullopt. The answer is used up either way and `chosen`
    // is left alone.
    if (!a || a->empty()) return false;
    chosen = Resolve(request, *a);
    return true;
}

bool ScriptedDialogService::ChooseImageFile(const FileRequest& request, ImageFileAnswer& answer) {
    // ChooseFile records the request itself, so this branch must come before the push below or the
    // request would be listed twice. Resetting the answer first leaves it without a custom gamma.
    if (imageAnswers_.empty()) {
        answer = ImageFileAnswer{};
        return ChooseFile(request, answer.path);
    }
    fileRequests_.push_back(request);
    std::optional<ImageFileAnswer> a = std::move(imageAnswers_.front());
    imageAnswers_.pop_front();
    if (!a || a->path.empty()) return false;
    answer = *a;
    answer.path = Resolve(request, a->path);
    return true;
}

std::vector<int> MessageBoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO: return {IDYES, IDNO};
        case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
        case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
        default: return {IDOK};
    }
}

int MessageBoxDefaultButton(UINT type) {
    const std::vector<int> buttons = MessageBoxButtons(type);
    // The default-button flags are multiples of 0x100, so the shift gives an index from 0.
    // MB_YESNO with MB_DEFBUTTON2 gives 1, hence IDNO; with MB_DEFBUTTON3 the index 2 is past the
    // two buttons and IDYES is used.
    const size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int ScriptedDialogService::ShowMessage(HWND owner, const std::wstring& text, const std::wstring& caption,
                                       UINT type) {
    int answer = MessageBoxDefaultButton(type);
    if (!messageAnswers_.empty()) {
        // A queued answer is returned as it is, without a check that the box has such a button.
        answer = messageAnswers_.front();
        messageAnswers_.pop_front();
    }
    messageCalls_.push_back({owner, text, caption, type, answer});
    std::fprintf(stderr, "Message box \"%s\": %s -> %d\n", hostsdk::Utf8(caption).c_str(),
                 hostsdk::Utf8(text).c_str(), answer);
    return answer;
}

int HSVDlg_Do(HWND owner, DWORD* lpc, IPoint2* spos, HSVCallback* callBack, const MCHAR* name) {
    if (!lpc) return 0;
    // The service works on a copy, so a cancelled dialog leaves the caller's colour unchanged
    // whatever the service wrote.
    DWORD color = *lpc;
    std::function<void(DWORD)> changed;
    if (callBack) changed = [callBack](DWORD c) { callBack->ColorChanged(c, FALSE); };
    int r = GetHostDialogService()->PickColor(owner, color, spos, name ? name : L"", changed);
    // Called after OK and Cancel alike, and before *lpc is updated. The position is the one passed
    // in, or a default IPoint2 when there was none.
    if (callBack) callBack->BeingDestroyed(spos ? *spos : IPoint2{});
    if (r > 0) *lpc = color;
    return r > 0 ? 1 : 0;
}

// ---- file dialogs ----

namespace {

// The dialog that is open now, for CommDlg_OpenSave_GetFolderPath.
struct OpenDialog {
    int token = 0;
    std::wstring folder;
};
// Points at a local of the running RunFileDialog and is null when no file dialog is open. The
// address of that local doubles as the dialog's window handle.
OpenDialog* g_openDialog = nullptr;

// Reads pairs of zero-terminated texts up to an empty description: "PNG\0*.png\0\0" gives one
// pair. A null block gives no pairs.
std::vector<std::pair<std::wstring, std::wstring>> SplitFilter(const wchar_t* block) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    if (!block) return out;
    const wchar_t* p = block;
    while (*p) {
        std::wstring desc = p;
        p += desc.size() + 1;
        std::wstring pattern = p;
        p += pattern.size() + 1;
        out.emplace_back(desc, pattern);
        // After an empty pattern `p` may already be past the block's closing zero, so reading on
        // could leave the block.
        if (pattern.empty()) break;
    }
    return out;
}

// Runs one modal file dialog and plays the window messages a hook expects around it. The order
// matters: the dialog is registered and its folder set before the first hook call, so that a hook
// can ask for the folder at once.
BOOL RunFileDialog(OPENFILENAMEW* ofn, bool save) {
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
    OpenDialog dlg;
    HWND hdlg = &dlg;
    bool hook = (ofn->Flags & OFN_ENABLEHOOK) && ofn->lpfnHook;
    OpenDialog* outer = g_openDialog;
    g_openDialog = &dlg;
    // Puts the enclosing dialog back on each way out, exceptions included, so a hook may open a
    // second file dialog while the first is still open.
    struct Restore {
        OpenDialog* outer;
        ~Restore() { g_openDialog = outer; }
    } restore{outer};

    HostDialogService::FileRequest req;
    req.save = save;
    req.title = FileDialogTitle(*ofn, save);
    req.filters = SplitFilter(ofn->lpstrFilter);
    req.initialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : L"";
    req.defExt = ofn->lpstrDefExt ? ofn->lpstrDefExt : L"";
    req.flags = ofn->Flags;
    dlg.folder = req.initialDir;

    auto notify = [&](int code, const wchar_t* file) {
        if (!hook) return;
        OFNOTIFYW n;
        n.hdr.hwndFrom = hdlg;
        n.hdr.code = code;
        n.lpOFN = ofn;
        n.pszFile = file;
        ofn->lpfnHook(hdlg, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    };
    if (hook) ofn->lpfnHook(hdlg, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(ofn));
    notify(CDN_INITDONE, nullptr);

    std::wstring chosen;
    bool ok = GetHostDialogService()->ChooseFile(req, chosen);
    if (ok) {
        // Set before CDN_FILEOK so that a hook asking for the folder gets the chosen file's folder
        // and not the initial one.
        dlg.folder = hostsdk::WideFromPath(hostsdk::PathFromWide(chosen).parent_path());
        notify(CDN_FILEOK, chosen.c_str());
        // Leaves room for the closing zero: with nMaxFile = 5, "abcdef" is stored as "abcd". The
        // check for nMaxFile = 0 at the top keeps the subtraction from wrapping. The hook has
        // already seen the full path through pszFile.
        size_t n = std::min<size_t>(chosen.size(), ofn->nMaxFile - 1);
        std::copy(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(n), ofn->lpstrFile);
        ofn->lpstrFile[n] = 0;
    }
    // Sent on Cancel too, while the dialog is still registered, so the hook can still read the
    // folder here.
    if (hook) ofn->lpfnHook(hdlg, WM_DESTROY, 0, 0);
    return ok ? TRUE : FALSE;
}

}  // namespace

std::wstring FileDialogTitle(const OPENFILENAMEW& ofn, bool save) {
    if (ofn.lpstrTitle && *ofn.lpstrTitle) return ofn.lpstrTitle;
    return save ? L"Save As" : L"Open";
}

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return RunFileDialog(ofn, false); }
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return RunFileDialog(ofn, true); }

int CommDlg_OpenSave_GetFolderPath(HWND dlg, wchar_t* buf, int len) {
    if (!buf || len <= 0) return 0;
    buf[0] = 0;
    // Runs at most once: g_openDialog is the innermost dialog, so the handle of an outer one gets
    // 0 while another is open on top of it.
    for (OpenDialog* d = g_openDialog; d; d = nullptr) {
        if (static_cast<HWND>(d) != dlg) break;
        size_t n = std::min<size_t>(d->folder.size(), static_cast<size_t>(len - 1));
        std::copy(d->folder.begin(), d->folder.begin() + static_cast<std::ptrdiff_t>(n), buf);
        buf[n] = 0;
        return static_cast<int>(n);
    }
    return 0;
}

void FilterList::Append(const MCHAR* text) { items_.emplace_back(text ? text : L""); }

// Rebuilds the block at each conversion, so a pointer from an earlier one must not be used
// afterwards. "PNG" and "*.png" give "PNG\0*.png\0\0", the form SplitFilter reads.
FilterList::operator const MCHAR*() {
    if (items_.empty()) return nullptr;
    block_.clear();
    for (const auto& s : items_) {
        block_ += s;
        block_ += L'\0';
    }
    if (items_.size() % 2) block_ += L'\0';  // a description without pattern
    block_ += L'\0';
    return block_.c_str();
}

namespace {
std::map<std::wstring, std::vector<std::wstring>> g_histories;
bool g_historiesLoaded = false;

// One list per title: a "[title]" line, then one "path=" line per folder, the
// most recent first. UTF-8.
constexpr const char* kHistoryFileName = "FolderHistory.ini";

// A line break inside a title or path would split its line in the file and be read back as
// something else. Such entries last in memory but are not written.
bool Storable(const std::wstring& s) { return s.find_first_of(L"\r\n") == std::wstring::npos; }

void AddLoaded(std::vector<std::wstring>& list, std::wstring path) {
    // A path needs room for its closing zero in a kPathChars buffer, so the longest one accepted
    // has 259 characters.
    if (path.empty() || path.size() >= static_cast<size_t>(bmmHistoryList::kPathChars)) return;
    if (list.size() >= static_cast<size_t>(bmmHistoryList::kMaxPaths)) return;
    if (std::find(list.begin(), list.end(), path) != list.end()) return;
    list.push_back(std::move(path));
}

void LoadHistories() {
    if (g_historiesLoaded) return;
    // Set before the file is opened, so a missing file is not tried again at each use; the lists
    // then start empty.
    g_historiesLoaded = true;
    g_histories.clear();
    std::ifstream in(hostsdk::PathFromWide(FolderHistoryFile()), std::ios::binary);
    if (!in) return;
    std::string line;
    // Stays valid while further titles are added, because a std::map does not move its elements.
    // Path lines before the first title have no list and are dropped.
    std::vector<std::wstring>* current = nullptr;
    while (std::getline(in, line)) {
        // The stream is binary, so a file with CRLF line ends still carries the '\r' here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            current = &g_histories[hostsdk::Wide(line.substr(1, line.size() - 2))];
        } else if (current && line.rfind("path=", 0) == 0) {
            AddLoaded(*current, hostsdk::Wide(line.substr(5)));
        }
    }
}

// Written to a temporary file in the same folder and renamed into place, so a
// crash mid-write keeps the previous lists.
void SaveHistories() {
    const std::wstring file = FolderHistoryFile();
    if (file.empty()) return;
    std::string text;
    for (const auto& [title, paths] : g_histories) {
        if (!Storable(title)) continue;
        text += "[" + hostsdk::Utf8(title) + "]\n";
        for (const auto& p : paths)
            if (Storable(p)) text += "path=" + hostsdk::Utf8(p) + "\n";
    }
    hostsdk::ReplaceFileContents(hostsdk::PathFromWide(file), text, hostsdk::AtomicFile::kSync);
}
}  // namespace

std::wstring FolderHistoryFile() {
    std::wstring dir = IPathConfigMgr::GetPathConfigMgr()->GetDir(APP_PLUGCFG_DIR);
    // No configuration folder means no file: loading then finds nothing and SaveHistories returns
    // early, leaving the lists in memory.
    if (dir.empty()) return L"";
    return hostsdk::WideFromPath(hostsdk::PathFromWide(dir) / kHistoryFileName);
}

std::vector<std::wstring> StoredFolderHistory(const std::wstring& title) {
    LoadHistories();
    auto it = g_histories.find(title);
    return it == g_histories.end() ? std::vector<std::wstring>() : it->second;
}

void ClearStoredFolderHistories() {
    g_histories.clear();
    // Marked as loaded so that the next use does not read the file again, even if removing it
    // failed.
    g_historiesLoaded = true;
    std::wstring file = FolderHistoryFile();
    std::error_code ec;
    if (!file.empty()) fs::remove(hostsdk::PathFromWide(file), ec);
}

void ForgetLoadedFolderHistories() {
    g_histories.clear();
    g_historiesLoaded = false;
}

void bmmHistoryList::SetDefaultPath(const MCHAR* p) {
    std::wstring s = p ? p : L"";
    size_t n = std::min<size_t>(s.size(), kPathChars - 1);
    std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), defaultPath_);
    defaultPath_[n] = 0;
}

void bmmHistoryList::LoadDefaults() {
    LoadHistories();
    auto it = g_histories.find(title_);
    // With nothing stored under the title, both the paths and the initial folder stay. Otherwise
    // the stored list replaces the paths, and entries added by NewPath but not saved are lost.
    if (it == g_histories.end()) return;
    paths_ = it->second;
    if (!paths_.empty()) SetDefaultPath(paths_.front().c_str());
}

void bmmHistoryList::SetDlgInfo(HWND dialog, HWND control) {
    dialog_ = dialog;
    control_ = control;
}

void bmmHistoryList::LoadList() {
    LoadDefaults();
    shown_ = paths_;
    selected_ = shown_.empty() ? -1 : 0;
}

void bmmHistoryList::NewPath(const MCHAR* path) {
    if (!path || !*path) return;
    // Copied first, as `path` may point into an entry that the erase below removes. With A, B, C
    // in the list, adding C gives C, A, B.
    std::wstring p = path;
    paths_.erase(std::remove(paths_.begin(), paths_.end(), p), paths_.end());
    paths_.insert(paths_.begin(), p);
    if (paths_.size() > static_cast<size_t>(kMaxPaths)) paths_.resize(kMaxPaths);
}

void bmmHistoryList::SaveList() {
    // SaveHistories writes the file from memory alone, so without this load the lists of the other
    // titles would be lost.
    LoadHistories();
    std::vector<std::wstring> kept(
        paths_.begin(),
        paths_.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(paths_.size(), kMaxPaths)));
    g_histories[title_] = std::move(kept);
    SaveHistories();
}

void bmmHistoryList::SetPath(bool changeDir) {
    (void)changeDir;
    // SelectListEntry stores an index unchecked, so the range is tested here; -1 means that
    // nothing is selected.
    if (selected_ < 0 || selected_ >= static_cast<int>(shown_.size())) return;
    if (g_openDialog && static_cast<HWND>(g_openDialog) == dialog_)
        g_openDialog->folder = shown_[static_cast<size_t>(selected_)];
}

// ---- custom buttons ----

namespace {
// Owns the buttons. The pointers handed out stay valid until DestroyCustButton is called for that
// window, however many Gets are open.
std::map<HWND, std::unique_ptr<ICustButton>> g_buttons;
int g_buttonRefs = 0;
}  // namespace

ICustButton* GetICustButton(HWND h) {
    auto it = g_buttons.find(h);
    if (!h || it == g_buttons.end()) return nullptr;
    ++g_buttonRefs;
    return it->second.get();
}

void ReleaseICustButton(ICustButton* b) {
    // Lowers one count shared by all buttons and frees nothing.
    if (b) --g_buttonRefs;
}

ICustButton* CreateCustButton(HWND h) {
    auto& slot = g_buttons[h];
    // A second call for the same window returns the existing button with its state kept.
    if (!slot) slot = std::make_unique<ICustButton>(h);
    return slot.get();
}

void DestroyCustButton(HWND h) { g_buttons.erase(h); }
int OpenCustButtonRefs() { return g_buttonRefs; }

// ---- utility plug-ins ----

namespace {
ColorClipboard g_colorClipboard;
bool g_colorClipboardLoaded = true;
}  // namespace

int GUPCount() { return g_colorClipboardLoaded ? 1 : 0; }
// The clipboard is the single utility plug-in, at index 0. Unloading hides it but keeps its colour
// and count for when it is loaded again.
GUP* GUPByIndex(int i) { return i == 0 && g_colorClipboardLoaded ? &g_colorClipboard : nullptr; }

GUP* FindGUP(Class_ID id) {
    for (int i = 0; i < GUPCount(); ++i)
        if (GUP* g = GUPByIndex(i); g && g->ClassID() == id) return g;
    return nullptr;
}

void SetColorClipboardLoaded(bool on) { g_colorClipboardLoaded = on; }
ColorClipboard* TheColorClipboard() { return g_colorClipboardLoaded ? &g_colorClipboard : nullptr; }

// ---- render region ----

IEditRenderRegion::IEditRenderRegion()
    : FPStaticInterface(EDITRENDERREGION_INTERFACE, L"EditRenderRegion", 0, nullptr, FP_CORE) {
    // The ids registered here are the ones _dispatch_fn switches on, so a new function needs both
    // an entry here and a case there.
    AppendFunction(kEditRegion, L"EditRegion", 0, TYPE_VOID, {});
    AppendFunction(kUpdateRegion, L"UpdateRegion", 0, TYPE_VOID, {});
    AppendProperty(kGetIsEditing, FP_NO_FUNCTION, L"IsEditing", 0, TYPE_BOOL);
}

FPStatus IEditRenderRegion::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams*) {
    switch (fid) {
        case kEditRegion:
            EditRegion();
            // The function returns nothing, so whatever the caller had in `result` is cleared. An
            // unknown id leaves it untouched.
            result = FPValue();
            return FPS_OK;
        case kUpdateRegion:
            UpdateRegion();
            result = FPValue();
            return FPS_OK;
        case kGetIsEditing: result = FPValue(IsEditing() != 0); return FPS_OK;
        default: return FPS_NO_SUCH_FUNCTION;
    }
}

void IEditRenderRegion::EditRegion() {
    editing_ = !editing_;
    ++toggles_;
}

IEditRenderRegion* GetEditRenderRegion() {
    // Built at the first call, whether that is the load-time initialiser below or an earlier
    // caller, so both get the same object.
    static IEditRenderRegion* region = new IEditRenderRegion();  // a core interface for the whole run
    return region;
}

namespace {
// Registered while the SDK loads, so that scripts find it from the start.
[[maybe_unused]] IEditRenderRegion* const g_editRegionAtLoad = GetEditRenderRegion();
}  // namespace
