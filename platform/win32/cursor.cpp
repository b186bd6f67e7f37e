// Stock cursors, shown as Qt cursors on the widget of the window under the mouse.
#include <QWidget>
#include <atomic>

#include "platform/win32/window_registry.h"

using namespace hostwin;

namespace {

// Keeps one current cursor for the whole process and maps the numeric ids of the stock cursors to
// Qt shapes. LoadCursorW hands out the id itself as the handle, so SetCursor can turn a handle
// back into a shape with the same table, ShapeOf.
std::atomic<HCURSOR> g_cursor{nullptr};

bool ShapeOf(HCURSOR c, Qt::CursorShape& shape) {
    switch (reinterpret_cast<uintptr_t>(c)) {
        case 32512: shape = Qt::ArrowCursor; return true;
        case 32513: shape = Qt::IBeamCursor; return true;
        case 32514: shape = Qt::WaitCursor; return true;
        case 32642: shape = Qt::SizeFDiagCursor; return true;
        case 32643: shape = Qt::SizeBDiagCursor; return true;
        case 32644: shape = Qt::SizeHorCursor; return true;
        case 32645: shape = Qt::SizeVerCursor; return true;
        case 32646: shape = Qt::SizeAllCursor; return true;
        case 32649: shape = Qt::PointingHandCursor; return true;
        default: return false;
    }
}

}  // namespace

extern "C" {

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    // Only the system's own cursors; a handle is the cursor's id.
    Qt::CursorShape shape;
    HCURSOR c = const_cast<wchar_t*>(name);
    if (instance || !ShapeOf(c, shape)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return c;
}

// A handle that ShapeOf does not know changes nothing and returns the current cursor. Null is
// accepted and leaves the shape at BlankCursor, which hides the pointer over the widget. The
// exchange stores and reads in one step, so of two concurrent callers each gets the cursor it
// replaced.
HCURSOR SetCursor(HCURSOR cursor) {
    Qt::CursorShape shape = Qt::BlankCursor;
    if (cursor && !ShapeOf(cursor, shape)) return g_cursor.load();
    const HCURSOR before = g_cursor.exchange(cursor);
    const HWND h = CursorWindow();
    RunOnMain([h, shape] {
        if (QWidget* w = WidgetOf(h)) w->setCursor(shape);
    });
    return before;
}

HCURSOR GetCursor() { return g_cursor.load(); }

}  // extern "C"
