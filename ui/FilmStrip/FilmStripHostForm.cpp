/*
 * Hosts the film strip in a floating window and hands it over to a dialog bar of the host and
 * back. The strip's parent widget tells where it is: docking runs a script that must move the
 * strip out of this form, and ReturnFromDock puts it back. The dock commands arrive through a
 * subclass of the native window, installed once the handle exists and removed in the destructor.
 * Showing and hiding both refresh the toolbar.
 */
#include "ui/FilmStrip/FilmStripHostForm.h"

#include <QVBoxLayout>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/hostwin.h"
#include "ui/Controls/MessageBoxExt.h"
#include "ui/FilmStrip/FilmStrip.h"
#include "ui/Format.h"
#include "ui/Resources.h"
#include "ui/Root.h"
#include "ui/SystemInfo.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/history/Logger.h"

namespace Keldra2 {
namespace {

constexpr UINT_PTR kSubclassId = 0x4653;  // "FS"

// The desktop's "animate windows when minimising and maximising" setting as
// text; nothing when it is not set.
std::optional<QString> MinAnimate() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop\\WindowMetrics", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, bytes = 0;
    std::optional<QString> value;
    if (RegQueryValueExW(key, L"MinAnimate", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS) {
        // The first query gave only the size. One extra zeroed character ends the text even when
        // the stored value has no terminator: a bare "0" of 2 bytes gets a 4-byte buffer.
        std::vector<BYTE> data(bytes + sizeof(wchar_t), 0);
        DWORD size = bytes;
        if (RegQueryValueExW(key, L"MinAnimate", nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
            if (type == REG_SZ || type == REG_EXPAND_SZ) {
                value = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(data.data()));
            } else if (type == REG_DWORD && size == 4) {
                // A numeric 0 becomes the text "0", so the caller needs one comparison for both
                // kinds.
                DWORD n = 0;
                std::memcpy(&n, data.data(), 4);
                value = QString::number(n);
            } else {
                value = QString();
            }
        }
    }
    RegCloseKey(key);
    return value;
}

}  // namespace

FilmStripHostForm::FilmStripHostForm(FilmStrip* s) : strip(s) {
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(Resources::FilmStripTitle());
    resize(300, 100);
    setMinimumSize(100, 50);
    SetEnabledInRender(true);
    SetAlwaysOnTop(false);
    SetDocking(DockTypeFlag::Top, DockTypeFlag::Top, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Comes last, as TakeStrip adds the strip to the layout made just above.
    TakeStrip();
}

FilmStripHostForm::~FilmStripHostForm() {
    // The callback holds a raw pointer to this form, so it must not outlive it. IsWindow covers a
    // native window that was destroyed earlier.
    if (subclassed && IsWindow(subclassed)) RemoveWindowSubclass(subclassed, SystemCommandProc, kSubclassId);
}

void FilmStripHostForm::TakeStrip() {
    if (!strip) return;
    if (strip->parentWidget() != this) strip->setParent(this);
    layout()->addWidget(strip);
    // Qt hides a widget when its parent changes, so the strip is shown explicitly.
    strip->show();
}

void FilmStripHostForm::Show() {
    MainWindow* m = Root::GetMainWindow();
    QWidget* owner = m ? hostwin::WidgetOf(reinterpret_cast<HWND>(m->Wrapper.Handle)) : nullptr;
    if (!owner) {
        FloatingWindow::Show();
        return;
    }
    // Passing the flags keeps this a top-level tool window; setParent without them would turn it
    // into a child inside the owner.
    if (owner != parentWidget()) setParent(owner, windowFlags());
    show();
}

void FilmStripHostForm::Hide() {
    if (dockedInMax) Root::ExecuteMaxScript(QStringLiteral("Keldra2Rol.undockFilmStrip()"));
    // Tested after the script, since undocking can lead to ReturnFromDock, which shows the form
    // again.
    if (isVisible()) hide();
}

void FilmStripHostForm::ReturnFromDock() {
    TakeStrip();
    dockedInMax = false;
    Show();
}

void FilmStripHostForm::OnHandleCreated() {
    SystemInfo* info = Root::GetSystemInfo();
    // With no system info the entries are added as well.
    if (info && info->MaxReleaseYear() >= 2018) return;
    HWND h = Handle();
    HMENU menu = GetSystemMenu(h, FALSE);
    if (!menu) return;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kDockTop, Resources::FilmStripDockTop().toStdWString().c_str());
    AppendMenuW(menu, MF_STRING, kDockBottom, Resources::FilmStripDockBottom().toStdWString().c_str());
    if (SetWindowSubclass(h, SystemCommandProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)))
        subclassed = h;
}

LRESULT FilmStripHostForm::SystemCommandProc(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR ref) {
    const LRESULT result = DefSubclassProc(h, msg, w, l);
    if (msg == WM_SYSCOMMAND && (w == kDockTop || w == kDockBottom))
        reinterpret_cast<FilmStripHostForm*>(ref)->DockInMax(w == kDockTop);
    return result;
}

bool FilmStripHostForm::DockingAllowed() {
    try {
        OSVERSIONINFOW version;
        if (!GetVersionExW(&version)) throw std::runtime_error("The system's version could not be read.");
        // Desktop composition first came with version 6, so older systems have nothing to check.
        if (version.dwMajorVersion < 6) return true;
        BOOL composition = FALSE;
        const HRESULT hr = DwmIsCompositionEnabled(&composition);
        // A failure ends in the catch below and refuses docking. The unsigned cast prints the code
        // as eight digits, such as 0x80004005.
        if (!SUCCEEDED(hr))
            throw std::runtime_error("DwmIsCompositionEnabled failed with 0x" +
                                     QString::number(static_cast<uint32_t>(hr), 16).toUpper().toStdString() +
                                     ".");
        const std::optional<QString> animate = MinAnimate();
        // A missing setting counts as animation off and refuses docking, just like "0"; with
        // composition off the setting does not matter.
        if (composition && (!animate || *animate == QLatin1String("0"))) {
            MessageBoxExt::ShowError(Resources::FilmStripAeroWarning());
            return false;
        }
    } catch (const std::exception& e) {
        MessageBoxExt::ShowError(Format(Resources::FilmStripAeroError(), QString::fromStdString(e.what())));
        return false;
    }
    return true;
}

void FilmStripHostForm::DockInMax(bool top) {
    if (!DockingAllowed()) return;
    // The script has to move the strip before this call returns, because its parent is checked
    // right after.
    Root::ExecuteMaxScript(top ? QStringLiteral("Keldra2Rol.dockFilmStrip \"top\"")
                               : QStringLiteral("Keldra2Rol.dockFilmStrip \"bottom\""));
    // The script's dialog bar takes the strip; when it did not, nothing is docked.
    if (strip && strip->parentWidget() == this) {
        Logger::Log(QStringLiteral("Docking the film strip into the host failed."));
        return;
    }
    hide();
    dockedInMax = true;
}

void FilmStripHostForm::showEvent(QShowEvent* e) {
    FloatingWindow::showEvent(e);
    if (Toolbar* t = Root::GetToolbar()) t->Update();
}

void FilmStripHostForm::hideEvent(QHideEvent* e) {
    FloatingWindow::hideEvent(e);
    if (Toolbar* t = Root::GetToolbar()) t->Update();
}

}  // namespace Keldra2
