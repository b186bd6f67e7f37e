// The film strip over a real history and frame dialog: items and their widths,
// the case-blind view filter and hit testing, thumbnails made only for the
// items in view, scrolling, selection of A and B, entries from cache files,
// and the floating window with its system menu and docking into the host.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/windows/frame_window.h"
#include "platform/app/windows/host_main_window.h"
#include "platform/maxscript/extension.h"
#include "platform/sdk/core_interface.h"
#include "platform/win32/hostwin.h"
#include "tests/common/taken_over_frame.h"
#include "tests/ui/history/cache_writer.h"
#include "ui/Controls/MessageBoxExt.h"
#include "ui/FilmStrip/FilmStrip.h"
#include "ui/FilmStrip/FilmStripHostForm.h"
#include "ui/Format.h"
#include "ui/Prompts.h"
#include "ui/Quon.h"
#include "ui/Resources.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/SystemInfo.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/Toolbar/ToolTip.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/history/History.h"
#include "ui/history/ImageEntry.h"

using namespace Keldra2;
using hostapp::FrameWindow;

namespace {

// An entry of a size and view without pixels (its thumbnail says "Missing").
class ViewEntry : public ImageEntry {
public:
    ViewEntry(int w, int h, const QString& v) {
        width = w;
        height = h;
        view = v;
        titleString = v + QStringLiteral(", Frame 0");
    }
};

// What the docking script was asked, and the host dialog bar that takes the strip.
std::vector<std::wstring> g_scriptCalls;
QWidget* g_hostBar = nullptr;

class Strip : public keldra_test::TakenOverFrame {
protected:
    void SetUp() override {
        hostwin::SetRegistryFile(registryDir.filePath(QStringLiteral("registry.txt")).toStdString());
        MessageBoxExt::Runner() = [this](MessageBoxExt& box) {
            boxes.push_back(box.messageLabel()->text());
            return DialogResult::OK;
        };
        ASSERT_NO_FATAL_FAILURE(OpenFrame());
        history = Root::GetHistory();
        strip = Root::GetFilmStrip();
        form = Root::GetFilmStripHostForm();
        ASSERT_NE(strip, nullptr);
        ASSERT_NE(form, nullptr);
        EXPECT_FALSE(form->isVisible());  // starts hidden
        g_scriptCalls.clear();
    }
    void TearDown() override {
        delete g_hostBar;
        g_hostBar = nullptr;
        Root::GetQuon()->SetImageA(nullptr);
        Root::GetQuon()->SetImageB(nullptr);
        Root::isRendering = false;
        CloseFrame();
        MessageBoxExt::ResetRunner();
        hostwin::SetRegistryFile(std::string());
    }
    // The form shown with its strip at w x h.
    void ShowStrip(int w, int h) {
        // No room above the frame dialog: the form floats at its own size.
        frame->move(0, 0);
        QCoreApplication::processEvents();
        form->resize(w, h);
        form->Show();
        form->resize(w, h);
        QCoreApplication::processEvents();
        ASSERT_EQ(strip->size(), QSize(w, h));
    }
    ViewEntry* Add(int w, int h, const QString& view = QStringLiteral("Camera01")) {
        auto* e = new ViewEntry(w, h, view);
        history->AddImage(e);
        return e;
    }
    QImage Grab() { return strip->grab().toImage(); }
    // A mouse move without buttons (QTest's would only move the cursor).
    void Hover(const QPoint& p) {
        QMouseEvent move(QEvent::MouseMove, p, strip->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(strip, &move);
    }
    void SetDword(HKEY root, const wchar_t* path, const wchar_t* name, DWORD v) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
        RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
        RegCloseKey(k);
    }
    void SetString(HKEY root, const wchar_t* path, const wchar_t* name, const std::wstring& v) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
        RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                       static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(k);
    }
    // The start-up script's two docking functions; `take` moves the strip into a host bar.
    void DefineDockingScript(bool take) {
        mxs::RegisterFunction(
            L"keldraTestDock",
            [take](mxs::Interpreter&, mxs::CallArgs& a) {
                g_scriptCalls.push_back(L"dock " + a[0].AsString());
                if (take) {
                    if (!g_hostBar) g_hostBar = new QWidget;
                    Root::GetFilmStrip()->setParent(g_hostBar);
                }
                return mxs::Value::Ok();
            },
            mxs::Effect::Writes);
        mxs::RegisterFunction(
            L"keldraTestUndock",
            [](mxs::Interpreter&, mxs::CallArgs&) {
                g_scriptCalls.push_back(L"undock");
                return mxs::Value::Ok();
            },
            mxs::Effect::Writes);
        ASSERT_TRUE(
            ExecuteMAXScriptScript(LR"(
            global Keldra2Rol
            rollout Keldra2Rol "test"
            (
                fn dockFilmStrip type = (keldraTestDock type)
                fn undockFilmStrip = (keldraTestUndock())
            )
            true)",
                                   false, nullptr));
    }
    // The system menu's entry of that text, chosen.
    void Choose(const QString& text) {
        QMenu* menu = hostwin::PopupSystemMenu(form->Handle(), QPoint(5, 5));
        ASSERT_NE(menu, nullptr);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == text) chosen = a;
        ASSERT_NE(chosen, nullptr) << text.toStdString();
        chosen->trigger();
        menu->close();
        QCoreApplication::processEvents();
    }

    QTemporaryDir registryDir;
    History* history = nullptr;
    FilmStrip* strip = nullptr;
    FilmStripHostForm* form = nullptr;
    std::vector<QString> boxes;
};

const wchar_t* kMetrics = L"Control Panel\\Desktop\\WindowMetrics";
const wchar_t* kDwm = L"Software\\Microsoft\\Windows\\DWM";
const wchar_t* kVersion = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

}  // namespace

TEST_F(Strip, ItemsFollowTheEntriesSizesAndTheFilterIgnoresCase) {
    ShowStrip(600, 50);
    Add(200, 100, QStringLiteral("Camera01"));
    Add(0, 0, QStringLiteral("Camera01"));  // no thumbnail: left out
    Add(100, 100, QStringLiteral("Top"));
    ViewEntry* fourth = Add(300, 100, QStringLiteral("camera01"));
    ASSERT_EQ(strip->Images().size(), 3u);
    EXPECT_EQ(strip->Images()[0].Bounds, QRect(0, 0, 100, 50));
    EXPECT_EQ(strip->Images()[1].Bounds, QRect(100, 0, 50, 50));
    EXPECT_EQ(strip->Images()[2].Bounds, QRect(150, 0, 150, 50));
    EXPECT_EQ(strip->ContentWidth(), 300);
    EXPECT_TRUE(strip->ScrollRect().isEmpty());

    strip->SetViewFilter(QStringLiteral("CAMERA01"));
    ASSERT_EQ(strip->Images().size(), 2u);
    EXPECT_EQ(strip->Images()[0].Index, 0);
    EXPECT_EQ(strip->Images()[1].Index, 3);
    EXPECT_EQ(strip->Images()[1].Bounds, QRect(100, 0, 150, 50));

    // Hovering the second shown thumbnail shows its own entry's text, whatever its index.
    Hover(QPoint(120, 20));
    EXPECT_EQ(strip->MouseOverItem(), 1);
    EXPECT_TRUE(strip->Tip()->Tip().startsWith(QStringLiteral("camera01, Frame 0\n300x100\n")))
        << strip->Tip()->Tip().toStdString();
    EXPECT_TRUE(strip->Tip()->isVisible());
    EXPECT_EQ(strip->Tip()->pos(), strip->mapToGlobal(QPoint(100, -40)));
    Hover(QPoint(400, 20));  // past the content
    EXPECT_EQ(strip->MouseOverItem(), -1);
    EXPECT_FALSE(strip->Tip()->isVisible());

    // A left click there picks that entry by its history index.
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(120, 20));
    EXPECT_EQ(history->IndexA(), 3);
    EXPECT_EQ(Root::GetQuon()->ImageA(), fourth);
    strip->SetViewFilter(QString());
    EXPECT_EQ(strip->Images().size(), 3u);
}

TEST_F(Strip, ThumbnailsAreMadeOnlyForTheItemsInView) {
    std::vector<ViewEntry*> entries;
    for (int i = 0; i < 40; ++i) entries.push_back(Add(1920, 1080));
    for (ViewEntry* e : entries) ASSERT_FALSE(e->HasThumbnail());
    ShowStrip(400, 100);  // items 177 wide: image A, the last, and its neighbours show
    Grab();
    int made = 0;
    for (ViewEntry* e : entries) made += e->HasThumbnail() ? 1 : 0;
    EXPECT_TRUE(entries.back()->HasThumbnail());
    EXPECT_LE(made, 4);
    EXPECT_FALSE(entries.front()->HasThumbnail());
}

TEST_F(Strip, ScrollsImageAIntoViewAndByThumbAndPan) {
    ShowStrip(100, 100);
    for (int i = 0; i < 3; ++i) Add(50, 100);  // content 150 in a strip of 100
    // Image A (the last) in view: the thumb's 34 pixels of travel span the 50
    // pixels of content that do not fit, 1.47 a pixel, not a whole 1.
    EXPECT_EQ(strip->ScrollOffset(), 34);
    EXPECT_EQ(strip->ContentOffset(), 50);
    EXPECT_EQ(strip->ScrollRect(), QRect(34, 92, 66, 8));
    history->SetA(0);
    EXPECT_EQ(strip->ScrollOffset(), 0);
    EXPECT_EQ(strip->ScrollRect(), QRect(0, 92, 66, 8));

    // Dragging the thumb, held to the track.
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(10, 96));
    QTest::mouseMove(strip, QPoint(30, 96));
    EXPECT_EQ(strip->ScrollOffset(), 20);
    QTest::mouseMove(strip, QPoint(300, 96));
    EXPECT_EQ(strip->ScrollOffset(), 34);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(300, 96));
    EXPECT_EQ(history->IndexA(), 0);  // a press on the thumb selects nothing
    // Panning with the middle button moves the other way.
    QTest::mousePress(strip, Qt::MiddleButton, {}, QPoint(50, 50));
    QTest::mouseMove(strip, QPoint(60, 50));
    EXPECT_EQ(strip->ScrollOffset(), 24);
    QTest::mouseRelease(strip, Qt::MiddleButton, {}, QPoint(60, 50));
    // Hit testing follows the shifted content.
    EXPECT_EQ(strip->ItemAt(QPoint(20, 10)), static_cast<int>((20 + strip->ContentOffset()) / 50));

    // A strip wider than its content has no thumb and does not pan.
    form->resize(400, 100);
    QCoreApplication::processEvents();
    EXPECT_TRUE(strip->ScrollRect().isEmpty());
    EXPECT_EQ(strip->ScrollOffset(), 0);
    QTest::mousePress(strip, Qt::MiddleButton, {}, QPoint(50, 50));
    QTest::mouseMove(strip, QPoint(10, 50));
    QTest::mouseRelease(strip, Qt::MiddleButton, {}, QPoint(10, 50));
    EXPECT_EQ(strip->ScrollOffset(), 0);
    EXPECT_EQ(strip->ContentOffset(), 0);
}

TEST_F(Strip, TheThumbAtItsLeastLengthStillReachesTheLastItems) {
    ShowStrip(100, 100);
    for (int i = 0; i < 60; ++i) Add(50, 100);  // content 3000: the thumb is held at 16
    history->SetA(0);
    ASSERT_EQ(strip->ScrollRect().width(), 16);
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(5, 96));
    QTest::mouseMove(strip, QPoint(500, 96));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(500, 96));
    EXPECT_EQ(strip->ScrollOffset(), 84);
    EXPECT_EQ(strip->ContentOffset(), 2900);  // the last item's right edge at the strip's
    EXPECT_EQ(strip->ItemAt(QPoint(99, 10)), 59);
    // Image A scrolled into view stays within the thumb's travel.
    history->SetA(59);
    EXPECT_LE(strip->ScrollOffset(), 84);
    EXPECT_EQ(strip->ContentOffset(), 2900);
}

TEST_F(Strip, AStripOfNoWidthNeitherDividesByZeroNorScrolls) {
    for (int i = 0; i < 3; ++i) Add(50, 100);
    QWidget bar;
    FilmStrip narrow(history, &bar);
    bar.resize(10, 100);
    narrow.setGeometry(0, 0, 0, 100);
    bar.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(narrow.isVisible());
    narrow.UpdateWidths();
    history->SetA(1);
    EXPECT_EQ(narrow.ContentWidth(), 150);
    EXPECT_EQ(narrow.ContentOffset(), 0);
    EXPECT_TRUE(narrow.ScrollRect().isEmpty());
    EXPECT_EQ(narrow.ItemAt(QPoint(0, 10)), 0);
    narrow.repaint();
    // And with no height the items have no width.
    narrow.setGeometry(0, 0, 10, 0);
    narrow.UpdateWidths();
    EXPECT_EQ(narrow.ContentWidth(), 0);
}

TEST_F(Strip, ClicksSelectAAndBUnlessARenderRuns) {
    ShowStrip(300, 100);
    ViewEntry* first = Add(100, 100);
    Quon* viewer = Root::GetQuon();
    // With one entry a right click does nothing.
    QTest::mouseClick(strip, Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_FALSE(viewer->SplitActive());
    ViewEntry* second = Add(100, 100);
    ASSERT_EQ(history->IndexA(), 1);

    // While rendering neither button selects.
    Root::isRendering = true;
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseClick(strip, Qt::RightButton, {}, QPoint(150, 50));
    EXPECT_EQ(history->IndexA(), 1);
    EXPECT_FALSE(viewer->SplitActive());
    Root::isRendering = false;

    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(history->IndexA(), 0);
    EXPECT_EQ(viewer->ImageA(), first);
    QTest::mouseClick(strip, Qt::RightButton, {}, QPoint(150, 50));
    EXPECT_TRUE(viewer->SplitActive());
    EXPECT_EQ(history->IndexB(), 1);
    EXPECT_EQ(viewer->ImageB(), second);

    // The frames: A in deep sky blue on the left item, B in red on the right one.
    const QImage shot = Grab();
    EXPECT_EQ(shot.pixelColor(1, 50), QColor(0, 191, 255));
    EXPECT_EQ(shot.pixelColor(198, 50), QColor(Qt::red));

    // With the frame buffer off a click switches it on and shows the entry as A.
    Root::GetToolbar()->SetKeldraActive(false);
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(150, 50));
    EXPECT_TRUE(Root::GetToolbar()->KeldraActive());
    EXPECT_EQ(viewer->ImageA(), second);
}

TEST_F(Strip, ArrowKeysStepImageAAndTheFocusTurnsTheHostsKeysOff) {
    ShowStrip(300, 100);
    for (int i = 0; i < 3; ++i) Add(100, 100);
    form->activateWindow();
    strip->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->hasFocus(); }, 2000));
    EXPECT_FALSE(GetCOREInterface()->GetAcceleratorsEnabled());
    QTest::keyClick(strip, Qt::Key_Left);
    EXPECT_EQ(history->IndexA(), 1);
    QTest::keyClick(strip, Qt::Key_Right);
    QTest::keyClick(strip, Qt::Key_Right);
    EXPECT_EQ(history->IndexA(), 2);
    strip->clearFocus();
    EXPECT_TRUE(GetCOREInterface()->GetAcceleratorsEnabled());
}

TEST_F(Strip, ShowsEntriesLoadedFromCacheFilesWithTheirPixels) {
    const QString folder = Root::Settings()->historyPath;
    ASSERT_FALSE(folder.isEmpty());
    QDir().mkpath(folder);
    for (const char* stamp : {"260101_100000_000", "260101_100001_000"}) {
        const QString path = QDir(folder).filePath(QStringLiteral("Keldra2_%1_0.quon").arg(stamp));
        history_test::WriteTestCache(QFile::encodeName(path).toStdString(), 0, "Main", 32, 16);
        ASSERT_TRUE(QFile::exists(path));
    }
    history->LoadExistingHistory();  // as after a restart: every record unloaded
    ASSERT_EQ(history->Count(), 2);
    ShowStrip(500, 100);
    ASSERT_EQ(strip->Images().size(), 2u);
    EXPECT_EQ(strip->Images()[1].Bounds, QRect(200, 0, 200, 100));
    const QImage shot = Grab();
    // The thumbnail comes from the cache file: its colour, not the "Missing" black.
    const QColor c = shot.pixelColor(100, 20);
    EXPECT_GT(c.blue(), c.red()) << c.name().toStdString();
    EXPECT_EQ(c, history->Entry(0)->Thumbnail().pixelColor(50, 20));
}

TEST_F(Strip, TheFormFloatsOnTopOfTheFrameDialogAtItsWidth) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Keldra Film Strip"));
    EXPECT_EQ(form->minimumSize(), QSize(100, 50));
    EXPECT_FALSE(form->AlwaysOnTop());
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(strip->parentWidget(), form);
    frame->move(200, 300);
    QCoreApplication::processEvents();
    form->Show();
    QCoreApplication::processEvents();
    const QRect d = Root::GetMainWindow()->DialogRect();
    EXPECT_EQ(form->CurrentDock(), DockType(DockTypeFlag::Top));
    EXPECT_EQ(form->frameGeometry().width(), d.width());
    EXPECT_EQ(form->frameGeometry().bottom() + 1, d.top());
    EXPECT_EQ(strip->size(), form->size());
    // Closing only hides it.
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_NE(Root::GetFilmStripHostForm(), nullptr);
}

TEST_F(Strip, SystemMenuDocksOnlyWhereTheDesktopAllowsIt) {
    DefineDockingScript(true);
    struct Case {
        const char* what;
        DWORD major;
        int composition;         // -1 missing, -2 unreadable
        const wchar_t* animate;  // null: missing
        bool docks;
        QString box;
    } cases[] = {
        {"before Vista", 5, 1, nullptr, true, {}},
        {"composition off", 6, 0, nullptr, true, {}},
        {"composition unset", 6, -1, L"0", true, {}},
        {"animation on", 10, 1, L"1", true, {}},
        {"animation unset", 6, 1, nullptr, false, Resources::FilmStripAeroWarning()},
        {"animation off", 10, 1, L"0", false, Resources::FilmStripAeroWarning()},
        {"state unreadable", 10, -2, L"1", false,
         Format(Resources::FilmStripAeroError(),
                QStringLiteral("DwmIsCompositionEnabled failed with 0x80004005."))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(registryDir.filePath(QStringLiteral("registry.txt")));
        hostwin::SetRegistryFile(registryDir.filePath(QStringLiteral("registry.txt")).toStdString());
        SetDword(HKEY_LOCAL_MACHINE, kVersion, L"CurrentMajorVersionNumber", c.major);
        if (c.composition >= 0)
            SetDword(HKEY_CURRENT_USER, kDwm, L"Composition", static_cast<DWORD>(c.composition));
        if (c.composition == -2) SetString(HKEY_CURRENT_USER, kDwm, L"Composition", L"on");
        if (c.animate) SetString(HKEY_CURRENT_USER, kMetrics, L"MinAnimate", c.animate);
        boxes.clear();
        g_scriptCalls.clear();
        form->Show();
        QCoreApplication::processEvents();
        Choose(QStringLiteral("Dock to Bottom"));
        if (c.docks) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(g_scriptCalls, std::vector<std::wstring>{L"dock bottom"});
            EXPECT_TRUE(form->DockedInMax());
            EXPECT_FALSE(form->isVisible());
            EXPECT_EQ(strip->parentWidget(), g_hostBar);
            form->ReturnFromDock();
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], c.box);
            EXPECT_TRUE(g_scriptCalls.empty());
            EXPECT_FALSE(form->DockedInMax());
            EXPECT_TRUE(form->isVisible());
        }
        EXPECT_EQ(strip->parentWidget(), form);
    }
}

TEST_F(Strip, DockedStripComesBackWhenTheBarFloats) {
    DefineDockingScript(true);
    form->Show();
    QCoreApplication::processEvents();
    Choose(QStringLiteral("Dock to Top"));
    EXPECT_EQ(g_scriptCalls, std::vector<std::wstring>{L"dock top"});
    ASSERT_TRUE(form->DockedInMax());
    // Hiding the form while docked floats the host bar first.
    form->Hide();
    EXPECT_EQ(g_scriptCalls.back(), L"undock");
    // The script hands the strip back once the bar floats.
    form->ReturnFromDock();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->DockedInMax());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(strip->parentWidget(), form);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->size(), form->size());
}

TEST_F(Strip, DockingThatTheScriptCannotDoChangesNothing) {
    DefineDockingScript(false);
    form->Show();
    QCoreApplication::processEvents();
    Choose(QStringLiteral("Dock to Top"));
    EXPECT_EQ(g_scriptCalls, std::vector<std::wstring>{L"dock top"});
    EXPECT_FALSE(form->DockedInMax());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(strip->parentWidget(), form);
}

TEST_F(Strip, HostsFrom2018OnHaveNoDockingEntries) {
    Root::GetSystemInfo()->SetMaxInfo(QStringLiteral("32"), QStringLiteral("3dsmax 2018 64-bit"),
                                      QStringLiteral("20000.0.0"));
    form->Show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    // The form never asked for its system menu: nothing was added to it.
    EXPECT_EQ(hostwin::PopupSystemMenu(form->Handle(), QPoint(5, 5)), nullptr);
}
