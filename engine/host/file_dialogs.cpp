// The open and save dialogs for the system's own file kinds, with the host's
// "History:" list of recently used folders kept per dialog title.
#include <climits>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "engine/exports.h"
#include "engine/store/export_guard.h"
#include "engine/store/logger.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/host_ui.h"
#include "platform/sdk/resources.h"

namespace Keldra2 {
namespace {

// Runs the system's modal open or save dialog for one of eight file kinds and copies the chosen
// path into the caller's buffer. RunDialog looks up the category, picks a start folder from the
// history list or a fallback, and passes the address of that list in the request. HistoryHook
// takes the address into g_history when the dialog is created and forwards later notifications to
// the list until the window is destroyed. The two exported functions differ only in the save flag
// and run under ExportGuard.
struct FileCategoryInfo {
    std::vector<std::pair<const wchar_t*, const wchar_t*>> filters;  // description, pattern
    const wchar_t* title;
    const wchar_t* defaultExtension;
};

// ColorInfo 1, Curves 2, Lut3D 3, IccProfile 4, Stamper 5, Applications 6,
// ApplicationIcons 7, Psd 8.
const FileCategoryInfo* FindCategory(int category) {
    // An entry's place is its category number less one, so Psd, 8, must stay at index 7; inserting
    // in the middle renumbers the rest. Being static, the table outlives each returned pointer.
    static const FileCategoryInfo categories[] = {
        {{{L"Keldra Color Correction Settings (*.qcs)", L"*.qcs"}}, L"Color Correction Settings", L"qcs"},
        {{{L"Adobe Curves File (*.acv)", L"*.acv"}}, L"Adobe Curves File", L"acv"},
        {{{L"Irridas CUBE (*.cube)", L"*.cube"}}, L"3D LUT file", L"cube"},
        {{{L"ICC Profile (*.icc, *.icm)", L"*.icc;*.icm"}}, L"ICC Profile", L"icc"},
        {{{L"Stamping Info (*.stp)", L"*.stp"}}, L"Stamping Info", L"stp"},
        {{{L"Applications (*.exe)", L"*.exe"}}, L"Keldra Applications", L"exe"},
        {{{L"Image (*.png, *.jpg, *.bmp)", L"*.png;*.jpg;*.jpeg;*.bmp"}, {L"Application (*.exe)", L"*.exe"}},
         L"Keldra Applications",
         L"exe"},
        {{{L"PSD file (*.PSD)", L"*.psd"}}, L"Keldra PSD Exporter", L"psd"},
    };
    // Null does not stop the dialog: RunDialog then opens it without filters, title or default
    // extension.
    if (category < 1 || category > 8) return nullptr;
    return &categories[category - 1];
}

constexpr int kDialogTemplate = 108;
constexpr int kHistoryList = 1001;
constexpr DWORD kDialogFlags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE |
                               OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;  // 0x881864
// The file buffer holds the platform's longest path; a longer one is reported, never cut.
constexpr size_t kFileChars = PATH_MAX + 1;

// The history list of the one dialog that is open (the dialogs are modal and never nested).
bmmHistoryList* g_history = nullptr;

std::wstring CurrentFolder(HWND dlg) {
    std::vector<wchar_t> folder(kFileChars, 0);
    if (CommDlg_OpenSave_GetFolderPath(dlg, folder.data(), static_cast<int>(folder.size())) <= 0) return L"";
    folder.back() = 0;
    return folder.data();
}

UINT_PTR HistoryHook(HWND dlg, unsigned msg, WPARAM wParam, LPARAM lParam) {
    try {
        switch (msg) {
            case WM_INITDIALOG: {
                // For an Explorer-style hook, lParam here is the request RunDialog filled in. Its
                // lCustData points at a local of RunDialog, which stays alive because the modal
                // call returns before that local is destroyed.
                auto* request = reinterpret_cast<OPENFILENAMEW*>(lParam);
                g_history = request ? reinterpret_cast<bmmHistoryList*>(request->lCustData) : nullptr;
                if (g_history) {
                    g_history->SetDlgInfo(dlg, nullptr);
                    g_history->LoadList();
                }
                break;
            }
            case WM_NOTIFY: {
                auto* note = reinterpret_cast<OFNOTIFYW*>(lParam);
                if (!note || !g_history) break;
                if (note->hdr.code == CDN_INITDONE) {
                    if (note->lpOFN && note->lpOFN->lpstrInitialDir)
                        g_history->NewPath(note->lpOFN->lpstrInitialDir);
                } else if (note->hdr.code == CDN_FILEOK) {
                    // Remembered for the next dialog with this title.
                    const std::wstring folder = CurrentFolder(dlg);
                    g_history->NewPath(folder.c_str());
                    // Reached only on an accepted choice, so cancelling saves nothing.
                    g_history->SaveList();
                }
                break;
            }
            case WM_COMMAND:
                // The low word is the control id and the high word the notification code: a new
                // selection in list 1001 (0x3E9) arrives as 0x000103E9.
                if (g_history && (wParam & 0xFFFF) == kHistoryList &&
                    ((wParam >> 16) & 0xFFFF) == CBN_SELCHANGE)
                    g_history->SetPath(false);
                break;
            case WM_DESTROY: g_history = nullptr; break;
            default: break;
        }
    } catch (...) {
        // The caller is the system's dialog code, which a C++ exception must not unwind through,
        // so it ends here and the dialog carries on.
        LogMessage(L"File dialog hook failed.");
    }
    return 0;
}

// 1 chosen, 0 cancelled, -1 the chosen path does not fit `sb`.
int RunDialog(bool save, int fileCategory, wchar_t* sb, int sbLength, const wchar_t* defaultPath) {
    // An unusable buffer counts as cancelled. Past this check the buffer starts as an empty string
    // and stays so unless 1 is returned.
    if (!sb || sbLength <= 0) return 0;
    sb[0] = 0;
    const FileCategoryInfo* info = FindCategory(fileCategory);

    FilterList filters;
    if (info)
        for (const auto& [description, pattern] : info->filters) {
            filters.Append(description);
            filters.Append(pattern);
        }
    std::vector<wchar_t> file(kFileChars, 0);

    bmmHistoryList history;
    // The title is set before the first load because the remembered folders are kept per title.
    history.SetTitle(info ? info->title : L"");
    history.SetDefaultPath(L"");
    history.LoadDefaults();
    std::wstring start;
    // A remembered folder wins over the caller's defaultPath, which is used only when the history
    // is empty; the host's plug-in configuration folder comes last.
    if (!history.Paths().empty())
        start = history.Paths().front();
    else if (defaultPath && *defaultPath)
        start = defaultPath;
    else
        start = IPathConfigMgr::GetPathConfigMgr()->GetDir(APP_PLUGCFG_DIR);
    history.SetDefaultPath(start.c_str());
    history.LoadDefaults();

    OPENFILENAMEW request;
    request.hwndOwner = GetCOREInterface()->GetMAXHWnd();
    request.hInstance = ModuleHandleOf(reinterpret_cast<const void*>(&HistoryHook));
    request.lpstrFilter = filters;
    request.lpstrFile = file.data();
    request.nMaxFile = static_cast<DWORD>(file.size());
    // The full folder, not the list's fixed-size copy of it.
    request.lpstrInitialDir = start.c_str();
    request.lpstrTitle = info ? info->title : nullptr;
    request.Flags = kDialogFlags;
    request.lpstrDefExt = info ? info->defaultExtension : nullptr;
    request.lCustData = reinterpret_cast<LPARAM>(&history);
    request.lpfnHook = &HistoryHook;
    request.lpTemplateName = kDialogTemplate;

    const BOOL ok = save ? GetSaveFileNameW(&request) : GetOpenFileNameW(&request);
    // Covers a dialog that ended without WM_DESTROY reaching the hook, so that no pointer to the
    // local list survives this call.
    g_history = nullptr;
    if (!ok) return 0;
    const size_t length = std::wcslen(file.data());
    // Both tests leave room for the terminator. With sbLength 260, a path of 259 characters is
    // copied and one of 260 gives -1 with nothing copied.
    if (length + 1 >= file.size() || length + 1 > static_cast<size_t>(sbLength)) {
        LogFormat(L"The chosen path is longer than %i characters.", sbLength - 1);
        return -1;
    }
    std::wmemcpy(sb, file.data(), length + 1);
    return 1;
}

}  // namespace
}  // namespace Keldra2

// The 0 handed to ExportGuard is the value RunDialog uses for a cancelled dialog.
KELDRA_API int QuonGetOpenFilename(int fileCategory, wchar_t* sb, int sbLength, const wchar_t* defaultPath) {
    return Keldra2::ExportGuard("QuonGetOpenFilename", 0, [&] {
        return Keldra2::RunDialog(false, fileCategory, sb, sbLength, defaultPath);
    });
}

KELDRA_API int QuonGetSaveFilename(int fileCategory, wchar_t* sb, int sbLength, const wchar_t* defaultPath) {
    return Keldra2::ExportGuard("QuonGetSaveFilename", 0, [&] {
        return Keldra2::RunDialog(true, fileCategory, sb, sbLength, defaultPath);
    });
}
