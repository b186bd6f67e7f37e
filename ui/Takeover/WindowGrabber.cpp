/*
 * Sorts a frame dialog by the child windows it holds: one image window, a toolbar inside that, and
 * the buttons on the toolbar. The button count and the state of the main window then decide the
 * path. Either the dialog is wrapped in a new ToggleWindow kept by Root, or its handles are handed
 * to Root's MainWindow, Quon and Toolbar. The checks of each path come before its first change, so
 * a refused dialog leaves those objects as they were.
 */
#include "ui/Takeover/WindowGrabber.h"

#include <stdexcept>

#include "ui/Format.h"
#include "ui/Quon.h"
#include "ui/Root.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/Takeover/ToggleWindow.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/history/Logger.h"

namespace Keldra2 {
namespace {

QString HandleText(HWND h) { return QString::number(reinterpret_cast<quintptr>(h)); }

BOOL CollectChild(HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
}

// Logs before throwing, so the reason is on record even if a caller swallows the exception.
[[noreturn]] void Refuse(const QString& message) {
    Logger::Log(message);
    throw std::runtime_error(message.toStdString());
}

}  // namespace

// EnumChildWindows also walks through grandchildren, so the list is cut down to windows whose
// parent is h. A null or dead handle gives an empty list.
std::vector<HWND> WindowGrabber::GetChildWindows(HWND h) {
    std::vector<HWND> all, direct;
    if (!h || !IsWindow(h)) return direct;
    EnumChildWindows(h, &CollectChild, reinterpret_cast<LPARAM>(&all));
    for (HWND c : all)
        if (GetParent(c) == h) direct.push_back(c);
    return direct;
}

std::vector<HWND> WindowGrabber::FilterByClass(const std::vector<HWND>& list, const std::wstring& className) {
    std::vector<HWND> out;
    wchar_t name[256];
    for (HWND h : list) {
        // A window that has gone since it was enumerated gives length 0 and is skipped. The
        // comparison is exact, case included.
        const int n = GetClassNameW(h, name, 256);
        if (n > 0 && className == std::wstring(name, static_cast<size_t>(n))) out.push_back(h);
    }
    return out;
}

void WindowGrabber::GetQuonHandles(HWND dialog) {
    Logger::Log(Format(QStringLiteral("Entered WindowGrabber.GetQuonHandles with {0}"), HandleText(dialog)));
    const std::vector<HWND> children = GetChildWindows(dialog);
    const std::vector<HWND> images = FilterByClass(children, L"BitmapWindow");
    Logger::Log(Format(QStringLiteral("Found {0} children with {1} BitmapWindow"),
                       static_cast<qint64>(children.size()), static_cast<qint64>(images.size())));
    if (images.size() != 1)
        Refuse(Format(
            QStringLiteral("Keldra Handle Grabber: Received invalid window handle ({0}); Window contains "
                           "{1} children and {2} BitmapWindows."),
            HandleText(dialog), static_cast<qint64>(children.size()), static_cast<qint64>(images.size())));
    const HWND image = images[0];
    const std::vector<HWND> imageChildren = GetChildWindows(image);
    if (imageChildren.empty())
        Refuse(Format(QStringLiteral("Keldra Handle Grabber: the image window of {0} has no toolbar."),
                      HandleText(dialog)));
    // The toolbar is known by position, not by class: it is the first child enumerated in the
    // image window.
    const HWND toolbar = imageChildren[0];
    const std::vector<HWND> controls = GetChildWindows(toolbar);
    const std::vector<HWND> buttons = FilterByClass(controls, L"CustButton");
    Logger::Log(Format(QStringLiteral("Found {0} children with {1} buttons on toolbar {2}"),
                       static_cast<qint64>(controls.size()), static_cast<qint64>(buttons.size()),
                       HandleText(toolbar)));
    MainWindow* main = Root::GetMainWindow();
    Toolbar* bar = Root::GetToolbar();
    if (!main || !bar) Refuse(QStringLiteral("Keldra Handle Grabber: the frame buffer is not initialized."));

    // The main path reads buttons[10], so it needs at least 11 buttons. A main window already in
    // use also sends the dialog down the toggle path.
    if (buttons.size() <= 10 || main->Active()) {
        Logger::Log(QStringLiteral("Processing GetQuonHandles with ToggleWindow"));
        Root::ToggleWindows().push_back(std::make_unique<ToggleWindow>(dialog, toolbar));
        // A bake's frame dialog becomes the main one while the bake renders.
        if (Root::isRendering && Root::ImageAIsBake && Root::ImageAIsBake())
            Root::ToggleWindows().back()->DoToggle();
        return;
    }

    const std::vector<HWND> rollouts = FilterByClass(children, L"RollupWindow");
    if (rollouts.size() < 2)
        Refuse(
            Format(QStringLiteral("Keldra Handle Grabber: the frame dialog {0} has {1} rollouts, not two."),
                   HandleText(dialog), static_cast<qint64>(rollouts.size())));
    Logger::Log(QStringLiteral("Processing GetQuonHandles with MainWindow"));
    main->SetHwnd(dialog);
    // Enumeration order is turned round here: the second rollout found is passed first.
    main->SetRolloutHandles(rollouts[1], rollouts[0]);
    main->SetImageWindow(image);
    if (Quon* viewer = Root::GetQuon()) viewer->SetHwnd(image);
    bar->SetHwnd(toolbar);
    bar->ShowOverlaysButton = buttons[10];
    // Just a count of 12 yields this button; otherwise it is null, and Toolbar::Update then hides
    // its own item for it.
    bar->ShowUIButton = buttons.size() == 12 ? buttons[11] : nullptr;
    bar->OriginalControls = controls;
    // Comes last because Toolbar::SetActive hides the original controls and reads the state of the
    // host buttons, which must be filled in by then.
    bar->SetActive(true);
    Logger::Log(QStringLiteral("Toolbar Activated"));
}

}  // namespace Keldra2
