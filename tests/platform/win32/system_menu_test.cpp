// System menus of the plug-in's own windows, opened without a window manager;
// the system's version and the desktop-composition state from the registry.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/hostwin.h"
#include "platform/win32/win32.h"

namespace {

// The WM_SYSCOMMAND ids in order of arrival, shared by the hook and the test, which clears it
// before use.
std::vector<WPARAM> g_commands;

// Notes the command and still passes it on. Without that the default handling would not run, and
// Close would not close the window.
LRESULT RecordCommands(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
    if (msg == WM_SYSCOMMAND) g_commands.push_back(w);
    return DefSubclassProc(h, msg, w, l);
}

// Separators have no text of their own, so they show as "-" to keep their place in the comparison.
QStringList Texts(QMenu* m) {
    QStringList out;
    for (QAction* a : m->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Returns the first entry with exactly this text, or null. The callers trigger the result at once,
// so a missing entry would crash the test.
QAction* Find(QMenu* m, const QString& text) {
    for (QAction* a : m->actions())
        if (a->text() == text) return a;
    return nullptr;
}

}  // namespace

TEST(SystemMenu, EntriesPopUpAndSendTheirIds) {
    auto w = std::make_unique<QWidget>(nullptr, Qt::Tool);
    HWND h = hostwin::Adopt(w.get(), L"WindowsForms10.Window.8.app");
    w->show();
    EXPECT_EQ(hostwin::PopupSystemMenu(h, QPoint(10, 10)), nullptr);  // none made yet

    HMENU menu = GetSystemMenu(h, FALSE);
    ASSERT_NE(menu, nullptr);
    // Asking again returns the same menu, so entries appended through either handle end up
    // together.
    EXPECT_EQ(GetSystemMenu(h, FALSE), menu);
    EXPECT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
    EXPECT_TRUE(AppendMenuW(menu, MF_STRING, 1, L"Dock to Top"));
    // The address of an unrelated variable stands for a handle that is no menu. It has to be
    // refused without being used as one.
    EXPECT_FALSE(AppendMenuW(reinterpret_cast<HMENU>(&g_commands), MF_STRING, 3, L"x"));
    g_commands.clear();
    // The hook goes in before the menu opens because an entry sends its id to the window as
    // WM_SYSCOMMAND, where a subclass sees it first.
    SetWindowSubclass(h, RecordCommands, 1, 0);

    QMenu* shown = hostwin::PopupSystemMenu(h, QPoint(10, 10));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Texts(shown), (QStringList{"Close", "-", "Dock to Top"}));
    Find(shown, QStringLiteral("Dock to Top"))->trigger();
    // The id given to AppendMenuW arrives as the message's WPARAM, and it has arrived by the time
    // trigger returns.
    EXPECT_EQ(g_commands, std::vector<WPARAM>{1});
    shown->close();

    // Alt+Space opens it as on Windows; its Close closes the window the Qt way
    // (the widget's own close handling decides, it is not destroyed).
    QTest::keyClick(w.get(), Qt::Key_Space, Qt::AltModifier);
    // The key press returns no menu, so the popup is looked up through Qt. It must be open already
    // when keyClick returns.
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    Find(popup, QStringLiteral("Close"))->trigger();
    EXPECT_EQ(g_commands.back(), static_cast<WPARAM>(SC_CLOSE));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(IsWindow(h));

    // Reverting leaves the standard entries only.
    EXPECT_EQ(GetSystemMenu(h, TRUE), nullptr);
    // Close has hidden the widget, so it is shown again before the menu opens.
    w->show();
    shown = hostwin::PopupSystemMenu(h, QPoint(10, 10));
    EXPECT_EQ(Texts(shown), QStringList{"Close"});
    shown->close();
    RemoveWindowSubclass(h, RecordCommands, 1);
    w.reset();
    // The handle outlives the widget here and must simply find nothing.
    EXPECT_EQ(hostwin::PopupSystemMenu(h, QPoint(10, 10)), nullptr);
}

TEST(SystemState, VersionAndCompositionFromTheRegistry) {
    QTemporaryDir dir;
    hostwin::SetRegistryFile(dir.filePath(QStringLiteral("registry.txt")).toStdString());
    OSVERSIONINFOW v;
    // The new registry file holds no version values, so these are the defaults: 6.1, build 7601.
    ASSERT_TRUE(GetVersionExW(&v));
    EXPECT_EQ(v.dwMajorVersion, 6u);
    EXPECT_EQ(v.dwMinorVersion, 1u);
    EXPECT_EQ(v.dwBuildNumber, 7601u);
    BOOL on = TRUE;
    EXPECT_EQ(DwmIsCompositionEnabled(&on), S_OK);
    EXPECT_FALSE(on);

    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    const DWORD major = 10;
    const std::wstring build = L"19045";
    RegSetValueExW(k, L"CurrentMajorVersionNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&major), 4);
    RegSetValueExW(k, L"CurrentBuildNumber", 0, REG_SZ, reinterpret_cast<const BYTE*>(build.c_str()),
                   static_cast<DWORD>((build.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    ASSERT_TRUE(GetVersionExW(&v));
    EXPECT_EQ(v.dwMajorVersion, 10u);
    // No minor version was written, yet it reads 0 and not the default 1: a major version found in
    // the registry replaces the default pair as a whole.
    EXPECT_EQ(v.dwMinorVersion, 0u);
    EXPECT_EQ(v.dwBuildNumber, 19045u);

    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\DWM", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    RegSetValueExW(k, L"Composition", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    EXPECT_EQ(DwmIsCompositionEnabled(&on), S_OK);
    EXPECT_TRUE(on);
    // A value the service cannot read is its failure, not "off".
    RegSetValueExW(k, L"Composition", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"1"), 2 * sizeof(wchar_t));
    EXPECT_EQ(DwmIsCompositionEnabled(&on), E_FAIL);
    RegCloseKey(k);
    hostwin::SetRegistryFile(std::string());
}
