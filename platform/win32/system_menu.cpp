// Windows' system menus: one menu a window, its entries added by the window's
// owner, shown as a popup whose choice reaches the window as WM_SYSCOMMAND.
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/window_registry.h"

using namespace hostwin;

namespace {

struct MenuEntry {
    UINT flags = MF_STRING;
    UINT_PTR id = 0;
    std::wstring text;
};

// The address of this object is the HMENU given to callers. Holding it by unique_ptr keeps that
// address fixed while the map gains and loses other windows.
struct SystemMenu {
    HWND window = nullptr;
    std::vector<MenuEntry> entries;
};

// Touched on the main thread only.
std::map<HWND, std::unique_ptr<SystemMenu>>& Menus() {
    // Never deleted, so a window destroyed late in shutdown still finds a valid map to erase
    // itself from.
    static auto* menus = new std::map<HWND, std::unique_ptr<SystemMenu>>;
    return *menus;
}

// Compares addresses without dereferencing the handle, so one whose window is gone simply finds
// nothing.
SystemMenu* MenuOf(HMENU m) {
    for (auto& [h, menu] : Menus())
        if (menu.get() == m) return menu.get();
    return nullptr;
}

// Replaces the whole list, so on a revert every appended entry is lost.
void Standard(SystemMenu& m) { m.entries = {MenuEntry{MF_STRING, SC_CLOSE, L"Close"}}; }

// Alt+Space opens the menu, as it does on Windows.
class AltSpace : public QObject {
public:
    // The widget is the QObject parent and deletes the filter with itself.
    AltSpace(QWidget* w, HWND h) : QObject(w), hwnd_(h) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            // The modifiers must equal Alt exactly; Alt+Shift+Space goes on to the widget.
            if (k->key() == Qt::Key_Space && k->modifiers() == Qt::AltModifier) {
                auto* w = static_cast<QWidget*>(o);
                PopupSystemMenu(hwnd_, w->window()->mapToGlobal(QPoint(0, 0)));
                return true;
            }
        }
        return false;
    }

private:
    HWND hwnd_;
};

}  // namespace

extern "C" {

HMENU GetSystemMenu(HWND h, BOOL revert) {
    HMENU result = nullptr;
    RunOnMain([&] {
        QWidget* w = WidgetOf(h);
        if (!w || !w->isWindow()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return;
        }
        // Indexing creates an empty slot on first use, so the window check has to come first, or
        // bad handles would leave entries behind.
        auto& slot = Menus()[h];
        if (!slot) {
            slot = std::make_unique<SystemMenu>();
            slot->window = h;
            Standard(*slot);
            auto* filter = new AltSpace(w, h);
            w->installEventFilter(filter);
            // The menu goes with its window.
            QObject::connect(w, &QObject::destroyed, [h] { Menus().erase(h); });
        } else if (revert) {
            Standard(*slot);
        }
        // A revert returns null even when this call has just made the menu.
        if (!revert) result = slot.get();
    });
    return result;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    BOOL ok = FALSE;
    RunOnMain([&] {
        SystemMenu* m = MenuOf(menu);
        if (!m) {
            SetLastError(ERROR_INVALID_HANDLE);
            return;
        }
        // A separator drops the caller's id and text; a null text on a string entry becomes empty.
        MenuEntry e{flags, flags & MF_SEPARATOR ? 0 : id, flags & MF_SEPARATOR ? L"" : (text ? text : L"")};
        m->entries.push_back(std::move(e));
        ok = TRUE;
    });
    return ok;
}

}  // extern "C"

namespace hostwin {

// Returns without waiting for a choice. The menu deletes itself on closing, so the pointer is good
// only until then; it is null when the window has no system menu yet.
QMenu* PopupSystemMenu(HWND h, const QPoint& screenPos) {
    QMenu* shown = nullptr;
    RunOnMain([&] {
        auto it = Menus().find(h);
        QWidget* w = WidgetOf(h);
        if (it == Menus().end() || !w) return;
        auto* menu = new QMenu(w);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const MenuEntry& e : it->second->entries) {
            if (e.flags & MF_SEPARATOR) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(QString::fromStdWString(e.text));
            a->setEnabled(!(e.flags & (MF_GRAYED | MF_DISABLED)));
            // Copied because the action outlives this loop, and a revert may replace the entries
            // while the popup is open.
            const WPARAM id = e.id;
            QObject::connect(a, &QAction::triggered, [h, id, screenPos] {
                // The window may be gone by the time of the choice. The position sent is the
                // popup's, 16 bits per coordinate: (-10, 200) packs to 0x00C8FFF6, and
                // GET_X_LPARAM restores -10.
                if (IsWindow(h)) SendMessageW(h, WM_SYSCOMMAND, id, MAKELPARAM(screenPos.x(), screenPos.y()));
            });
        }
        menu->popup(screenPos);
        shown = menu;
    });
    return shown;
}

}  // namespace hostwin
