// The toolbar over the host's own frame dialog, driven with real mouse events:
// the press, hold and fly-off rules, what it paints while the frame buffer is
// off, the enable rules, the layout and what each item does to the frame buffer.
#include <gtest/gtest.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "engine/host/mouse_tracking.h"
#include "platform/app/windows/frame_window.h"
#include "platform/app/windows/host_main_window.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/host_ui.h"
#include "platform/sdk/notify.h"
#include "platform/win32/hostwin.h"
#include "tests/common/taken_over_frame.h"
#include "ui/Controls/MessageBoxExt.h"
#include "ui/FilmStrip/FilmStrip.h"
#include "ui/FilmStrip/FilmStripHostForm.h"
#include "ui/MouseTracking.h"
#include "ui/Prompts.h"
#include "ui/Quon.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Stamper/StamperRectangleLayer.h"
#include "ui/Stamper/StampingInfo.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/Toolbar/AutoTooltip.h"
#include "ui/Toolbar/FlyoffMenu.h"
#include "ui/Toolbar/IconProvider.h"
#include "ui/Toolbar/ToolTip.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/history/History.h"
#include "ui/history/ImageEntry.h"

using namespace Keldra2;
using hostapp::FrameWindow;

using keldra_test::SizedEntry;

namespace {

// The fly-off delay is a timer: wait for the menu generously, as sanitizer
// builds on a loaded machine are slow.
bool WaitForMenu() {
    for (int i = 0; i < 250 && !Root::GetFlyoffMenu()->Visible(); ++i) QTest::qWait(20);
    return Root::GetFlyoffMenu()->Visible();
}

int g_preRenders = 0, g_renderWidth = 0;
void OnPreRender(void*, NotifyInfo*) {
    ++g_preRenders;
    g_renderWidth = GetCOREInterface()->GetRendWidth();
}

class ToolbarTest : public keldra_test::TakenOverFrame {
protected:
    void SetUp() override {
        CurrentPrompts().confirm = [](const QString&, Prompts::Icon) { return true; };
        GetScriptedDialogService()->Clear();
        folder = QDir::tempPath() +
                 QStringLiteral("/keldra_toolbar_%1_%2")
                     .arg(getpid())
                     .arg(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        ASSERT_NO_FATAL_FAILURE(
            OpenFrame([this] { Root::Settings()->historyPath = folder; }, QSize(1000, 400)));
        toolbar = Root::GetToolbar();
        ASSERT_EQ(toolbar->Hwnd(), frame->Toolbar()->Handle());
        ASSERT_TRUE(toolbar->KeldraActive());
        toolbar->SetFlyoffTime(40);
        GetCOREInterface()->SetRendWidth(40);
        GetCOREInterface()->SetRendHeight(30);
        RegisterNotification(OnPreRender, nullptr, NOTIFY_PRE_RENDER);
        g_preRenders = g_renderWidth = 0;
    }
    void TearDown() override {
        UnRegisterNotification(OnPreRender, nullptr, NOTIFY_PRE_RENDER);
        Root::isRendering = false;
        Stamper::StampingInfo::Global().Clear();
        Stamper::StampingInfo::Global().Active = false;
        MessageBoxExt::ResetRunner();
        if (History* h = Root::GetHistory()) h->DeleteAllEntries(true);
        CloseFrame();
        QDir(folder).removeRecursively();
    }

    QWidget* Bar() const { return frame->Toolbar(); }
    QPoint Centre(ToolbarControl* c) const { return c->Bounds().center(); }
    // A point over the open menu's entry, in toolbar coordinates.
    QPoint MenuEntry(int entry) const {
        FlyoffMenu* m = Root::GetFlyoffMenu();
        return QPoint(m->Bounds().center().x(), Root::ToolbarHeight() + m->Bounds().y() +
                                                    entry * m->EntryHeight() + m->EntryHeight() / 2);
    }
    void Click(ToolbarControl* c, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(Bar(), Qt::LeftButton, mods, Centre(c));
    }
    void RightClick(ToolbarControl* c) { QTest::mouseClick(Bar(), Qt::RightButton, {}, Centre(c)); }
    // Press, wait out the fly-off delay, move over an entry and release there.
    void ChooseFromMenu(ToolbarControl* c, int entry) {
        QTest::mousePress(Bar(), Qt::LeftButton, {}, Centre(c));
        ASSERT_TRUE(WaitForMenu());
        QTest::mouseMove(Bar(), MenuEntry(entry));
        QTest::mouseRelease(Bar(), Qt::LeftButton, {}, MenuEntry(entry));
    }
    SizedEntry* Add(int w = 40, int h = 30, float par = 1.0f) {
        auto* e = new SizedEntry(w, h, par);
        Root::GetHistory()->AddImage(e);
        return e;
    }
    // A real entry read from a PNG: records, a display bitmap and a save path.
    ImageEntry* AddFromPng(QColor colour) {
        QImage png(16, 12, QImage::Format_ARGB32);
        png.fill(colour);
        const QString path = folder + QStringLiteral("/in%1.png").arg(Root::GetHistory()->Count());
        EXPECT_TRUE(png.save(path));
        EXPECT_TRUE(Root::GetHistory()->AddFromFile(path));
        return Root::GetQuon()->ImageA();
    }
    // The item as the toolbar window shows it, and as the item draws itself.
    QImage Shown(ToolbarControl* c) const {
        return hostwin::WindowSurface(toolbar->Hwnd())
            .copy(c->Bounds())
            .convertToFormat(QImage::Format_RGB32);
    }
    static QImage Drawn(ToolbarControl* c) {
        QImage image(c->Bounds().size(), QImage::Format_RGB32);
        c->OnPaint(image);
        return image;
    }
    void Repaint() {
        toolbar->Invalidate();
        UpdateWindow(toolbar->Hwnd());
        QCoreApplication::processEvents();
    }

    QString folder;
    Toolbar* toolbar = nullptr;
};

}  // namespace

TEST_F(ToolbarTest, AShortClickClicksAndAHeldPressOpensTheMenuWhoseEntryTheReleaseChooses) {
    ToolbarButton* clip = toolbar->btnClip;
    QSignalSpy clicks(clip, &ToolbarControl::Click), flyoffs(clip, &ToolbarControl::Flyoff);
    FlyoffMenu* menu = Root::GetFlyoffMenu();

    // Released before the fly-off time: a click, no menu.
    Click(clip);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(menu->Visible());

    // Held: the menu opens below the item with its icons and the item's index.
    QTest::mousePress(Bar(), Qt::LeftButton, {}, Centre(clip));
    EXPECT_FALSE(menu->Visible());
    EXPECT_EQ(toolbar->heldControl, clip);
    ASSERT_TRUE(WaitForMenu());
    EXPECT_EQ(menu->Count(), 2);
    EXPECT_EQ(menu->Bounds().topLeft(), QPoint(clip->Bounds().x(), 0));
    EXPECT_EQ(menu->SelectedIndex(), 0);
    EXPECT_FALSE(clip->MouseOver());
    QTest::mouseMove(Bar(), MenuEntry(1));
    EXPECT_EQ(menu->SelectedIndex(), 1);
    QTest::mouseRelease(Bar(), Qt::LeftButton, {}, MenuEntry(1));
    EXPECT_FALSE(menu->Visible());
    ASSERT_EQ(flyoffs.count(), 1);
    EXPECT_EQ(flyoffs[0][0].toInt(), 1);
    EXPECT_EQ(clip->SelectedIndex(), 1);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(toolbar->heldControl, nullptr);

    // Released outside the item and the menu: the menu closes and nothing changes.
    QTest::mousePress(Bar(), Qt::LeftButton, {}, Centre(clip));
    ASSERT_TRUE(WaitForMenu());
    const QPoint away(menu->Bounds().right() + 200, Root::ToolbarHeight() + 100);
    QTest::mouseMove(Bar(), away);
    EXPECT_EQ(menu->SelectedIndex(), -1);
    QTest::mouseRelease(Bar(), Qt::LeftButton, {}, away);
    EXPECT_FALSE(menu->Visible());
    EXPECT_EQ(flyoffs.count(), 1);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(clip->SelectedIndex(), 1);
}

TEST_F(ToolbarTest, AReleaseOutsideTheWindowStillEndsThePress) {
    ToolbarButton* load = toolbar->btnLoad;
    QSignalSpy clicks(load, &ToolbarControl::Click);
    QTest::mousePress(Bar(), Qt::LeftButton, {}, Centre(load));
    ASSERT_EQ(toolbar->heldControl, load);
    // The button comes up over another window: the toolbar never hears of it
    // but from its own watch.
    QTest::mouseRelease(host.get(), Qt::LeftButton, {}, QPoint(300, 300));
    QTRY_COMPARE_WITH_TIMEOUT(toolbar->heldControl, static_cast<ToolbarControl*>(nullptr), 1000);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(ToolbarTest, CtrlClicksReachOnlyItemsWithACtrlHandler) {
    Add();
    // The save item has none: a Ctrl-click saves nothing and asks for no file.
    Click(toolbar->btnSave, Qt::ControlModifier);
    EXPECT_TRUE(GetScriptedDialogService()->FileRequests().empty());

    // The stamper item toggles the stamp, once it is enabled; disabled it takes no press.
    Stamper::StampingInfo& stamp = Stamper::StampingInfo::Global();
    ASSERT_FALSE(toolbar->btnStamper->Enabled());
    Click(toolbar->btnStamper, Qt::ControlModifier);
    EXPECT_FALSE(stamp.Active);
    toolbar->btnStamper->SetEnabled(true);
    Click(toolbar->btnStamper, Qt::ControlModifier);
    EXPECT_TRUE(stamp.Active);
    EXPECT_EQ(toolbar->btnStamper->EnabledImages[0], Root::GetIconProvider()->GetIcon(55));
    EXPECT_FALSE(toolbar->btnStamper->IsChecked());  // a Ctrl-click is no check
    Click(toolbar->btnStamper, Qt::ControlModifier);
    EXPECT_FALSE(stamp.Active);
    EXPECT_EQ(toolbar->btnStamper->EnabledImages[0], Root::GetIconProvider()->GetIcon(36));
}

TEST_F(ToolbarTest, SwitchedOffOnlyTheSwitchAndAPlainRenderItemArePaintedAndAClickRendersAtFullSize) {
    Add();
    toolbar->btnRender->SetSelectedIndex(2);
    Repaint();
    EXPECT_EQ(Shown(toolbar->btnSave), Drawn(toolbar->btnSave));

    Click(toolbar->btnToggle);
    ASSERT_FALSE(toolbar->KeldraActive());
    EXPECT_TRUE(IsWindowVisible(frame->Toolbar()->Button(0)->Handle()));  // the host's buttons are back
    EXPECT_FALSE(Root::GetQuon()->Active());
    EXPECT_FALSE(toolbar->btnRender->IsFlyoff());
    EXPECT_EQ(toolbar->btnRender->SelectedIndex(), 0);
    Repaint();
    EXPECT_EQ(Shown(toolbar->btnToggle), Drawn(toolbar->btnToggle));
    EXPECT_EQ(Shown(toolbar->btnRender), Drawn(toolbar->btnRender));
    EXPECT_NE(Shown(toolbar->btnSave), Drawn(toolbar->btnSave));
    // Where an item is not drawn it takes no press either.
    QTest::mousePress(Bar(), Qt::LeftButton, {}, Centre(toolbar->btnSplit));
    EXPECT_EQ(toolbar->heldControl, nullptr);
    QTest::mouseRelease(Bar(), Qt::LeftButton, {}, Centre(toolbar->btnSplit));

    // Held long past the fly-off time: no menu; the release renders at 100 percent.
    QTest::mousePress(Bar(), Qt::LeftButton, {}, Centre(toolbar->btnRender));
    QTest::qWait(toolbar->FlyoffTime() * 3);
    EXPECT_FALSE(Root::GetFlyoffMenu()->Visible());
    QTest::mouseRelease(Bar(), Qt::LeftButton, {}, Centre(toolbar->btnRender));
    EXPECT_EQ(g_preRenders, 1);
    EXPECT_EQ(g_renderWidth, 40);

    // A click on the switch while off takes the dialog again.
    Click(toolbar->btnToggle);
    EXPECT_TRUE(toolbar->KeldraActive());
    EXPECT_TRUE(toolbar->btnRender->IsFlyoff());
    EXPECT_TRUE(toolbar->btnToggle->IsChecked());
    EXPECT_FALSE(IsWindowVisible(frame->Toolbar()->Button(0)->Handle()));
    EXPECT_TRUE(Root::GetQuon()->Active());
}

TEST_F(ToolbarTest, TheRenderItemsMenuRendersAtTheChosenScaleAndItsTipsCarryTheSize) {
    ChooseFromMenu(toolbar->btnRender, 2);
    EXPECT_EQ(g_preRenders, 1);
    EXPECT_EQ(g_renderWidth, 20);
    EXPECT_EQ(GetCOREInterface()->GetRendWidth(), 40);  // the size is put back
    struct Case {
        int index;
        const char* tip;
    };
    for (const Case& c :
         {Case{0, "Render - 40x30"}, Case{1, "Render 75% - 30x22"}, Case{4, "Render 10% - 4x3"}})
        EXPECT_EQ(toolbar->RenderButtonTooltip(c.index), QString::fromLatin1(c.tip));
    // Hovering shows the formatted tip of the item's index.
    QTest::mouseMove(Bar(), Centre(toolbar->btnRender));
    SendMessageW(toolbar->Hwnd(), WM_MOUSEHOVER, 0, 0);
    EXPECT_EQ(toolbar->toolTip()->Tip(), QStringLiteral("Render 50% - 20x15"));
}

TEST_F(ToolbarTest, DuringARenderTheItemsThatChangeTheHistoryAreDisabledAndTakeNoClicks) {
    for (int i = 0; i < 3; ++i) Add();
    Root::GetHistory()->SetA(1);
    struct Rule {
        ToolbarControl* item;
        bool idle, rendering;
    };
    const Rule rules[] = {{toolbar->btnRender, true, false}, {toolbar->btnLoad, true, false},
                          {toolbar->btnClip, true, false},   {toolbar->btnViewport, true, false},
                          {toolbar->btnSave, true, true},    {toolbar->btnDelete, true, false},
                          {toolbar->btnAPrev, true, false},  {toolbar->btnANext, true, false},
                          {toolbar->btnSplit, true, false},  {toolbar->btnAlpha, true, true},
                          {toolbar->btnToggle, true, true}};
    for (bool rendering : {false, true}) {
        Root::isRendering = rendering;
        toolbar->Update();
        for (const Rule& r : rules)
            EXPECT_EQ(r.item->Enabled(), rendering ? r.rendering : r.idle)
                << r.item->ActiveTooltip().toStdString() << " rendering " << rendering;
    }
    Click(toolbar->btnRender);
    Click(toolbar->btnANext);
    EXPECT_EQ(g_preRenders, 0);
    EXPECT_EQ(Root::GetHistory()->IndexA(), 1);

    // Items whose windows are not built yet stay disabled whatever the state.
    Root::isRendering = false;
    toolbar->Update();
    for (ToolbarControl* c : std::initializer_list<ToolbarControl*>{toolbar->btnExternalApps, toolbar->btnCC,
                                                                    toolbar->btnStamper, toolbar->btnPrefs})
        EXPECT_FALSE(c->Enabled()) << c->ActiveTooltip().toStdString();
    EXPECT_FALSE(toolbar->btnTrackMouse->Visible());
}

TEST_F(ToolbarTest, WithAnEmptyHistoryTheItemsNeedingAnImageAreDisabledAndTheIndicesReadZero) {
    toolbar->Update();
    for (ToolbarControl* c :
         std::initializer_list<ToolbarControl*>{toolbar->btnSave, toolbar->btnDelete, toolbar->btnAPrev,
                                                toolbar->btnANext, toolbar->btnSplit, toolbar->ddlElements})
        EXPECT_FALSE(c->Enabled()) << c->ActiveTooltip().toStdString();
    EXPECT_TRUE(toolbar->btnLoad->Enabled());
    EXPECT_EQ(toolbar->labIndexA->Text(), QStringLiteral("0"));
    EXPECT_EQ(toolbar->ddlElements->SelectedIndex(), -1);
}

TEST_F(ToolbarTest, ANarrowToolbarPushesTheRightItemsPastTheEdgeRatherThanOverTheLeftOnes) {
    // Wide: the switch at the right edge, the render item left of it.
    const int width = frame->Toolbar()->width();
    EXPECT_EQ(toolbar->btnToggle->Bounds().right(), width - toolbar->xPadding - 1);
    EXPECT_EQ(toolbar->btnRender->Bounds().right(),
              toolbar->btnToggle->Bounds().left() - toolbar->spacing - 1);
    frame->resize(300, 400);
    QCoreApplication::processEvents();
    int leftEnd = 0;
    for (const auto& c : toolbar->Controls())
        if (c->Visible() && c->Alignment == ToolbarAlignment::Left)
            leftEnd = std::max(leftEnd, c->Bounds().right());
    EXPECT_GT(leftEnd, 300);
    EXPECT_GT(toolbar->btnRender->Bounds().left(), leftEnd);
    EXPECT_GT(toolbar->btnToggle->Bounds().left(), toolbar->btnRender->Bounds().right());
}

TEST_F(ToolbarTest, TheSplitItemSwitchesTheSplitChoosesItsKindAndSwapsAAndB) {
    ImageEntry* first = Add();
    ImageEntry* second = Add();
    Quon* q = Root::GetQuon();
    ASSERT_EQ(q->ImageA(), second);
    const int narrowRight = toolbar->btnAlpha->Bounds().x();

    Click(toolbar->btnSplit);
    EXPECT_TRUE(q->SplitActive());
    EXPECT_EQ(q->ImageB(), first);
    // The B items show, and the items after them make room.
    EXPECT_TRUE(toolbar->btnBPrev->Visible());
    EXPECT_GT(toolbar->btnAlpha->Bounds().x(), narrowRight);
    EXPECT_EQ(toolbar->labIndexB->Text(), QStringLiteral("1"));

    ChooseFromMenu(toolbar->btnSplit, 1);
    EXPECT_EQ(q->GetSplitType(), Quon::SplitType::Horizontal);
    EXPECT_TRUE(q->SplitActive());
    ChooseFromMenu(toolbar->btnSplit, 4);
    EXPECT_EQ(q->ImageA(), first);
    EXPECT_EQ(q->ImageB(), second);
    EXPECT_EQ(toolbar->btnSplit->SelectedIndex(), 1);  // back to the kind shown
    EXPECT_EQ(toolbar->labIndexA->Text(), QStringLiteral("1"));
    EXPECT_EQ(toolbar->labIndexB->Text(), QStringLiteral("2"));

    Click(toolbar->btnSplit);
    EXPECT_FALSE(q->SplitActive());
    EXPECT_FALSE(toolbar->btnBPrev->Visible());
    EXPECT_EQ(toolbar->btnAlpha->Bounds().x(), narrowRight);
}

TEST_F(ToolbarTest, TheSteppingItemsStepAAndBAndRightClicksSelectTheFirstAndLast) {
    for (int i = 0; i < 5; ++i) Add();
    History* h = Root::GetHistory();
    ASSERT_EQ(h->IndexA(), 4);
    // The last image is A: next-A is disabled, takes no press, and A stays the last.
    EXPECT_FALSE(toolbar->btnANext->Enabled());
    RightClick(toolbar->btnANext);
    EXPECT_EQ(h->IndexA(), 4);
    RightClick(toolbar->btnAPrev);
    EXPECT_EQ(h->IndexA(), 0);
    EXPECT_FALSE(toolbar->btnAPrev->Enabled());
    EXPECT_TRUE(toolbar->btnANext->Enabled());
    RightClick(toolbar->btnANext);
    EXPECT_EQ(h->IndexA(), 4);
    EXPECT_EQ(toolbar->labIndexA->Text(), QStringLiteral("5"));
    Click(toolbar->btnAPrev);
    EXPECT_EQ(h->IndexA(), 3);
    EXPECT_EQ(toolbar->labIndexA->Text(), QStringLiteral("4"));

    Click(toolbar->btnSplit);
    ASSERT_EQ(h->IndexB(), 0);
    h->SetB(2);
    toolbar->Update();
    RightClick(toolbar->btnBNext);
    EXPECT_EQ(h->IndexB(), 4);
    RightClick(toolbar->btnBPrev);
    EXPECT_EQ(h->IndexB(), 0);
    Click(toolbar->btnBNext);
    EXPECT_EQ(h->IndexB(), 1);
    EXPECT_EQ(toolbar->labIndexB->Text(), QStringLiteral("2"));
}

TEST_F(ToolbarTest, TheElementListOpensAtOnceAndChoosesTheActiveElement) {
    auto* e = new SizedEntry(40, 30);
    e->AddElement(QStringLiteral("Diffuse"), ElementType::RenderElement);
    e->AddElement(QStringLiteral("Z-Depth"), ElementType::GBuffer);
    Root::GetHistory()->AddImage(e);
    ToolbarDropdown* list = toolbar->ddlElements;
    ASSERT_TRUE(list->Enabled());
    EXPECT_EQ(list->Titles().size(), 3);
    EXPECT_EQ(list->ShownTitle(), QStringLiteral("Main"));
    QTest::mousePress(Bar(), Qt::LeftButton, {}, Centre(list));
    ASSERT_TRUE(Root::GetFlyoffMenu()->Visible());
    EXPECT_EQ(Root::GetFlyoffMenu()->Count(), 3);
    QTest::mouseMove(Bar(), MenuEntry(1));
    QTest::mouseRelease(Bar(), Qt::LeftButton, {}, MenuEntry(1));
    EXPECT_EQ(Root::GetQuon()->ActiveElement(), 1);
    EXPECT_EQ(list->SelectedIndex(), 1);
    EXPECT_EQ(list->ShownTitle(), QStringLiteral("Diffuse"));
    list->SetSelectedIndex(2);
    EXPECT_EQ(list->ShownTitle(), QStringLiteral("Z-Depth"));
    // Fewer titles: an index past them becomes the first.
    list->SetTitles({QStringLiteral("Main")});
    EXPECT_EQ(list->SelectedIndex(), 0);
    list->SetTitles({});
    EXPECT_EQ(list->SelectedIndex(), -1);
    EXPECT_EQ(list->ShownTitle(), QString());
}

TEST_F(ToolbarTest, ThePixelAspectItemStoresTheSettingAndTheViewerStretchesTheImage) {
    Add(40, 30, 2.0f);
    Quon* q = Root::GetQuon();
    ASSERT_DOUBLE_EQ(q->XZoom(), q->YZoom());
    Click(toolbar->btnPixelAspect);
    EXPECT_TRUE(Root::Settings()->ShowPAR());
    EXPECT_EQ(toolbar->btnPixelAspect->SelectedIndex(), 1);
    EXPECT_DOUBLE_EQ(q->XZoom(), 2 * q->YZoom());
    Click(toolbar->btnPixelAspect);
    EXPECT_FALSE(Root::Settings()->ShowPAR());
    EXPECT_EQ(toolbar->btnPixelAspect->SelectedIndex(), 0);
    EXPECT_DOUBLE_EQ(q->XZoom(), q->YZoom());
}

TEST_F(ToolbarTest, TheSaveItemSavesImageAAndTheMenuSavesEveryHistoryImage) {
    AddFromPng(Qt::red);
    AddFromPng(Qt::blue);
    const QString out = folder + QStringLiteral("/out.png");
    GetScriptedDialogService()->PushFileAnswer(out.toStdWString());
    Click(toolbar->btnSave);
    EXPECT_TRUE(QFile::exists(out));

    GetScriptedDialogService()->PushFileAnswer((folder + QStringLiteral("/all.png")).toStdWString());
    ChooseFromMenu(toolbar->btnSave, 1);
    EXPECT_EQ(toolbar->btnSave->SelectedIndex(), 0);
    EXPECT_EQ(QImage(folder + QStringLiteral("/all0.png")).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(QImage(folder + QStringLiteral("/all1.png")).pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(Root::GetHistory()->IndexA(), 1);  // the former image A again
}

TEST_F(ToolbarTest, TheClipboardGetsImageAWithTheActiveStampDrawnOverIt) {
    AddFromPng(Qt::black);
    Quon* q = Root::GetQuon();
    ASSERT_FALSE(q->bitmapA.isNull());
    Click(toolbar->btnClip);
    EXPECT_EQ(hostwin::ClipboardImage().pixelColor(8, 6), QColor(Qt::black));

    Stamper::StampingInfo& stamp = Stamper::StampingInfo::Global();
    auto* layer = static_cast<Stamper::StamperRectangleLayer*>(stamp.Add(Stamper::LayerKind::Rectangle));
    ASSERT_NE(layer, nullptr);
    stamp.Active = true;
    const QImage overlay = stamp.ToBitmap(16, 12);
    Click(toolbar->btnClip);
    const QImage clip = hostwin::ClipboardImage();
    ASSERT_EQ(clip.size(), QSize(16, 12));
    bool stamped = false;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            if (qAlpha(overlay.pixel(x, y)) > 0)
                stamped = stamped || clip.pixelColor(x, y) != QColor(Qt::black);
    EXPECT_TRUE(stamped);
    EXPECT_EQ(q->bitmapA.pixelColor(8, 6), QColor(Qt::black));  // the shown bitmap stays unstamped
}

TEST_F(ToolbarTest, DeletingAsksUnlessToldNotToAgain) {
    Add();
    Add();
    Add();
    int asked = 0;
    MessageBoxExt::Runner() = [&asked](MessageBoxExt& box) {
        ++asked;
        box.ShowAgain = false;
        return DialogResult::OK;
    };
    Click(toolbar->btnDelete);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Root::GetHistory()->Count(), 2);
    EXPECT_FALSE(Root::Settings()->ShowDeleteWarning);
    Click(toolbar->btnDelete);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Root::GetHistory()->Count(), 1);
    ChooseFromMenu(toolbar->btnDelete, 1);
    EXPECT_EQ(Root::GetHistory()->Count(), 0);
    EXPECT_FALSE(toolbar->btnDelete->Enabled());
}

TEST_F(ToolbarTest, AFailedViewportGrabSaysSoAndAddsNothing) {
    // This host has no viewport panel: the library's grab fails.
    ASSERT_EQ(GetCOREInterface()->GetViewPanel(), nullptr);
    int boxes = 0;
    MessageBoxExt::Runner() = [&boxes](MessageBoxExt&) {
        ++boxes;
        return DialogResult::OK;
    };
    toolbar->Update();
    ASSERT_TRUE(toolbar->btnViewport->Enabled());
    Click(toolbar->btnViewport);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(Root::GetHistory()->Count(), 0);
}

TEST_F(ToolbarTest, TheHostButtonItemsClickTheHostButtonsAndFollowTheirState) {
    hostapp::CustButton* overlays = frame->Toolbar()->Button(hostapp::HostToolbar::kShowOverlays);
    const bool before = overlays->IsChecked();
    Click(toolbar->btnShowOverlays);
    EXPECT_NE(overlays->IsChecked(), before);
    EXPECT_EQ(toolbar->btnShowOverlays->IsChecked(), overlays->IsChecked());
    EXPECT_EQ(Root::GetQuon()->ShowUIOverlays(), overlays->IsChecked());
    overlays->SetChecked(before);
    toolbar->Update();
    EXPECT_EQ(toolbar->btnShowOverlays->IsChecked(), before);
    EXPECT_TRUE(toolbar->btnShowUI->Visible());
}

TEST(AutoTooltip, AControlShowsItsTipWhenTheMouseRestsAndLosesItOnAPressOrAnEmptyTip) {
    AutoTooltip tip;
    QWidget control;
    control.resize(50, 20);
    tip.SetControlTip(&control, QStringLiteral("Browse"));
    QHelpEvent rest(QEvent::ToolTip, QPoint(5, 5), QPoint(105, 105));
    QCoreApplication::sendEvent(&control, &rest);
    EXPECT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.Tip(), QStringLiteral("Browse"));
    QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(tip.isVisible());
    tip.SetControlTip(&control, QString());
    EXPECT_EQ(tip.ControlTip(&control), QString());
    QCoreApplication::sendEvent(&control, &rest);
    EXPECT_FALSE(tip.isVisible());
}

TEST_F(ToolbarTest, TheChannelItemTogglesTheMaskAndItsMenuChoosesAnyChannelButNotWhileDisabled) {
    Toolbar* t = toolbar;
    Quon* q = Root::GetQuon();
    // Without images the item is disabled and the command does nothing.
    t->ChangeDisplayMode(2);
    EXPECT_EQ(q->DisplayType(), Quon::DisplayChannel::Opaque);
    Add();
    ASSERT_TRUE(t->btnAlpha->Enabled());
    Click(t->btnAlpha);
    EXPECT_EQ(q->DisplayType(), Quon::DisplayChannel::Mask);
    EXPECT_EQ(t->btnAlpha->SelectedIndex(), 2);
    Click(t->btnAlpha);
    EXPECT_EQ(q->DisplayType(), Quon::DisplayChannel::Opaque);
    ChooseFromMenu(t->btnAlpha, 4);
    EXPECT_EQ(q->DisplayType(), Quon::DisplayChannel::RedIntensity);
    EXPECT_EQ(t->btnAlpha->SelectedIndex(), 4);
    // The custom colour's icon shows the colour chosen.
    GetScriptedDialogService()->PushColorAnswer({true, 0x00FF0000u, {}});  // blue, as 0x00BBGGRR
    t->ChangeDisplayMode(9);
    EXPECT_EQ(q->DisplayType(), Quon::DisplayChannel::Color);
    EXPECT_EQ(t->btnAlpha->EnabledImages[9].pixelColor(Root::GetIconProvider()->IconSize() / 2, 2),
              QColor(Qt::blue));
}

TEST_F(ToolbarTest, TheFilmStripItemShowsAndHidesTheStrip) {
    Add();
    Add();
    FilmStripHostForm* form = Root::GetFilmStripHostForm();
    ASSERT_TRUE(toolbar->btnFilmstrip->Enabled());
    Click(toolbar->btnFilmstrip);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->Strip()->isVisible());
    toolbar->Update();
    EXPECT_TRUE(toolbar->btnFilmstrip->IsChecked());
    Click(toolbar->btnFilmstrip);
    EXPECT_FALSE(form->isVisible());
    toolbar->Update();
    EXPECT_FALSE(toolbar->btnFilmstrip->IsChecked());
}

TEST_F(ToolbarTest, TheViewerDrawsTheOpenMenuAndTheGuidesItemsLines) {
    Root::Settings()->showRenderTime = false;  // no labels over the image's columns
    AddFromPng(Qt::black);
    Quon* q = Root::GetQuon();
    auto viewerAt = [q](QPoint p) {
        QCoreApplication::processEvents();
        return hostwin::WindowSurface(q->Hwnd()).pixelColor(p);
    };
    // The menu stands just below the toolbar band; its selected entry is lit.
    QTest::mousePress(Bar(), Qt::LeftButton, {}, Centre(toolbar->btnClip));
    ASSERT_TRUE(WaitForMenu());
    FlyoffMenu* menu = Root::GetFlyoffMenu();
    const QPoint entry0 = menu->Bounds().topLeft() + QPoint(1, Root::ToolbarHeight() + 1);
    EXPECT_EQ(viewerAt(entry0), Root::CheckedColor);
    QTest::mouseRelease(Bar(), Qt::LeftButton, {}, Centre(toolbar->btnClip));
    EXPECT_NE(viewerAt(entry0), Root::CheckedColor);

    // Thirds across the image: the column at a third of its width is drawn over.
    const QRect image = q->ImageRect();
    const int third = image.left() + static_cast<int>(image.width() * 0.333333);
    auto columnTouched = [&] {
        QCoreApplication::processEvents();
        const QImage shown = hostwin::WindowSurface(q->Hwnd());
        for (int y = image.top(); y <= image.bottom(); ++y)
            if (shown.pixelColor(third, y) != QColor(Qt::black)) return true;
        return false;
    };
    EXPECT_FALSE(columnTouched());
    Click(toolbar->btnCompGuides);
    ASSERT_TRUE(toolbar->btnCompGuides->IsChecked());
    EXPECT_TRUE(columnTouched());
    Click(toolbar->btnCompGuides);
    EXPECT_FALSE(columnTouched());
}

TEST_F(ToolbarTest, TheTrackingItemShowsWhileSupportedAndItsClicksSwitchTracking) {
    ToolbarButton* track = toolbar->btnTrackMouse;
    EXPECT_FALSE(track->Visible());
    root->setProperty("MouseTrackingSupported", true);
    EXPECT_TRUE(track->Visible()) << "the root refreshes the toolbar";
    EXPECT_EQ(Keldra2::TrackingState().supported.load(), 1);
    Click(track);
    EXPECT_TRUE(MouseTracking::Active());
    EXPECT_TRUE(track->IsChecked());
    EXPECT_EQ(Keldra2::TrackingState().active.load(), 1) << "the renderer sees it at once";
    Click(track);
    EXPECT_FALSE(MouseTracking::Active());
    EXPECT_EQ(Keldra2::TrackingState().active.load(), 0);
    root->setProperty("MouseTrackingSupported", false);
    EXPECT_FALSE(track->Visible());
    EXPECT_EQ(Keldra2::TrackingState().supported.load(), 0);
}
