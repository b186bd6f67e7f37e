// The viewer's keys and mouse on the real image window: the split kinds and
// the line, the key table, the left press rules in their order, the release
// that happens outside the window, the probe and its popup, channels and the
// background colour, picking, the region handles and stamp layers.
#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/host/mouse_tracking.h"
#include "platform/app/windows/frame_window.h"
#include "platform/app/windows/host_main_window.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/host_ui.h"
#include "platform/win32/hostwin.h"
#include "tests/common/taken_over_frame.h"
#include "ui/ColorInfoDialog.h"
#include "ui/Controls/ImageTitleEditWindow.h"
#include "ui/MouseTracking.h"
#include "ui/Prompts.h"
#include "ui/Quon.h"
#include "ui/RegionHelper.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Stamper/StamperRectangleLayer.h"
#include "ui/Stamper/StampingInfo.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/history/History.h"
#include "ui/history/ImageEntry.h"

using namespace Keldra2;
using hostapp::FrameWindow;
using Channel = Quon::DisplayChannel;
using Split = Quon::SplitType;

namespace {

class InputTest : public keldra_test::TakenOverFrame {
protected:
    void SetUp() override {
        // Presses in quick succession are presses, not double clicks.
        doubleClick = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(1);
        ASSERT_NO_FATAL_FAILURE(OpenFrame());
        history = Root::GetHistory();
        ASSERT_TRUE(quon && history && quon->Active());
        SetCanvas(1000, 800);
    }
    void TearDown() override {
        ReleaseAll();
        Stamper::StampingInfo::Global().Clear();
        // The next test's root must not reload these entries.
        history->DeleteAllEntries(true);
        CloseFrame();
        SetHostDialogService(nullptr);
        GetScriptedDialogService()->Clear();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(doubleClick);
    }

    // An image file as a new history entry (image A): pixel (x, y) is `color(x, y)`.
    ImageEntry* AddImage(int w, int h, const std::function<QRgb(int, int)>& color) {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.setPixel(x, y, color(x, y));
        const QString path = dir.filePath(QStringLiteral("image%1.png").arg(files++));
        EXPECT_TRUE(image.save(path));
        EXPECT_TRUE(history->AddFromFile(path));
        return history->Entry(history->Count() - 1);
    }
    ImageEntry* AddPlain(int w, int h, QRgb c = qRgb(100, 150, 200)) {
        return AddImage(w, h, [c](int, int) { return c; });
    }

    QWidget* Image() const { return frame->Image(); }
    // An image-rectangle point in the window's client coordinates.
    QPoint Client(QPoint rectPoint) const { return quon->ImageRect().topLeft() + rectPoint; }
    // A mouse event of the window system over `w`: the host notes its buttons,
    // its modifiers and the cursor, then the window gets the message.
    void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint client,
               Qt::KeyboardModifiers mods = {}) {
        if (type == QEvent::MouseButtonPress) buttons |= button;
        if (type == QEvent::MouseButtonRelease) buttons &= ~Qt::MouseButtons(button);
        QMouseEvent e(type, QPointF(client), QPointF(w->mapToGlobal(client)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, mods);
        QApplication::sendEvent(w, &e);
    }
    void Move(QPoint rectPoint, Qt::KeyboardModifiers mods = {}) {
        Mouse(Image(), QEvent::MouseMove, Qt::NoButton, Client(rectPoint), mods);
    }
    void Press(QPoint rectPoint, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton) {
        Move(rectPoint, mods);
        Mouse(Image(), QEvent::MouseButtonPress, b, Client(rectPoint), mods);
    }
    void Release(QPoint rectPoint, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton) {
        Mouse(Image(), QEvent::MouseButtonRelease, b, Client(rectPoint), mods);
        QTest::qWait(2);
    }
    void Click(QPoint rectPoint, Qt::KeyboardModifiers mods = {}) {
        Press(rectPoint, mods);
        Release(rectPoint, mods);
    }
    // Lets go of every button over the host's main window, outside the viewer.
    void ReleaseOutside(Qt::MouseButton b) { Mouse(host.get(), QEvent::MouseButtonRelease, b, QPoint(3, 3)); }
    void ReleaseAll() {
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
            if (buttons & b) ReleaseOutside(b);
        QTest::qWait(30);
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(Image(), key, mods); }

    History* history = nullptr;
    QTemporaryDir dir;
    int files = 0;
    Qt::MouseButtons buttons;
    int doubleClick = 0;
};

}  // namespace

TEST_F(InputTest, SplitKindsAndTheLine) {
    AddPlain(400, 300);
    AddPlain(400, 300, qRgb(1, 2, 3));
    quon->SetImageB(nullptr);
    // On without B: the history's first entry becomes B.
    quon->SetSplitActive(true);
    ASSERT_EQ(quon->ImageB(), history->Entry(0));
    struct Case {
        int value;
        Split kind;
        bool nonComposite;
    } cases[] = {{1, Split::Vertical, true},
                 {2, Split::Horizontal, true},
                 {3, Split::CompositeBA, false},
                 {4, Split::CompositeAB, false}};
    for (const Case& c : cases) {
        quon->SetSplitTypeInt(c.value);
        EXPECT_EQ(quon->GetSplitType(), c.kind) << c.value;
        EXPECT_EQ(quon->SplitTypeInt(), c.value);
        EXPECT_EQ(quon->NonCompositeSplitActive(), c.nonComposite) << c.value;
    }
    for (int ignored : {5, 0, -1}) {
        quon->SetSplitTypeInt(ignored);
        EXPECT_EQ(quon->GetSplitType(), Split::CompositeAB) << ignored;
    }
    quon->SetSplitTypeInt(1);
    ASSERT_EQ(quon->ImageRect().size(), QSize(400, 300));
    // The line follows the point as a fraction of the width less one, held to 0 ... 1.
    quon->UpdateSplitByLocation(133, 0);
    EXPECT_FLOAT_EQ(quon->SplitAmount(), 133.0f / 399.0f);
    quon->UpdateSplitByLocation(-40, 0);
    EXPECT_FLOAT_EQ(quon->SplitAmount(), 0.0f);
    quon->UpdateSplitByLocation(900, 0);
    EXPECT_FLOAT_EQ(quon->SplitAmount(), 1.0f);
    quon->SetSplitTypeInt(2);
    quon->UpdateSplitByLocation(0, 100);
    EXPECT_FLOAT_EQ(quon->SplitAmount(), 100.0f / 299.0f);
    // An image one pixel wide has no line to move, and nothing divides by zero.
    quon->SetSplitTypeInt(1);
    AddPlain(1, 50);
    quon->SetSplitActive(true);
    ASSERT_EQ(quon->ImageRect().width(), 1);
    quon->UpdateSplitByLocation(0, 0);
    EXPECT_TRUE(std::isfinite(quon->SplitAmount()));

    // A render start switches the split off, its end brings it back.
    quon->SuspendSplitForRender();
    EXPECT_FALSE(quon->SplitActive());
    quon->ResumeSplitAfterRender();
    EXPECT_TRUE(quon->SplitActive());
    quon->ResumeSplitAfterRender();
    EXPECT_TRUE(quon->SplitActive());
}

TEST_F(InputTest, TheKeyTable) {
    for (int i = 0; i < 4; ++i) AddPlain(64, 32, qRgb(i, i, i));
    history->SetA(2);
    history->SetB(1);
    // Each step: a key, its modifiers, and A's and B's index and the channel after it.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int a, b;
        Channel channel;
    } steps[] = {
        {Qt::Key_Right, {}, 3, 1, Channel::Opaque},
        {Qt::Key_Right, {}, 3, 1, Channel::Opaque},  // at the last entry: nothing
        {Qt::Key_Right, Qt::ShiftModifier, 3, 2, Channel::Opaque},
        {Qt::Key_Left, Qt::ShiftModifier, 3, 1, Channel::Opaque},
        {Qt::Key_Left, {}, 2, 1, Channel::Opaque},
        {Qt::Key_R, {}, 2, 1, Channel::Red},
        {Qt::Key_R, {}, 2, 1, Channel::Opaque},
        {Qt::Key_R, {}, 2, 1, Channel::Red},
        {Qt::Key_R, Qt::ShiftModifier, 2, 1, Channel::RedIntensity},
        {Qt::Key_R, Qt::ShiftModifier, 2, 1, Channel::Opaque},
        {Qt::Key_G, Qt::ShiftModifier, 2, 1, Channel::GreenIntensity},
        {Qt::Key_G, {}, 2, 1, Channel::Green},
        {Qt::Key_B, {}, 2, 1, Channel::Blue},
        {Qt::Key_B, Qt::ShiftModifier, 2, 1, Channel::BlueIntensity},
        {Qt::Key_C, {}, 2, 1, Channel::Checker},
        {Qt::Key_C, {}, 2, 1, Channel::Opaque},
        {Qt::Key_A, {}, 2, 1, Channel::Mask},
        {Qt::Key_X, {}, 2, 1, Channel::Mask},  // anything else: nothing
        {Qt::Key_A, {}, 2, 1, Channel::Opaque},
    };
    int n = 0;
    for (const Step& s : steps) {
        Key(s.key, s.mods);
        EXPECT_EQ(history->IndexA(), s.a) << "step " << n;
        EXPECT_EQ(history->IndexB(), s.b) << "step " << n;
        EXPECT_EQ(quon->DisplayType(), s.channel) << "step " << n;
        ++n;
    }
    // No stepping while a render runs.
    Root::isRendering = true;
    Key(Qt::Key_Left);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    Root::isRendering = false;
    EXPECT_EQ(history->IndexA(), 2);
    EXPECT_EQ(history->IndexB(), 1);

    // Up and down walk image A's elements, held to the ones it has.
    ImageEntry* a = quon->ImageA();
    a->Elements().emplace_back(ImageEntry::GetUniqueID(), QStringLiteral("Alpha"), a->GetUniqueFilename(1),
                               ElementType::RenderElement);
    a->DropElementNames();
    Root::GetToolbar()->UpdateImageProperties();
    Key(Qt::Key_Down);
    EXPECT_EQ(quon->ActiveElement(), 1);
    EXPECT_EQ(Root::GetToolbar()->ddlElements->SelectedIndex(), 1) << "the element list shows it";
    Key(Qt::Key_Down);
    EXPECT_EQ(quon->ActiveElement(), 1);
    Key(Qt::Key_Up);
    Key(Qt::Key_Up);
    EXPECT_EQ(quon->ActiveElement(), 0);
    a->Elements().pop_back();

    // Ctrl+T switches the render times and keeps the choice in the settings file.
    const bool shown = Root::Settings()->showRenderTime;
    Key(Qt::Key_T);
    EXPECT_EQ(Root::Settings()->showRenderTime, shown);
    Key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(Root::Settings()->showRenderTime, !shown);
    QFile file(Root::settingsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(shown ? "<showRenderTime>false" : "<showRenderTime>true"));
    file.close();
    Key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(Root::Settings()->showRenderTime, shown);

    // The keypad zooms.
    const double z = quon->Zoom();
    Key(Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(quon->Zoom(), z * 2);
    Key(Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(quon->Zoom(), z);
}

TEST_F(InputTest, ChannelsByMenuIndexAndTheBackgroundColour) {
    AddPlain(32, 32);
    const Channel table[] = {Channel::Opaque,       Channel::Checker, Channel::Mask,           Channel::Red,
                             Channel::RedIntensity, Channel::Green,   Channel::GreenIntensity, Channel::Blue,
                             Channel::BlueIntensity};
    const int channelFlags[] = {PRC_CHANNEL_RGB,       PRC_CHANNEL_RGB,     PRC_CHANNEL_ALPHA_INT,
                                PRC_CHANNEL_RED,       PRC_CHANNEL_RED_INT, PRC_CHANNEL_GREEN,
                                PRC_CHANNEL_GREEN_INT, PRC_CHANNEL_BLUE,    PRC_CHANNEL_BLUE_INT};
    Toolbar* t = Root::GetToolbar();
    ImageEntry* a = quon->ImageA();
    for (int i = 0; i < 9; ++i) {
        t->ChangeDisplayMode(i);
        EXPECT_EQ(quon->DisplayType(), table[i]) << i;
        EXPECT_EQ(Toolbar::DisplayModeIndex(table[i]), i);
        const int f = a->DisplayParameters(&quon->bitmapA, true, false).flags;
        EXPECT_TRUE(f & channelFlags[i]) << i;
        EXPECT_EQ((f & PRC_CHANNEL_OPAQUE) != 0, i != 1) << i;
    }
    for (int bad : {10, -1}) {
        try {
            t->ChangeDisplayMode(bad);
            ADD_FAILURE() << bad;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "mode must be between 0 and 9");
        }
    }
    EXPECT_EQ(quon->DisplayType(), Channel::BlueIntensity);

    // Index 9: colour over the custom background, which the picker sets live;
    // Cancel puts the colour back, OK keeps the chosen one.
    SettingsClass& s = *Root::Settings();
    s.customBGColor = QColor(10, 20, 30);
    struct Picker : HostDialogService {
        std::vector<QColor> seen;
        bool ok = false;
        int PickColor(HWND, DWORD& color, const IPoint2*, const std::wstring& title,
                      const std::function<void(DWORD)>& changed) override {
            EXPECT_EQ(title, L"Select BG color");
            for (DWORD c : {0x00030201u, 0x00060504u}) {
                changed(c);
                seen.push_back(Root::Settings()->customBGColor);
            }
            color = 0x00090807u;
            return ok ? 1 : 0;
        }
        bool ChooseFile(const FileRequest&, std::wstring&) override { return false; }
        int ShowMessage(HWND, const std::wstring&, const std::wstring&, UINT) override { return 1; }
    } picker;
    SetHostDialogService(&picker);
    t->ChangeDisplayMode(9);
    EXPECT_EQ(quon->DisplayType(), Channel::Color);
    EXPECT_EQ(picker.seen, (std::vector<QColor>{QColor(1, 2, 3), QColor(4, 5, 6)}));
    EXPECT_EQ(s.customBGColor, QColor(10, 20, 30));
    picker.ok = true;
    t->ChangeDisplayMode(9);
    EXPECT_EQ(s.customBGColor, QColor(7, 8, 9));
    const int f = a->DisplayParameters(&quon->bitmapA, true, false).flags;
    EXPECT_TRUE(f & PRC_CHANNEL_RGB);
    EXPECT_FALSE(f & PRC_CHANNEL_OPAQUE);
}

TEST_F(InputTest, PressRulesInTheirOrder) {
    AddPlain(400, 300, qRgb(200, 0, 0));
    AddPlain(400, 300, qRgb(0, 0, 200));
    history->SetB(0);
    quon->SetSplitActive(true);
    quon->GetRegionHelper()->Stop();  // the host has no region to show
    ASSERT_DOUBLE_EQ(quon->Zoom(), 1.0);
    ASSERT_FLOAT_EQ(quon->SplitAmount(), 0.5f);

    // A pick mode picks and the press goes on to the region's handle.
    QSignalSpy picked(quon, &Quon::PointPicked), started(quon, &Quon::StartRegion),
        ended(quon, &Quon::EndRegion);
    quon->SetPickMode(Quon::PickCommandMode::WhitePoint);
    quon->SetRegionRect(QRect(100, 100, 100, 50));
    quon->SetEditingRegion(true);
    const QPoint corner = quon->BitmapToRect(QPointF(200, 150)).toPoint();  // handle 3
    Press(corner);
    ASSERT_EQ(picked.count(), 1);
    const auto e = picked.takeFirst().at(0).value<PointEventArgs>();
    EXPECT_EQ(e.BitmapSpacePoint, QPoint(200, 150));
    EXPECT_EQ(e.ScreenSpacePoint, corner);
    EXPECT_EQ(e.BitmapSize, QSize(400, 300));
    EXPECT_TRUE(quon->DraggingPick());
    EXPECT_TRUE(quon->EditingRegionInQuon());
    EXPECT_EQ(started.count(), 1);
    Move(corner + QPoint(20, 10));
    EXPECT_EQ(quon->RegionRect(), QRect(100, 100, 120, 60));
    EXPECT_EQ(quon->PickMarker(), QPoint(220, 160));
    EXPECT_FLOAT_EQ(quon->SplitAmount(), 0.5f) << "the line does not move";
    Release(corner + QPoint(20, 10));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(quon->EditingRegionInQuon());
    EXPECT_FALSE(quon->DraggingPick());
    quon->SetEditingRegion(false);
    quon->SetPickMode(Quon::PickCommandMode::None);

    // Ctrl+click on the line zooms about the point and leaves the line.
    Click(QPoint(200, 150), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(quon->Zoom(), 2.0);
    EXPECT_FLOAT_EQ(quon->SplitAmount(), 0.5f);
    EXPECT_FALSE(quon->DraggingSplit());
    quon->UpdateZoom(1.0);

    // A plain press moves the line there and drags it.
    Press(QPoint(100, 10));
    EXPECT_TRUE(quon->DraggingSplit());
    EXPECT_FLOAT_EQ(quon->SplitAmount(), 100.0f / 399.0f);
    EXPECT_EQ(Image()->cursor().shape(), Qt::SizeHorCursor);
    Move(QPoint(300, 10));
    EXPECT_FLOAT_EQ(quon->SplitAmount(), 300.0f / 399.0f);
    Release(QPoint(300, 10));
    EXPECT_FALSE(quon->DraggingSplit());
    EXPECT_EQ(Image()->cursor().shape(), Qt::ArrowCursor);

    // Shift shows all of B until the release; the line returns to its place.
    const float before = quon->SplitAmount();
    Press(QPoint(50, 10), Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(quon->SplitAmount(), 0.0f);
    Move(QPoint(250, 10), Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(quon->SplitAmount(), 0.0f);
    Release(QPoint(250, 10), Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(quon->SplitAmount(), before);

    // A horizontal split takes the line's height, with the other cursor.
    quon->SetSplitType(Split::Horizontal);
    Press(QPoint(10, 299));
    EXPECT_FLOAT_EQ(quon->SplitAmount(), 1.0f);
    EXPECT_EQ(Image()->cursor().shape(), Qt::SizeVerCursor);
    Release(QPoint(10, 299));
    // Composite kinds have no line to drag.
    quon->SetSplitType(Split::CompositeBA);
    Press(QPoint(10, 10));
    EXPECT_FALSE(quon->DraggingSplit());
    Release(QPoint(10, 10));
}

TEST_F(InputTest, DraggingAThumbPansByTheImagesScale) {
    AddPlain(2000, 1600);
    quon->UpdateZoom(1.0);
    const QRect thumb = quon->HScrollRect();
    ASSERT_FALSE(thumb.isEmpty());
    Press(thumb.center());
    Move(thumb.center() + QPoint(100, 0));
    EXPECT_EQ(quon->OffsetX(), 200);  // 100 thumb pixels, 2000 / 1000 image pixels each
    Move(thumb.center() + QPoint(900, 0));
    EXPECT_EQ(quon->OffsetX(), 500) << "held to the image";
    Release(thumb.center() + QPoint(900, 0));
    Move(thumb.center());
    EXPECT_EQ(quon->OffsetX(), 500) << "the release ends it";
    const QRect vthumb = quon->VScrollRect();
    Press(vthumb.center());
    Move(vthumb.center() + QPoint(0, -50));
    EXPECT_EQ(quon->OffsetY(), -100);
    Release(vthumb.center() + QPoint(0, -50));
}

TEST_F(InputTest, AReleaseOutsideTheWindowEndsTheGesture) {
    AddPlain(400, 300);
    AddPlain(400, 300);
    history->SetB(0);
    quon->SetSplitActive(true);
    const float before = quon->SplitAmount();
    Press(QPoint(30, 10), Qt::ShiftModifier);
    ASSERT_FLOAT_EQ(quon->SplitAmount(), 0.0f);
    ReleaseOutside(Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!quon->DraggingSplit(), 2000);
    EXPECT_FLOAT_EQ(quon->SplitAmount(), before);
    // The probe's popup goes too, and the pan ends.
    Press(QPoint(30, 10), {}, Qt::RightButton);
    ASSERT_TRUE(quon->Probing());
    ASSERT_TRUE(quon->InfoDialog().isVisible());
    ReleaseOutside(Qt::RightButton);
    QTRY_VERIFY_WITH_TIMEOUT(!quon->InfoDialog().isVisible(), 2000);
    EXPECT_FALSE(quon->Probing());
    // A pan with the middle button.
    quon->UpdateZoom(4.0);
    Press(QPoint(300, 300), {}, Qt::MiddleButton);
    EXPECT_EQ(Image()->cursor().shape(), Qt::PointingHandCursor);
    ReleaseOutside(Qt::MiddleButton);
    QTRY_COMPARE_WITH_TIMEOUT(Image()->cursor().shape(), Qt::ArrowCursor, 2000);
    const int x = quon->OffsetX();
    Move(QPoint(100, 300));
    EXPECT_EQ(quon->OffsetX(), x) << "no longer panning";
    quon->UpdateZoom(1.0);
    // A button still held keeps the gesture going.
    Press(QPoint(30, 10));
    QTest::qWait(60);
    EXPECT_TRUE(quon->DraggingSplit());
    Release(QPoint(30, 10));
    EXPECT_FALSE(quon->DraggingSplit());
}

TEST_F(InputTest, TheHostsShutdownDeletesTheProbesPopupWhileTheApplicationLives) {
    // The viewer can outlive the application; its popup must not.
    AddPlain(400, 300);
    Press(QPoint(30, 10), {}, Qt::RightButton);
    ASSERT_TRUE(quon->InfoDialog().isVisible());
    Release(QPoint(30, 10), {}, Qt::RightButton);
    ASSERT_TRUE(quon->HasWindows());
    root->OnShutdown();
    EXPECT_FALSE(quon->HasWindows());
}

TEST_F(InputTest, TheProbeReadsTheShownImageAndItsPopup) {
    // A: a gradient; B: half its size, of other colours.
    ImageEntry* a = AddImage(40, 20, [](int x, int y) { return qRgb(x * 6, y * 12, 77); });
    AddImage(20, 10, [](int x, int y) { return qRgb(255 - x * 10, 5, y * 20); });
    history->SetA(0);
    history->SetB(1);
    ASSERT_EQ(quon->ImageA(), a);
    ASSERT_DOUBLE_EQ(quon->Zoom(), 1.0);
    // Without a split A's pixel; its adjusted bytes are the displayed bitmap's.
    for (QPoint p : {QPoint(3, 4), QPoint(39, 19), QPoint(25, 7)}) {
        const std::optional<PixelInfo> info = quon->GetPixelInfoColor(p.x(), p.y());
        ASSERT_TRUE(info);
        EXPECT_EQ(QPoint(info->X, info->Y), p);
        const QRgb shown = quon->bitmapA.pixel(p);
        EXPECT_EQ(ColorInfoDialog::ToByte(info->tR), qRed(shown)) << p.x() << "," << p.y();
        EXPECT_EQ(ColorInfoDialog::ToByte(info->tG), qGreen(shown));
        EXPECT_EQ(ColorInfoDialog::ToByte(info->tB), qBlue(shown));
    }
    // Split without B: nothing to show.
    quon->SetSplitActive(true);
    quon->SetImageB(nullptr);
    EXPECT_FALSE(quon->GetPixelInfoColor(3, 4));
    // B's side of a vertical split reads B at half the coordinates.
    history->SetB(1);
    for (QPoint p : {QPoint(30, 12), QPoint(21, 3)}) {
        const std::optional<PixelInfo> info = quon->GetPixelInfoColor(p.x(), p.y());
        ASSERT_TRUE(info);
        const QPoint half(p.x() / 2, p.y() / 2);
        EXPECT_EQ(QPoint(info->X, info->Y), half) << p.x();
        const QRgb shown = quon->bitmapB.pixel(half);
        EXPECT_EQ(ColorInfoDialog::ToByte(info->tR), qRed(shown));
        EXPECT_EQ(ColorInfoDialog::ToByte(info->tB), qBlue(shown));
    }
    EXPECT_EQ(quon->GetPixelInfoColor(10, 12)->X, 10) << "A's side";
    quon->SetSplitType(Split::Horizontal);
    EXPECT_EQ(quon->GetPixelInfoColor(30, 8)->X, 30) << "above the line: A";
    EXPECT_EQ(quon->GetPixelInfoColor(30, 12)->X, 15) << "below it: B";
    quon->SetSplitType(Split::CompositeBA);
    EXPECT_EQ(quon->GetPixelInfoColor(30, 12)->X, 30) << "a composite probes A";
    // A line between pixels: the column the paint draws from B is probed in B.
    quon->SetSplitType(Split::Vertical);
    quon->UpdateSplitByLocation(20, 0);  // 20 / 39 of 40 columns: 20.5
    ASSERT_EQ(quon->SplitPixel(), 20);
    EXPECT_EQ(quon->GetPixelInfoColor(20, 5)->X, 10) << "B from the split's column on";
    EXPECT_EQ(quon->GetPixelInfoColor(19, 5)->X, 19);
    quon->SetSplitActive(false);

    // The right button shows the popup beside the cursor, never enabled or
    // active; the release puts the adjusted colour on the host's colour clipboard.
    Press(QPoint(25, 7), {}, Qt::RightButton);
    ColorInfoDialog& d = quon->InfoDialog();
    ASSERT_TRUE(d.isVisible());
    EXPECT_EQ(d.size(), QSize(165, 130));
    EXPECT_FALSE(d.isEnabled());
    EXPECT_FALSE(d.isActiveWindow());
    EXPECT_EQ(QPoint(d.Info().X, d.Info().Y), QPoint(25, 7));
    const QColor adjusted = d.AdjustedColor();
    EXPECT_EQ(adjusted.rgb() & 0xFFFFFF, quon->bitmapA.pixel(25, 7) & 0xFFFFFF);
    // The swatches, drawn as the popup shows them.
    const QImage shot = d.grab().toImage();
    EXPECT_EQ(shot.pixelColor(40, 30).rgb(), adjusted.rgb());
    EXPECT_EQ(shot.pixelColor(10, 30).rgb(), d.OriginalColor().rgb());
    EXPECT_EQ(d.ByteLines().size(), 5);
    Move(QPoint(3, 4));
    EXPECT_EQ(QPoint(d.Info().X, d.Info().Y), QPoint(3, 4)) << "the probe follows the mouse";
    const int sets = TheColorClipboard()->SetCount();
    Release(QPoint(3, 4), {}, Qt::RightButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(TheColorClipboard()->SetCount(), sets + 1);
    const AColor clip = TheColorClipboard()->GetColor();
    const QRgb shown = quon->bitmapA.pixel(3, 4);
    EXPECT_FLOAT_EQ(clip.r, static_cast<float>(qRed(shown)) / 255.0f);
    EXPECT_FLOAT_EQ(clip.b, static_cast<float>(qBlue(shown)) / 255.0f);
    // Ctrl + right press zooms out instead.
    quon->UpdateZoom(4.0);
    Press(QPoint(25, 7), Qt::ControlModifier, Qt::RightButton);
    EXPECT_DOUBLE_EQ(quon->Zoom(), 2.0);
    EXPECT_FALSE(d.isVisible());
    Release(QPoint(25, 7), Qt::ControlModifier, Qt::RightButton);
}

TEST_F(InputTest, ProbeBytesHaveADefinedRule) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float f;
        int byte;
    } cases[] = {{std::nanf(""), 0}, {inf, 255},  {-inf, 0},   {-0.5f, 0},
                 {0.0f, 0},          {0.5f, 127}, {1.0f, 255}, {1.5f, 255}};
    for (const Case& c : cases) EXPECT_EQ(ColorInfoDialog::ToByte(c.f), c.byte) << c.f;
    ColorInfoDialog d;
    PixelInfo info(7, 9, 32);
    info.R = 0.5f, info.G = 1.0f, info.B = 0.0f, info.A = 1.0f;
    info.tR = 0.25f, info.tG = std::nanf(""), info.tB = 2.0f;
    d.SetPixelInfo(info);
    EXPECT_EQ(d.ByteLines(), (QStringList{"127/63 ", "255/0  ", "0  /255", "255", "127/106"}));
    EXPECT_EQ(d.FloatLines()[0], "0.500/0.250");
    EXPECT_EQ(d.FloatLines()[3], "1.000");
}

TEST_F(InputTest, RegionHandlesAndWholeRegionDragsStayInTheImage) {
    AddPlain(400, 300);
    quon->GetRegionHelper()->Stop();  // the host has no region to show
    ASSERT_DOUBLE_EQ(quon->Zoom(), 1.0);
    quon->SetEditingRegion(true);
    const QRect start(100, 100, 100, 50);
    auto rectOf = [&](QPoint pixel) { return quon->BitmapToRect(QPointF(pixel)).toPoint(); };
    // A handle's centre, dragged to a pixel (beyond the image on purpose), and the region after it.
    struct Case {
        int handle;
        QPoint to;
        QRect region;
        Qt::CursorShape cursor;
    } cases[] = {
        {0, {-50, -40}, QRect(0, 0, 200, 150), Qt::SizeFDiagCursor},
        {1, {900, 120}, QRect(100, 120, 300, 30), Qt::SizeBDiagCursor},
        {2, {150, 999}, QRect(150, 100, 50, 200), Qt::SizeBDiagCursor},
        {3, {50, 20}, QRect(50, 20, 50, 80), Qt::SizeFDiagCursor},  // past the fixed corner: normalised
        {4, {10, 90}, QRect(100, 90, 100, 60), Qt::SizeVerCursor},
        {5, {-5, 10}, QRect(0, 100, 200, 50), Qt::SizeHorCursor},
        {6, {420, 10}, QRect(100, 100, 300, 50), Qt::SizeHorCursor},
        {7, {10, 400}, QRect(100, 100, 100, 200), Qt::SizeVerCursor},
    };
    QSignalSpy started(quon, &Quon::StartRegion), ended(quon, &Quon::EndRegion),
        closed(quon, &Quon::CloseRegion);
    for (const Case& c : cases) {
        quon->SetRegionRect(start);
        const QPoint handle = quon->RegionHandles()[static_cast<size_t>(c.handle)].center();
        Move(rectOf(handle));
        EXPECT_EQ(Image()->cursor().shape(), c.cursor) << "hover " << c.handle;
        Press(rectOf(handle));
        Move(rectOf(c.to));
        EXPECT_EQ(quon->RegionRect(), c.region) << "handle " << c.handle;
        EXPECT_EQ(Image()->cursor().shape(), c.cursor) << c.handle;
        Release(rectOf(c.to));
    }
    EXPECT_EQ(started.count(), 8);
    EXPECT_EQ(ended.count(), 8);
    // The handles follow the region.
    EXPECT_EQ(quon->RegionHandles()[7], QRect(145, 295, 10, 10));
    EXPECT_EQ(quon->RegionHandles()[8], QRect(180, 110, 10, 10));

    // The whole region moves with the mouse and stops at the image's edges.
    quon->SetRegionRect(start);
    Move(rectOf({150, 125}));
    EXPECT_EQ(Image()->cursor().shape(), Qt::SizeAllCursor);
    Press(rectOf({150, 125}));
    Move(rectOf({160, 120}));
    EXPECT_EQ(quon->RegionRect(), QRect(110, 95, 100, 50));
    Move(rectOf({390, -30}));
    EXPECT_EQ(quon->RegionRect(), QRect(300, 0, 100, 50));
    Release(rectOf({390, -30}));
    EXPECT_EQ(ended.count(), 9);
    Move(rectOf({10, 10}));
    EXPECT_EQ(Image()->cursor().shape(), Qt::ArrowCursor) << "outside the region";
    // The close box only asks to close.
    const QPoint close = quon->RegionHandles()[8].center();
    Click(rectOf(close));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(quon->RegionRect(), QRect(300, 0, 100, 50));
    // While a render runs the region is not edited.
    Root::isRendering = true;
    Press(rectOf({350, 25}));
    EXPECT_FALSE(quon->EditingRegionInQuon());
    Release(rectOf({350, 25}));
    Root::isRendering = false;

    // As fractions of the image, each product rounded.
    quon->SetRegionRectF(QRectF(0.25, 0.5, 0.5, 0.25));
    EXPECT_EQ(quon->RegionRect(), QRect(100, 150, 200, 75));
    EXPECT_EQ(quon->RegionRectF(), QRectF(0.25, 0.5, 0.5, 0.25));
}

TEST_F(InputTest, StampLayersArePressedDraggedAndSelected) {
    AddPlain(400, 300);
    Stamper::StampingInfo& stamp = Stamper::StampingInfo::Global();
    auto* top = static_cast<Stamper::StamperRectangleLayer*>(stamp.Add(Stamper::LayerKind::Rectangle));
    top->SetAlignment(Stamper::StampAlignment::TopLeft);
    top->SetWidth(50);
    top->SetHeight(40);
    auto* under = static_cast<Stamper::StamperRectangleLayer*>(stamp.Add(Stamper::LayerKind::Rectangle));
    under->SetAlignment(Stamper::StampAlignment::TopLeft);
    under->SetWidth(100);
    under->SetHeight(100);
    ASSERT_EQ(stamp.Layers.front().get(), under) << "the last added is on top";
    ASSERT_TRUE(under->Bounds().contains(QPointF(20, 20)));
    auto rectOf = [&](QPoint pixel) { return quon->BitmapToRect(QPointF(pixel)).toPoint(); };
    quon->SetEditingStamping(true);

    // A press selects the topmost enabled layer, a drag moves every selected one.
    Press(rectOf({20, 20}));
    EXPECT_TRUE(under->Selected);
    EXPECT_FALSE(top->Selected);
    Move(rectOf({30, 25}));
    EXPECT_EQ(under->Offset(), QPoint(10, 5));
    EXPECT_TRUE(quon->StampsDragged());
    Release(rectOf({30, 25}));
    EXPECT_TRUE(under->Selected) << "a drag keeps the selection";
    // Ctrl (with Shift, as Ctrl alone zooms; while a render runs, so that
    // nothing else takes Ctrl+Shift) adds the layer below a disabled one; a
    // click elsewhere keeps only what it hit.
    under->Enabled = false;
    Root::isRendering = true;
    Click(rectOf({20, 20}), Qt::ControlModifier | Qt::ShiftModifier);
    Root::isRendering = false;
    EXPECT_TRUE(top->Selected);
    EXPECT_TRUE(under->Selected);
    EXPECT_DOUBLE_EQ(quon->Zoom(), 1.0);
    Click(rectOf({300, 200}));
    EXPECT_FALSE(top->Selected);
    EXPECT_FALSE(under->Selected);
    // Alt deselects without dragging.
    Click(rectOf({20, 20}));
    ASSERT_TRUE(top->Selected);
    Press(rectOf({20, 20}), Qt::AltModifier);
    Move(rectOf({40, 40}), Qt::AltModifier);
    EXPECT_FALSE(top->Selected);
    EXPECT_EQ(top->Offset(), QPoint(0, 0));
    Release(rectOf({40, 40}), Qt::AltModifier);
    // Without stamp editing the press goes by.
    quon->SetEditingStamping(false);
    Click(rectOf({20, 20}));
    EXPECT_FALSE(top->Selected);
}

TEST_F(InputTest, PickingFollowsTheMouseUntilImageAChanges) {
    AddPlain(400, 300);
    QSignalSpy changed(quon, &Quon::PickModeChanged), picked(quon, &Quon::PointPicked);
    quon->SetPickMode(Quon::PickCommandMode::FocalPoint);
    quon->SetPickMode(Quon::PickCommandMode::FocalPoint);
    EXPECT_EQ(changed.count(), 1);
    auto rectOf = [&](QPoint pixel) { return quon->BitmapToRect(QPointF(pixel)).toPoint(); };
    Press(rectOf({10, 10}));
    EXPECT_EQ(quon->PickMarker(), QPoint(10, 10));
    Move(rectOf({500, -20}));
    EXPECT_EQ(quon->PickMarker(), QPoint(399, 0)) << "held to the image";
    Release(rectOf({500, -20}));
    Move(rectOf({20, 20}));
    EXPECT_EQ(quon->PickMarker(), QPoint(399, 0)) << "only while the button is down";
    EXPECT_EQ(picked.count(), 2);
    AddPlain(40, 30);
    EXPECT_EQ(quon->PickMode(), Quon::PickCommandMode::None);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(InputTest, APressAndReleaseOnATitleEditsIt) {
    Root::Settings()->showRenderTime = true;
    ImageEntry* a = AddPlain(400, 300);
    ImageEntry* b = AddPlain(400, 300);
    history->SetA(0);
    history->SetB(1);
    quon->SetSplitActive(true);
    quon->Invalidate();
    UpdateWindow(quon->Hwnd());
    const QRect titleA = quon->TitleARect(), titleB = quon->TitleBRect();
    ASSERT_FALSE(titleA.isEmpty());
    ASSERT_FALSE(titleB.isEmpty());
    // Hovering a title shows the text cursor; elsewhere the arrow.
    Move(titleA.center());
    EXPECT_EQ(Image()->cursor().shape(), Qt::IBeamCursor);
    Move(titleA.center() + QPoint(0, 60));
    EXPECT_EQ(Image()->cursor().shape(), Qt::ArrowCursor);
    // A press on the title that is released elsewhere edits nothing, nor moves the line.
    const float line = quon->SplitAmount();
    Press(titleA.center());
    Release(titleA.center() + QPoint(0, 60));
    EXPECT_FALSE(quon->TitleEditor());
    EXPECT_FLOAT_EQ(quon->SplitAmount(), line);
    // Press and release on it: the editor opens over the title.
    Press(titleA.center());
    Release(titleA.center());
    ImageTitleEditWindow* editor = quon->TitleEditor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->pos(), quon->ClientToScreen(quon->ImageRect().topLeft() + titleA.topLeft()));
    EXPECT_EQ(editor->TextBox()->text(), a->Title());
    editor->TextBox()->setText(QStringLiteral("Hero shot"));
    QTest::keyClick(editor->TextBox(), Qt::Key_Return);
    EXPECT_EQ(a->Title(), QStringLiteral("Hero shot"));
    QCoreApplication::processEvents();
    // B's title, on its side of the line.
    Move(titleB.center());
    EXPECT_EQ(Image()->cursor().shape(), Qt::IBeamCursor);
    Press(titleB.center());
    Release(titleB.center());
    ASSERT_TRUE(quon->TitleEditor());
    EXPECT_EQ(quon->TitleEditor()->TextBox()->text(), b->Title());
    QTest::keyClick(quon->TitleEditor()->TextBox(), Qt::Key_Escape);
    EXPECT_NE(b->Title(), QStringLiteral("Hero shot"));
    // Without the render times there are no titles to hover.
    Root::Settings()->showRenderTime = false;
    Move(titleA.center());
    EXPECT_EQ(Image()->cursor().shape(), Qt::ArrowCursor);
}

// ---- the render region with the host, and drag-render ----

namespace {

class RegionTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        ip->SetRendWidth(800);
        ip->SetRendHeight(600);
        ip->SetRenderType(RENDTYPE_NORMAL);
        ip->ClearRenderLog();
        showFrameWindow = ip->GetRendShowVFB();
        ip->SetRendShowVFB(FALSE);
        GetEditRenderRegion()->Reset();
    }
    void TearDown() override {
        ip->SetRenderType(RENDTYPE_NORMAL);
        ip->GetActiveViewExp().SetRegionRect({});
        ip->SetRendShowVFB(showFrameWindow);
        GetEditRenderRegion()->Reset();
        root->setProperty("IsRendering", false);
        InputTest::TearDown();
    }
    RegionHelper& Helper() { return *quon->GetRegionHelper(); }
    Box2 HostRegion() { return ip->GetActiveViewExp().GetRegionRect(); }
    QPoint RectOf(QPoint pixel) { return quon->BitmapToRect(QPointF(pixel)).toPoint(); }
    // A key of the window system, which reports the modifiers held before it
    // (the event's modifiers() then gives those after it).
    void KeyEvent(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(type, key, mods);
        QApplication::sendEvent(Image(), &e);
    }
    Interface* ip = GetCOREInterface();
    BOOL showFrameWindow = TRUE;
};

bool SameBox(const Box2& a, const Box2& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST_F(RegionTest, CtrlShiftArmsDragRenderUntilTheKeysAreLetGo) {
    AddPlain(400, 300);
    const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
    KeyEvent(QEvent::KeyPress, Qt::Key_Control, {});
    EXPECT_FALSE(quon->DragRenderTriggered());
    KeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier);
    EXPECT_TRUE(quon->DragRenderTriggered());
    // Another key let go with both still held keeps it armed.
    KeyEvent(QEvent::KeyRelease, Qt::Key_R, both);
    EXPECT_TRUE(quon->DragRenderTriggered());
    KeyEvent(QEvent::KeyRelease, Qt::Key_Control, both);
    EXPECT_FALSE(quon->DragRenderTriggered());

    // Not while a render runs, and Ctrl+Shift+Alt is not the chord.
    Root::isRendering = true;
    KeyEvent(QEvent::KeyPress, Qt::Key_Control, Qt::ShiftModifier);
    EXPECT_FALSE(quon->DragRenderTriggered());
    Root::isRendering = false;
    KeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(quon->DragRenderTriggered());
}

TEST_F(RegionTest, ADragRenderHandsItsRegionToTheHostAndRendersAtTheItemsSize) {
    AddPlain(400, 300);
    Helper().Stop();
    ASSERT_DOUBLE_EQ(quon->Zoom(), 1.0);
    Toolbar* t = Root::GetToolbar();
    ASSERT_TRUE(t && t->btnRender);
    QSignalSpy started(quon, &Quon::StartRegion), ended(quon, &Quon::EndRegion);
    // The render item's index, the drag (image pixels), what the host then has.
    struct Case {
        int item;
        QPoint from, to;
        bool handed;
        Box2 hostRegion;
        int renderWidth;
    } cases[] = {
        {0, {100, 75}, {300, 225}, true, {200, 150, 600, 450}, 800},
        // Dragged up and left of the press, and past the image's edge.
        {2, {300, 150}, {-20, 999}, true, {0, 300, 600, 600}, 400},
        {4, {10, 10}, {13, 13}, true, {20, 20, 26, 26}, 80},
        // Two pixels or less in either direction: the host keeps its region.
        {1, {50, 50}, {52, 60}, false, {0, 300, 600, 600}, 600},
        {3, {50, 50}, {60, 51}, false, {0, 300, 600, 600}, 200},
    };
    Box2 host = HostRegion();
    for (const Case& c : cases) {
        t->btnRender->SetSelectedIndex(c.item);
        ip->ClearRenderLog();
        Press(RectOf(c.from), Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(quon->DraggingDragRender());
        EXPECT_TRUE(quon->EditingRegionInQuon());
        Move(RectOf(c.to));
        Release(RectOf(c.to));
        EXPECT_FALSE(quon->DraggingDragRender());
        EXPECT_FALSE(quon->DragRenderTriggered());
        EXPECT_FALSE(quon->EditingRegionInQuon());
        if (c.handed) host = c.hostRegion;
        EXPECT_TRUE(SameBox(HostRegion(), host))
            << c.item << ": " << HostRegion().left << "," << HostRegion().top << "," << HostRegion().right
            << "," << HostRegion().bottom;
        // The render starts either way, as a region, at the item's size.
        ASSERT_EQ(ip->RenderLog().size(), 1u) << c.item;
        EXPECT_EQ(ip->RenderLog()[0].rendType, RENDTYPE_REGION);
        EXPECT_EQ(ip->RenderLog()[0].width, c.renderWidth) << c.item;
        EXPECT_EQ(ip->GetRendWidth(), 800);
        EXPECT_TRUE(quon->ShowRegionRect());
    }
    EXPECT_EQ(started.count(), 5);
    EXPECT_EQ(ended.count(), 0) << "a drag render is not a region edit";
    // Without Ctrl+Shift the press is no drag render.
    Press(RectOf({100, 100}));
    EXPECT_FALSE(quon->DraggingDragRender());
    Release(RectOf({100, 100}));
    t->btnRender->SetSelectedIndex(0);
}

TEST_F(RegionTest, TheHelperFollowsTheHostsRegionOnlyWhileItRendersRegions) {
    AddPlain(400, 300);
    RegionHelper& h = Helper();
    // Not a region render: the enabled timer waits, the viewer shows no region.
    EXPECT_TRUE(h.EnabledTimerRunning());
    EXPECT_FALSE(h.ChangeTimerRunning());
    quon->SetShowRegionRect(true);
    quon->SetEditingRegion(true);
    ip->GetActiveViewExp().SetRegionRect({200, 150, 600, 450});
    InvokeEditRegion();  // editing on, but the render type is not region
    h.ChangeTick();
    EXPECT_FALSE(quon->ShowRegionRect());
    EXPECT_FALSE(quon->EditingRegion());

    // The enabled timer sees editing start and hands over to the change timer.
    h.EnabledTick();
    EXPECT_FALSE(h.EnabledTimerRunning());
    EXPECT_TRUE(h.ChangeTimerRunning());
    ip->SetRenderType(RENDTYPE_REGION);
    h.ChangeTick();
    EXPECT_TRUE(quon->ShowRegionRect());
    EXPECT_TRUE(quon->EditingRegion());
    EXPECT_EQ(quon->RegionRect(), QRect(100, 75, 200, 150));

    // A region dragged in the viewer stops the polling and is written back at the release.
    Move(RectOf({200, 150}));
    Press(RectOf({200, 150}));
    EXPECT_FALSE(h.ChangeTimerRunning());
    Move(RectOf({250, 175}));
    Release(RectOf({250, 175}));
    EXPECT_TRUE(h.ChangeTimerRunning());
    EXPECT_TRUE(SameBox(HostRegion(), {300, 200, 700, 500}));
    // Its close box switches the host's editing off; the next tick shows it.
    Click(RectOf(quon->RegionHandles()[8].center()));
    EXPECT_FALSE(IsRegionEditing());
    h.ChangeTick();
    EXPECT_FALSE(quon->EditingRegion());
    EXPECT_TRUE(quon->ShowRegionRect());

    // No viewport a render would use: no region.
    ip->SetRendUseActiveView(FALSE);
    ip->SetRendViewID(12345);
    h.ChangeTick();
    EXPECT_FALSE(quon->ShowRegionRect());
    ip->SetRendUseActiveView(TRUE);

    // After a drag render the enabled timer gives way to the change timer.
    h.Stop();
    h.Start();
    EXPECT_TRUE(h.ChangeTimerRunning()) << "region type";
    ip->SetRenderType(RENDTYPE_NORMAL);
    h.Stop();
    h.Start();
    ASSERT_TRUE(h.EnabledTimerRunning());
    h.RegionModeSet();
    EXPECT_FALSE(h.EnabledTimerRunning());
    EXPECT_TRUE(h.ChangeTimerRunning());
    // With the region type already on, the drag's start stopped the change
    // timer and nothing else runs: the drag render's end starts it again.
    ip->SetRenderType(RENDTYPE_REGION);
    h.Stop();
    h.Start();
    ASSERT_TRUE(h.ChangeTimerRunning());
    Q_EMIT quon->StartRegion();  // a drag-render press
    ASSERT_FALSE(h.ChangeTimerRunning() || h.EnabledTimerRunning());
    h.RegionModeSet();
    EXPECT_TRUE(h.ChangeTimerRunning());
    EXPECT_FALSE(h.EnabledTimerRunning());
}

TEST_F(RegionTest, ARenderClosesRegionEditingAndReopensItOnlyWhenItWasOn) {
    AddPlain(400, 300);
    IEditRenderRegion* err = GetEditRenderRegion();
    InvokeEditRegion();
    ASSERT_TRUE(IsRegionEditing());
    root->setProperty("IsRendering", true);
    EXPECT_FALSE(IsRegionEditing());
    EXPECT_TRUE(quon->GetRegionHelper()->WasEditingBeforeRender());
    root->setProperty("IsRendering", false);
    EXPECT_TRUE(IsRegionEditing());
    EXPECT_FALSE(quon->GetRegionHelper()->WasEditingBeforeRender());

    InvokeEditRegion();
    const int toggles = err->ToggleCount();
    root->setProperty("IsRendering", true);
    root->setProperty("IsRendering", false);
    EXPECT_FALSE(IsRegionEditing());
    EXPECT_EQ(err->ToggleCount(), toggles);
}

TEST_F(InputTest, MovesSendTheClampedPixelToTrackingOnlyWhileItIsOnAndARenderRuns) {
    AddPlain(400, 300);
    auto rectOf = [&](QPoint pixel) { return quon->BitmapToRect(QPointF(pixel)).toPoint(); };
    struct Case {
        const char* what;
        bool active, rendering;
        QPoint at, sent;
    };
    const Case cases[] = {
        {"tracking off", false, true, {50, 60}, {-1, -1}},
        {"no render", true, false, {50, 60}, {-1, -1}},
        {"on while rendering", true, true, {50, 60}, {50, 60}},
        {"held to the image", true, true, {500, -20}, {399, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetTrackingCoordinates(-1, -1);
        MouseTracking::SetActive(c.active);
        Root::isRendering = c.rendering;
        Move(rectOf(c.at));
        EXPECT_EQ(QPoint(TrackingState().x.load(), TrackingState().y.load()), c.sent);
    }
    Root::isRendering = false;
    MouseTracking::SetActive(false);
}
