/*
 * Recognises host dialogs by structure: window class, owner and the number and kind of their
 * direct children, never by title. Each search walks the top-level windows with one callback,
 * which walks a candidate's children with a second and stops at the first match. The progress
 * searches keep their state in file-level objects, so they must not overlap, and the bar handles
 * stay there for later position queries until Reset. The frame search carries its state on the
 * stack instead. Without a window system the enumerations visit nothing, so no search succeeds.
 */
#include "engine/host/window_finders.h"

#include <cwchar>

#ifndef KELDRA_NO_WINDOW_SYSTEM
#include "platform/win32/win32.h"
#endif

namespace Keldra2 {
namespace {

// The window calls the finders make. A build without a window system (the
// sanitizer tree leaves the Qt-based window registry out) has no windows.
#ifndef KELDRA_NO_WINDOW_SYSTEM
using WindowProc = WNDENUMPROC;
BOOL EnumTop(WindowProc proc, LPARAM l) { return ::EnumWindows(proc, l); }
BOOL EnumChildren(HWND h, WindowProc proc, LPARAM l) { return ::EnumChildWindows(h, proc, l); }
bool Visible(HWND h) { return ::IsWindowVisible(h) != 0; }
// For a top-level pop-up, GetParent gives the owner window, which is why the same call serves to
// test both dialogs and child controls.
HWND Parent(HWND h) { return ::GetParent(h); }
bool HasClass(HWND h, const wchar_t* name) {
    // Holds 63 characters and a terminator; longer class names are cut, which cannot produce a
    // match with the short names used here.
    wchar_t buf[64] = {};
    if (::GetClassNameW(h, buf, 64) <= 0) return false;
    return std::wcscmp(buf, name) == 0;
}
unsigned ProgressOf(HWND bar) { return static_cast<unsigned>(::SendMessageW(bar, PBM_GETPOS, 0, 0)); }
#else
using WindowProc = BOOL (*)(HWND, LPARAM);
BOOL EnumTop(WindowProc, LPARAM) { return TRUE; }
BOOL EnumChildren(HWND, WindowProc, LPARAM) { return TRUE; }
bool Visible(HWND) { return false; }
HWND Parent(HWND) { return nullptr; }
bool HasClass(HWND, const wchar_t*) { return false; }
unsigned ProgressOf(HWND) { return 0; }
#endif

constexpr const wchar_t* kDialog = L"#32770";
constexpr const wchar_t* kProgressBar = L"msctls_progress32";
// Returned in place of a position when no bar is recorded; 0 would not do, as it is a real
// position.
constexpr unsigned kNoBar = 0xFFFFFFFFu;

struct StandardSearch {
    HWND owner = nullptr;
    bool found = false;
    HWND bar = nullptr;  // never cleared: the last candidate's first bar stays
    HWND dialog = nullptr;
    int bars = 0, buttons = 0, rollups = 0;
} g_standard;

struct BatchSearch {
    bool found = false;
    HWND overall = nullptr, frame = nullptr;
    HWND dialog = nullptr;
    int bars = 0;
} g_batch;

// Win32 child enumeration also visits grandchildren, so without the parent test controls nested
// inside a rollup would spoil the counts.
BOOL EnumProgressChildProc(HWND h, LPARAM) {
    StandardSearch& s = g_standard;
    if (Parent(h) != s.dialog) return TRUE;  // direct children only
    if (HasClass(h, kProgressBar)) {
        if (s.bars++ == 0) s.bar = h;
    } else if (HasClass(h, L"Button")) {
        ++s.buttons;
    } else if (HasClass(h, L"RollupWindow")) {
        ++s.rollups;
    }
    return TRUE;
}

BOOL EnumProgressWindowProc(HWND h, LPARAM) {
    StandardSearch& s = g_standard;
    if (!Visible(h) || Parent(h) != s.owner || !HasClass(h, kDialog)) return TRUE;
    s.dialog = h;
    // Counts start again for each candidate; otherwise the controls of a rejected dialog would add
    // to those of the next.
    s.bars = s.buttons = s.rollups = 0;
    EnumChildren(h, EnumProgressChildProc, 0);
    // A dialog with two bars, one button and one rollup matches; one with three bars does not,
    // whatever else it holds.
    if (s.bars == 2 && s.buttons >= 1 && s.buttons <= 3 && s.rollups == 1) {
        s.found = true;
        return FALSE;
    }
    return TRUE;
}

BOOL EnumBatchProgressChildProc(HWND h, LPARAM) {
    BatchSearch& s = g_batch;
    if (Parent(h) != s.dialog || !HasClass(h, kProgressBar)) return TRUE;
    // The roles follow enumeration order: the first bar is the overall one, the second the
    // frame's. A third is only counted, since the match needs exactly three.
    if (s.bars == 0) s.overall = h;
    if (s.bars == 1) s.frame = h;
    ++s.bars;
    return TRUE;
}

// Unlike the standard search, this one does not test the owner, so any visible dialog with three
// direct progress bars matches.
BOOL EnumBatchProgressWindowProc(HWND h, LPARAM) {
    BatchSearch& s = g_batch;
    if (!Visible(h) || !HasClass(h, kDialog)) return TRUE;
    s.dialog = h;
    s.bars = 0;
    EnumChildren(h, EnumBatchProgressChildProc, 0);
    if (s.bars == 3) {
        s.found = true;
        return FALSE;
    }
    return TRUE;
}

// Passed to the callbacks as a pointer in the LPARAM. That works because the enumeration ends
// before FindFrameWindow returns.
struct FrameSearch {
    HWND owner;
    const std::vector<HWND>* tracked;
    HWND candidate = nullptr;
    bool firstChildIsImage = false;
    HWND found = nullptr;
};

BOOL EnumFirstChildProc(HWND h, LPARAM l) {
    auto* s = reinterpret_cast<FrameSearch*>(l);
    s->firstChildIsImage = Parent(h) == s->candidate && HasClass(h, L"BitmapWindow");
    return FALSE;  // only the first child counts, whatever its class
}

BOOL EnumFrameWindowProc(HWND h, LPARAM l) {
    auto* s = reinterpret_cast<FrameSearch*>(l);
    if (Parent(h) != s->owner || !HasClass(h, kDialog)) return TRUE;
    // Windows the caller already tracks are passed over, so repeated calls can find further frame
    // windows.
    for (HWND t : *s->tracked)
        if (t == h) return TRUE;
    s->candidate = h;
    // Must be cleared for each candidate: a dialog without children never reaches the child
    // callback and would inherit the previous answer.
    s->firstChildIsImage = false;
    EnumChildren(h, EnumFirstChildProc, l);
    if (!s->firstChildIsImage) return TRUE;
    s->found = h;
    return FALSE;
}

}  // namespace

bool ProgressWindowFinder::FindStandard(HWND mainWindow) {
    g_standard.found = false;
    g_standard.owner = mainWindow;
    EnumTop(EnumProgressWindowProc, 0);
    return g_standard.found;
}

bool ProgressWindowFinder::FindBatch() {
    g_batch.found = false;
    EnumTop(EnumBatchProgressWindowProc, 0);
    return g_batch.found;
}

// kNoBar means that no bar has been recorded since the start or the last Reset, not that the
// latest search failed.
unsigned ProgressWindowFinder::GetProgBarPos() {
    return g_standard.bar ? ProgressOf(g_standard.bar) : kNoBar;
}

unsigned ProgressWindowFinder::BatchFrameProgress() {
    return g_batch.frame ? ProgressOf(g_batch.frame) : kNoBar;
}

unsigned ProgressWindowFinder::BatchOverallProgress() {
    return g_batch.overall ? ProgressOf(g_batch.overall) : kNoBar;
}

HWND ProgressWindowFinder::StandardBar() { return g_standard.bar; }
HWND ProgressWindowFinder::BatchOverallBar() { return g_batch.overall; }
HWND ProgressWindowFinder::BatchFrameBar() { return g_batch.frame; }

// Assigning fresh objects also clears the bar handles, which a new search does not do by itself.
void ProgressWindowFinder::Reset() {
    g_standard = StandardSearch();
    g_batch = BatchSearch();
}

// Returns null when no untracked dialog of the main window has a BitmapWindow as its first child.
// Visibility is not tested.
HWND FindFrameWindow(HWND mainWindow, const std::vector<HWND>& tracked) {
    FrameSearch s{mainWindow, &tracked};
    EnumTop(EnumFrameWindowProc, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

}  // namespace Keldra2
