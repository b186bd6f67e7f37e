// The viewer's keys and mouse: the key table, the left press rules in their
// order, the release, the moves, the right-button probe, picking, the region
// handles, stamp layers, the title editor and the split line.
#include <QCoreApplication>
#include <algorithm>
#include <cmath>

#include "engine/exports.h"
#include "platform/win32/hostwin.h"
#include "ui/ColorInfoDialog.h"
#include "ui/Controls/ImageTitleEditWindow.h"
#include "ui/Helpers.h"
#include "ui/MouseTracking.h"
#include "ui/Quon.h"
#include "ui/RegionHelper.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Stamper/StampingInfo.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/ToInt.h"
#include "ui/Toolbar/FlyoffMenu.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/Toolbar/ToolbarDropdown.h"
#include "ui/history/ImageEntry.h"

namespace Keldra2 {
namespace {

// GetKeyState tells the key as of the message being handled, not as of this instant; the top bit
// means held down.
bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// A null instance loads one of the system's shared cursors, so nothing has to be destroyed
// afterwards.
void UseCursor(LPCWSTR id) { SetCursor(LoadCursorW(nullptr, id)); }

// The cursor of each region handle: corners diagonal, edges straight, the close box the arrow.
LPCWSTR HandleCursor(int handle) {
    // The numbers are the indices UpdateRegionHandles lays out: 0 top left, 1 top right, 2 bottom
    // left, 3 bottom right, 4 top, 5 left, 6 right, 7 bottom, 8 the close box. A change of order
    // there must be made here and in SpannedRegion too.
    switch (handle) {
        case 0:
        case 3: return IDC_SIZENWSE;
        case 1:
        case 2: return IDC_SIZENESW;
        case 4:
        case 7: return IDC_SIZENS;
        case 5:
        case 6: return IDC_SIZEWE;
        default: return IDC_ARROW;
    }
}

// The tests are exact: a further modifier makes them false, so Ctrl+Alt is not CtrlOnly and
// Ctrl+Shift+Alt does not arm drag-render.
struct Modifiers {
    bool ctrl, shift, alt;
    bool CtrlOnly() const { return ctrl && !shift && !alt; }
    bool ShiftOnly() const { return shift && !ctrl && !alt; }
    bool CtrlShiftOnly() const { return ctrl && shift && !alt; }
};

Modifiers KeyboardModifiers() { return {KeyDown(VK_CONTROL), KeyDown(VK_SHIFT), KeyDown(VK_MENU)}; }

// A mouse message carries Ctrl and Shift; Alt is read from the keyboard.
Modifiers MouseModifiers(WPARAM keys) {
    return {(keys & MK_CONTROL) != 0, (keys & MK_SHIFT) != 0, KeyDown(VK_MENU)};
}

}  // namespace

Quon::~Quon() {
    mouseUpTimer.Stop();
    // Widgets cannot be deleted once the application is gone (the process is
    // ending then; the host's shutdown released them already if it could).
    if (!QCoreApplication::instance()) {
        (void)cInfoDlg.release();
        // The title editor needs no such release: editWindow is a QPointer, which deletes nothing
        // when it goes.
        return;
    }
    ReleaseWindows();
}

// The destructor comes here again after an earlier call; the popup's pointer is then empty and the
// QPointer null, and resetting or deleting those does nothing.
void Quon::ReleaseWindows() {
    mouseUpTimer.Stop();
    if (regionHelper) regionHelper->Dispose();
    cInfoDlg.reset();
    delete editWindow.data();
}

// ---- keys ----

void Quon::ProcessHotKey(int key) {
    // Arming comes before the table, so the key press that finds exactly Ctrl+Shift held is used
    // up by it. Once armed, later keys reach the table as usual.
    const Modifiers m = KeyboardModifiers();
    if (!Root::isRendering && !dragRenderTriggered && m.CtrlShiftOnly()) {
        SetDragRenderTriggered(true);
        return;
    }
    Toolbar* t = Root::GetToolbar();
    // A channel key shows its channel, or the plain colour when it is shown already.
    const auto channel = [&](int index) {
        if (t) t->ChangeDisplayMode(Toolbar::DisplayModeIndex(displayType) == index ? 0 : index);
    };
    // The channel numbers are the toolbar's display-mode indices, not DisplayChannel values, which
    // is why the current channel goes through DisplayModeIndex before the comparison. Pressing R
    // while index 3 is shown therefore asks for index 0.
    switch (key) {
        case VK_LEFT:
            if (t) m.shift ? t->PreviousImageB() : t->PreviousImageA();
            break;
        case VK_RIGHT:
            if (t) m.shift ? t->NextImageB() : t->NextImageA();
            break;
        case VK_UP:
        case VK_DOWN:
            // The list is set from activeElement after the clamp, not from the requested index, so
            // a press beyond the first or last element leaves the two in step.
            SetActiveElement(activeElement + (key == VK_UP ? -1 : 1));
            if (t && t->ddlElements) t->ddlElements->SetSelectedIndex(activeElement);
            break;
        case 'C': channel(1); break;
        case 'A': channel(2); break;
        case 'R': channel(m.shift ? 4 : 3); break;
        case 'G': channel(m.shift ? 6 : 5); break;
        case 'B': channel(m.shift ? 8 : 7); break;
        case 'T':
            if (m.CtrlOnly()) {
                if (SettingsClass* s = Root::Settings()) {
                    s->showRenderTime = !s->showRenderTime;
                    s->Save();
                }
                Invalidate();
            }
            break;
        // The keypad keys have no pointer position to go by: they use the overload that zooms
        // about the image rectangle's centre, where the wheel zooms about the mouse.
        case VK_ADD: UpdateZoom(yZoom * 2.0); break;
        case VK_SUBTRACT: UpdateZoom(yZoom / 2.0); break;
        default: break;
    }
}

// Letting go of either key disarms, and so does adding Alt. A region already being spanned goes
// on, because the moves follow draggedHandle and the release follows draggingDragRender.
void Quon::OnKeyUp() {
    if (dragRenderTriggered && !KeyboardModifiers().CtrlShiftOnly()) SetDragRenderTriggered(false);
}

void Quon::SetDragRenderTriggered(bool on) {
    if (on == dragRenderTriggered) return;
    dragRenderTriggered = on;
    Invalidate(imageRect);
}

// ---- the wheel ----

void Quon::OnWheelMessage(WPARAM w, LPARAM l) {
    // The wheel message carries screen coordinates, signed because a monitor may lie left of or
    // above the primary one. Taking the toolbar's height off y makes the result canvas
    // coordinates: screen y 500 with the window at 100 and a toolbar of 40 gives 360.
    POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l) - Root::ToolbarHeight()};
    ::ScreenToClient(Hwnd(), &p);
    // Just the sign counts: one message is one doubling or halving, however large its delta.
    const bool up = GET_WHEEL_DELTA_WPARAM(w) > 0;
    MainWindow* main = Root::GetMainWindow();
    HWND dialog = main ? main->Hwnd() : nullptr;
    // Drawing is held in this window and in the dialog while both zooms run, so the steps in
    // between do not show. Each of these switches has to be undone below.
    SendMessageW(Hwnd(), WM_SETREDRAW, FALSE, 0);
    if (dialog) LockWindowUpdate(dialog);
    blockNCCALCSIZE = true;
    OnMouseWheel(QPoint(p.x, p.y), up);
    // The host zooms its own view too and tells the dialog, which mirrors our pan.
    if (main) main->waitingForMW = true;
    CallHost(WM_MOUSEWHEEL, w, l);
    blockNCCALCSIZE = false;
    // The zeros are no real size. The message goes out after blockNCCALCSIZE is cleared and before
    // drawing is switched on again.
    SendMessageW(Hwnd(), WM_SIZE, 0, 0);
    SendMessageW(Hwnd(), WM_SETREDRAW, TRUE, 0);
    if (dialog) LockWindowUpdate(nullptr);
    // Switching redraw back on does not repaint by itself, so what was held back has to be asked
    // for here.
    Invalidate();
}

void Quon::OnMouseWheel(const QPoint& canvasPoint, bool up) {
    const QPoint p = CanvasToRect(canvasPoint);
    UpdateZoom(p.x(), p.y(), up ? yZoom * 2.0 : yZoom / 2.0);
}

QPoint Quon::CanvasToRect(const QPoint& c) const {
    // Canvas coordinates start below the toolbar while imageRect is in client coordinates, hence
    // the canvas top is taken out of the rectangle's top. With the canvas at y 40 and the image
    // rectangle at (100, 140), canvas point (150, 130) becomes (50, 30).
    return QPoint(c.x() - imageRect.left(), c.y() - (imageRect.top() - canvasRect.top()));
}

void Quon::UpdateMousePoint(const QPoint& client) {
    // imagePoint stays unclamped, so a drag can be followed past the image's edge; the other two
    // points are the ones to use where a valid position is needed. The inner max keeps the clamp's
    // bounds in order when there is no image and a size is 0.
    imagePoint = client - imageRect.topLeft();
    clampedPoint = QPoint(std::clamp(imagePoint.x(), 0, std::max(iW - 1, 0)),
                          std::clamp(imagePoint.y(), 0, std::max(iH - 1, 0)));
    const QPoint p = RectToBitmap(imagePoint);
    // The raw point is mapped first and clamped afterwards: in an image 1920 wide, a mouse that
    // maps to column 2000 is kept as 1919.
    bitmapPoint = QPoint(std::clamp(p.x(), 0, std::max(imageAWidth - 1, 0)),
                         std::clamp(p.y(), 0, std::max(imageAHeight - 1, 0)));
}

void Quon::StartMouseUpTimer(unsigned button) {
    if (Hwnd()) mouseUpTimer.Start(Hwnd(), button);
}

// ---- the left button ----

void Quon::OnLMouseDown(const QPoint& canvasPoint, WPARAM keys) {
    // The press is where the mouse is, even when no move came before it.
    UpdateMousePoint(canvasPoint + QPoint(0, Root::ToolbarHeight()));
    const Modifiers m = MouseModifiers(keys);
    const QPoint p = RectToBitmap(imagePoint);
    mouseUpTimer.Stop();

    // Picking does not return: the same press may still start one of the gestures below. The
    // branches that end without a gesture therefore start the timer themselves when draggingPick
    // is set.
    if (pickMode != PickCommandMode::None) {
        draggingPick = true;
        OnPointPicked(p, imagePoint);
    }
    // Any gesture of this press ends at the release, wherever it happens.
    const auto held = [this] { StartMouseUpTimer(MK_LBUTTON); };

    // The press carries Ctrl and Shift itself, so it can arm drag-render even when no key message
    // did so before.
    if (!Root::isRendering && m.CtrlShiftOnly()) SetDragRenderTriggered(true);
    if (!Root::isRendering && dragRenderTriggered) {
        // A drag-render region grows from a 1 x 1 rectangle at the press by its
        // bottom-right corner.
        const QPoint anchor(std::clamp(p.x(), 0, std::max(imageAWidth, 0)),
                            std::clamp(p.y(), 0, std::max(imageAHeight, 0)));
        // The anchor may equal the image's width or height, one past the last pixel, since
        // SpannedRegion treats the far edges in the same way.
        regionAtPress = QRect(anchor, QSize(1, 1));
        // Posing as a drag of the bottom-right handle lets OnMouseMove size the new region through
        // SpannedRegion, with no path of its own.
        draggedHandle = 3;
        draggingDragRender = true;
        SetRegionRect(regionAtPress);
        Q_EMIT StartRegion();
        Invalidate(imageRect);
        held();
        return;
    }

    if (m.CtrlOnly()) {
        const QPoint z = CanvasToRect(canvasPoint);
        UpdateZoom(z.x(), z.y(), yZoom * 2.0);
        // The zoom is finished with the press, so there is a release to wait for just when a pick
        // began above.
        if (draggingPick) held();
        return;
    }
    if (!wScrollRect.isEmpty() && wScrollRect.contains(imagePoint) && iW > 0) {
        draggingHThumb = true;
        // The anchor is the mouse position less the pan measured in thumb pixels, the inverse of
        // DragThumbs. With an image 4000 wide at zoom 1 in a rectangle of 1000, a pan of 400 is
        // 100 thumb pixels: a press at 600 stores 500, and a move to 610 then gives (610 - 500) *
        // 4 = 440.
        thumbAnchor.setX(imagePoint.x() - ToInt(offsetX / (xZoom * imageAWidth / iW)));
        Invalidate(imageRect);
        held();
        return;
    }
    if (!hScrollRect.isEmpty() && hScrollRect.contains(imagePoint) && iH > 0) {
        draggingVThumb = true;
        thumbAnchor.setY(imagePoint.y() - ToInt(offsetY / (yZoom * imageAHeight / iH)));
        Invalidate(imageRect);
        held();
        return;
    }
    // Handles are tried before the inside of the region, because they overlap it: half of each
    // corner handle and the close box lie within.
    if (!regionRect.isNull() && editingRegion && !Root::isRendering) {
        const int handle = RegionHandleAt(p);
        if (handle >= 0) {
            if (handle < 8) {
                draggedHandle = handle;
                // The drag is computed from this copy and not from the region as last drawn, so
                // crossing over the opposite side and coming back loses nothing.
                regionAtPress = regionRect;
                Q_EMIT StartRegion();
            } else {
                // The close box leaves draggedHandle at -1, so the release that follows sends no
                // EndRegion.
                Q_EMIT CloseRegion();
            }
            held();
            return;
        }
        if (regionRect.contains(p)) {
            draggingRegion = true;
            // Keeping the distance from the corner to the press stops the region from jumping its
            // corner to the mouse on the first move.
            regionGrab = p - regionRect.topLeft();
            held();
            Q_EMIT StartRegion();
            return;
        }
    }
    if (editingStamping && PressStampLayer(p, m.ctrl, m.alt)) {
        held();
        return;
    }
    // The hover flags were left by an earlier move, while the rectangles are tested against this
    // press. The press just notes the title; the editor opens at the release, if that lands on the
    // same one.
    if (overTitleA || overTitleB) {
        if (overTitleA && titleARect.contains(imagePoint))
            titleAMouseDown = true;
        else if (overTitleB && titleBRect.contains(imagePoint))
            titleBMouseDown = true;
        held();
        return;
    }
    if (NonCompositeSplitActive()) {
        draggingSplit = true;
        UseCursor(splitMode == SplitType::Vertical ? IDC_SIZEWE : IDC_SIZENS);
        if (m.ShiftOnly()) {
            // All of B until the release puts the line back.
            storedSplitAmount = splitAmount;
            // A lies on the low side of the line, so 0 leaves it no room. The stored amount
            // doubles as the flag that keeps OnMouseMove from shifting the line meanwhile.
            splitAmount = 0.0f;
            Invalidate(imageRect);
        } else {
            UpdateSplitByLocation(imagePoint.x(), imagePoint.y());
        }
        held();
        return;
    }
    if (draggingPick) held();
}

// One release ends whichever gestures the press began, so each part tests its own flag.
void Quon::OnLMouseUp(const QPoint& canvasPoint, WPARAM keys) {
    const QPoint rectPoint = canvasPoint + QPoint(0, Root::ToolbarHeight()) - imageRect.topLeft();
    const QPoint p = RectToBitmap(rectPoint);
    const Modifiers m = MouseModifiers(keys);

    UseCursor(IDC_ARROW);
    if (draggingHThumb || draggingVThumb) {
        draggingHThumb = draggingVThumb = false;
        // While a thumb moves, just the viewer's own offsets change; the host's scroll bars get
        // the pan here, once, at the end.
        SetOriginalTranslation();
    }
    draggingSplit = false;
    draggingPick = false;
    if (editingStamping) {
        // A click (not a drag) keeps only the layers it hit selected.
        if (!m.ctrl && !m.alt && !draggingStamps)
            for (auto& layer : GetStampingInfo().Layers)
                if (!layer->Bounds().contains(QPointF(p))) layer->Selected = false;
        canDragStamps = draggingStamps = false;
    }
    // This goes before the next test: it clears draggedHandle, so the ordinary end of a handle
    // drag does not run for it as well.
    if (draggingDragRender) EndDragRender();
    if (draggedHandle >= 0 || draggingRegion) {
        draggedHandle = -1;
        draggingRegion = false;
        Q_EMIT EndRegion();
    }
    if (storedSplitAmount >= 0.0f) {
        splitAmount = storedSplitAmount;
        storedSplitAmount = -1.0f;
    }
    // A click has to begin and end on the same title. A is asked first, so where the two
    // rectangles overlap a single editor opens.
    const bool editA = titleAMouseDown && titleARect.contains(rectPoint);
    const bool editB = !editA && titleBMouseDown && titleBRect.contains(rectPoint);
    titleAMouseDown = titleBMouseDown = false;
    if (editA) OpenTitleEditor(imageA, titleARect);
    if (editB) OpenTitleEditor(imageB, titleBRect);
    mouseUpTimer.Stop();
    Invalidate(imageRect);
}

void Quon::EndDragRender() {
    // The drag state is cleared before the render starts: messages handled during the render would
    // otherwise still resize the region.
    draggingDragRender = false;
    draggedHandle = -1;
    SetDragRenderTriggered(false);
    // A region of two pixels or less is a slip of the hand: the host keeps its
    // own, but the render still starts.
    if (regionRect.width() > 2 && regionRect.height() > 2 && regionHelper)
        regionHelper->SetRegion(RegionRectF());
    SetShowRegionRect(true);
    // The render pumps the window's messages: no second release may come from the timer.
    mouseUpTimer.Stop();
    Toolbar* t = Root::GetToolbar();
    // Without a toolbar or a render button the scale of index 0 is used.
    InvokeDragRender(Toolbar::RenderScale(t && t->btnRender ? t->btnRender->SelectedIndex() : 0));
    if (regionHelper) regionHelper->RegionModeSet();
}

// This overload zooms about the image rectangle's centre and keeps the pan; where the double click
// landed does not matter.
void Quon::OnLMouseDoubleClick() { UpdateZoom(1.0); }

// ---- moves ----

void Quon::OnMouseMove(const QPoint& clientPoint) {
    // An open fly-off menu takes the moves, in canvas coordinates.
    if (FlyoffMenu* menu = Root::GetFlyoffMenu(); menu && menu->Visible()) {
        // Returning here also freezes a drag in progress: the mouse points are not updated while
        // the menu is open.
        menu->OnMouseMove(clientPoint.x(), clientPoint.y() - Root::ToolbarHeight());
        return;
    }
    UpdateMousePoint(clientPoint);
    MouseTracking::Update(bitmapPoint);
    // Neither this step nor the pick below returns, so a pick can be dragged along with the split
    // line.
    if (draggingSplit && storedSplitAmount < 0.0f) UpdateSplitByLocation(imagePoint.x(), imagePoint.y());
    if (draggingPick && pickMode != PickCommandMode::None) OnPointPicked(bitmapPoint, clampedPoint);
    if (panning) {
        // The pan is worked out from the press and not from the last move, so clamping does not
        // add up: dragged past the limit and back, the image meets the mouse again. Moving right
        // lowers the offset, so a start of 40 and a move of 15 give 25.
        const QPoint moved = QPoint(clientPoint.x(), clientPoint.y() - Root::ToolbarHeight()) - panStartPoint;
        const int mx = MaxOffsetX(), my = MaxOffsetY();
        offsetX = std::clamp(panStartX - moved.x(), -mx, mx);
        offsetY = std::clamp(panStartY - moved.y(), -my, my);
        UpdateImageMatrix();
        UpdateScrollRects();
        Invalidate(imageRect);
        return;
    }
    if (draggingHThumb || draggingVThumb) {
        DragThumbs();
        return;
    }
    if (infoMode) {
        // The clamped point keeps the probe on the image's edge when the mouse leaves it.
        UpdateInfoColor(clampedPoint);
        return;
    }
    const QPoint p = RectToBitmap(imagePoint);
    if (draggedHandle >= 0) {
        UseCursor(HandleCursor(draggedHandle));
        SetRegionRect(SpannedRegion(p));
        return;
    }
    if (draggingRegion) {
        UseCursor(IDC_SIZEALL);
        const QPoint corner = p - regionGrab;
        // The corner's range shrinks by the region's own size, so the region moves without being
        // cut: 600 wide in an image of 1920, its left side stops at 1320. A region larger than the
        // image is held at 0.
        const int maxX = std::max(imageAWidth - regionRect.width(), 0);
        const int maxY = std::max(imageAHeight - regionRect.height(), 0);
        SetRegionRect(QRect(QPoint(std::clamp(corner.x(), 0, maxX), std::clamp(corner.y(), 0, maxY)),
                            regionRect.size()));
        return;
    }
    if (canDragStamps) {
        const QPoint d = p - stampPressPoint;
        // The flag stays set even if the mouse returns to where it began, so the release does not
        // take the drag for a click. Offsets are the ones saved at the press plus the whole
        // distance.
        if (d != QPoint()) draggingStamps = true;
        for (auto& layer : GetStampingInfo().Layers)
            if (layer->Selected) layer->SetOffset(layer->TempPoint + d);
        Invalidate(imageRect);
        return;
    }
    if (!regionRect.isNull() && editingRegion) {
        const int handle = RegionHandleAt(p);
        UseCursor(handle >= 0 ? HandleCursor(handle) : regionRect.contains(p) ? IDC_SIZEALL : IDC_ARROW);
        return;
    }
    UpdateTitleHover();
}

void Quon::DragThumbs() {
    if (draggingHThumb && iW > 0) {
        // One thumb pixel stands for this many pixels of zoomed image: the image's width on screen
        // over the rectangle's. OnLMouseDown divides by the same ratio, and the two must agree or
        // the image jumps when the thumb is grabbed.
        const double scale = imageAWidth * xZoom / iW;
        offsetX = std::clamp(ToInt((imagePoint.x() - thumbAnchor.x()) * scale), -MaxOffsetX(), MaxOffsetX());
    }
    if (draggingVThumb && iH > 0) {
        const double scale = imageAHeight * yZoom / iH;
        offsetY = std::clamp(ToInt((imagePoint.y() - thumbAnchor.y()) * scale), -MaxOffsetY(), MaxOffsetY());
    }
    UpdateImageMatrix();
    UpdateScrollRects();
    Invalidate(imageRect);
}

void Quon::UpdateTitleHover() {
    const SettingsClass& s = Root::CurrentSettings();
    bool a = false, b = false;
    // With labels off both flags fall to false, so an old title rectangle cannot take a press.
    if (s.showRenderTime && !Root::RenderSlaveMode) {
        a = titleARect.contains(imagePoint);
        b = splitActive && splitMode != SplitType::CompositeBA && titleBRect.contains(imagePoint);
    }
    // The repaint is asked for when a flag changes, not on each move.
    if (a != overTitleA || b != overTitleB) {
        overTitleA = a;
        overTitleB = b;
        Invalidate(imageRect);
    }
    UseCursor(a || b ? IDC_IBEAM : IDC_ARROW);
}

// ---- the middle button pans ----

void Quon::OnMMouseDown(const QPoint& canvasPoint) {
    mouseUpTimer.Stop();
    panning = true;
    panStartPoint = canvasPoint;
    // OnMouseMove subtracts the mouse's way from these two, so they must stay as they are until
    // the release.
    panStartX = offsetX;
    panStartY = offsetY;
    UseCursor(IDC_HAND);
    StartMouseUpTimer(MK_MBUTTON);
}

void Quon::OnMMouseUp() {
    mouseUpTimer.Stop();
    // A release without a pan stops here, before it could write the offsets to the host's scroll
    // bars.
    if (!panning) return;
    panning = false;
    UseCursor(IDC_ARROW);
    SetOriginalTranslation();
}

// ---- the right button probes ----

void Quon::OnRMouseDown(const QPoint& canvasPoint, WPARAM keys) {
    mouseUpTimer.Stop();
    UpdateMousePoint(canvasPoint + QPoint(0, Root::ToolbarHeight()));
    // Ctrl+right undoes a step of Ctrl+left: it halves the zoom about the mouse, and infoMode
    // stays off.
    if (MouseModifiers(keys).CtrlOnly()) {
        const QPoint p = CanvasToRect(canvasPoint);
        UpdateZoom(p.x(), p.y(), yZoom / 2.0);
    } else {
        infoMode = true;
        UpdateInfoColor(clampedPoint);
    }
    StartMouseUpTimer(MK_RBUTTON);
}

void Quon::OnRMouseUp() {
    mouseUpTimer.Stop();
    infoMode = false;
    // After a Ctrl zoom, or a probe that found no image, no popup is showing and the clipboard is
    // left alone.
    if (!cInfoDlg || !cInfoDlg->isVisible()) return;
    const QColor c = cInfoDlg->AdjustedColor();
    SetClipboardColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                      static_cast<uint8_t>(c.blue()));
    cInfoDlg->hide();
}

ColorInfoDialog& Quon::InfoDialog() {
    if (!cInfoDlg) cInfoDlg = std::make_unique<ColorInfoDialog>();
    return *cInfoDlg;
}

void Quon::UpdateInfoColor(const QPoint& rectPoint) {
    const std::optional<PixelInfo> info = GetPixelInfoColor(rectPoint.x(), rectPoint.y());
    // With nothing to probe, the popup is neither made nor moved.
    if (!info) return;
    ColorInfoDialog& d = InfoDialog();
    d.SetPixelInfo(*info);
    if (!d.isVisible()) d.ShowInactive();
    POINT c{0, 0};
    GetCursorPos(&c);
    // The popup sits 15 to the right of and below the pointer, clear of the pixel being probed.
    d.move(c.x + 15, c.y + 15);
}

std::optional<PixelInfo> Quon::GetPixelInfoColor(int x, int y) {
    // An active split needs both images, and B can therefore be used below without another check.
    if (!imageA || (splitActive && !imageB)) return std::nullopt;
    const QPointF q = RectToBitmapExact(QPointF(x, y));
    ImageEntry* probed = imageA;
    // B's side is where the paint draws B: from the split's pixel on.
    if (NonCompositeSplitActive() && (splitMode == SplitType::Horizontal ? q.y() : q.x()) >= SplitPixel())
        probed = imageB;
    double bx = q.x(), by = q.y();
    // B shows stretched to A's size: its own pixel lies at the scaled place.
    if (probed == imageB.data() && probed->Size() != imageA->Size() && imageA->Width() > 0 &&
        imageA->Height() > 0) {
        // With A at 1920 x 1080 and B at 960 x 540, A's pixel (1000, 400) is B's (500, 200).
        bx *= static_cast<double>(probed->Width()) / imageA->Width();
        by *= static_cast<double>(probed->Height()) / imageA->Height();
    }
    return probed->GetPixelInfo(ToInt(bx), ToInt(by));
}

// ---- the split ----

bool Quon::NonCompositeSplitActive() const {
    return splitActive && (splitMode == SplitType::Vertical || splitMode == SplitType::Horizontal);
}

int Quon::SplitPixel() const {
    const bool horizontal = splitMode == SplitType::Horizontal;
    const int extent = horizontal ? iH : iW, offset = horizontal ? offsetY : offsetX;
    const int size = horizontal ? imageAHeight : imageAWidth;
    const double zoom = horizontal ? yZoom : xZoom;
    // The line's place in the rectangle is turned into an image pixel: the pan is added, the zoom
    // divided out, and the part of the image hidden on the low side, half of what does not fit, is
    // added. For 4000 pixels at zoom 0.5 in a rectangle of 1000, no pan and an amount of 0.25: 250
    // / 0.5 + (4000 - 2000) / 2 = 1500.
    const double split =
        (static_cast<double>(splitAmount) * extent + offset) / zoom + (size - extent / zoom) * 0.5;
    return static_cast<int>(std::clamp(split, 0.0, static_cast<double>(size)));
}

void Quon::UpdateSplitByLocation(int x, int y) {
    const bool horizontal = splitMode == SplitType::Horizontal;
    // A line across a rectangle one pixel wide has nowhere to go.
    const int extent = (horizontal ? iH : iW) - 1;
    if (extent <= 0) return;
    // Dividing by the extent less one lets the last pixel reach exactly 1: in a rectangle 101
    // wide, x 50 gives 0.5 and x 100 gives 1. Points outside are clamped to the ends.
    const float a = static_cast<float>(horizontal ? y : x) / static_cast<float>(extent);
    splitAmount = std::clamp(a, 0.0f, 1.0f);
    Invalidate(imageRect);
}

void Quon::SuspendSplitForRender() {
    if (!splitActive) return;
    // A second start finds the split already off and leaves this flag as it is, so the split still
    // comes back at the end.
    needToReenableSplit = true;
    SetSplitActive(false);
}

void Quon::ResumeSplitAfterRender() {
    // A split that was off before the render is not switched on by its end.
    if (!needToReenableSplit) return;
    needToReenableSplit = false;
    SetSplitActive(true);
}

// ---- picking ----

void Quon::SetPickMode(PickCommandMode mode) {
    if (mode == pickMode) return;
    pickMode = mode;
    // The marker of an earlier pick is kept when the mode changes.
    Q_EMIT PickModeChanged();
    Invalidate(canvasRect);
}

void Quon::OnPointPicked(const QPoint& bitmap, const QPoint& rectPoint) {
    // The marker is stored before the signal, so a receiver that asks for PickMarker gets the new
    // point.
    pickMarker = bitmap;
    Q_EMIT PointPicked(PointEventArgs{bitmap, rectPoint, QSize(imageAWidth, imageAHeight)});
    Invalidate(imageRect);
}

// ---- the render region ----

QList<int> Quon::ImageScreenBounds() const {
    if (!Hwnd()) return {};
    const QPoint p = ClientToScreen(imageRect.topLeft());
    return {p.x(), p.y(), imageRect.width(), imageRect.height()};
}

void Quon::SetRegionRect(const QRect& r) {
    // Mouse moves within one image pixel yield the same rectangle and cost no repaint. The handles
    // are laid out again with each change, so hit tests match the region.
    if (r == regionRect) return;
    regionRect = r;
    UpdateRegionHandles();
    Invalidate(imageRect);
}

QRectF Quon::RegionRectF() const {
    // The sizes are divided by, so an empty image yields an empty rectangle. In 1920 x 1080, a
    // region at (480, 270) of 960 x 540 is (0.25, 0.25) with size (0.5, 0.5).
    if (!imageA || imageA->Width() <= 0 || imageA->Height() <= 0) return QRectF();
    return Helpers::ToRelativeRect(regionRect, imageA->Width(), imageA->Height());
}

void Quon::SetRegionRectF(const QRectF& r) {
    if (!imageA) return;
    SetRegionRect(Helpers::ToAbsoluteRect(r, imageA->Width(), imageA->Height()));
}

void Quon::SetShowRegionRect(bool on) {
    if (on == showRegionRect) return;
    showRegionRect = on;
    Invalidate(imageRect);
}

void Quon::SetShowUIOverlays(bool on) {
    if (on == showUIOverlays) return;
    showUIOverlays = on;
    Invalidate(imageRect);
}

void Quon::SetEditingRegion(bool on) {
    if (on == editingRegion) return;
    editingRegion = on;
    Invalidate(imageRect);
}

void Quon::UpdateRegionHandles() {
    const QRect& r = regionRect;
    // The far sides are x + width and y + height; QRect's own right() and bottom() would be one
    // less.
    const int left = r.x(), top = r.y(), right = r.x() + r.width(), bottom = r.y() + r.height();
    const int midX = left + r.width() / 2, midY = top + r.height() / 2;
    // Handles are 10 x 10 image pixels, not screen pixels, and are hit-tested in the same units.
    // Eight are centred on the region's outline; the close box lies inside, 10 in from the top and
    // right sides.
    const QPoint at[9] = {{left - 5, top - 5},     {right - 5, top - 5},   {left - 5, bottom - 5},
                          {right - 5, bottom - 5}, {midX - 5, top - 5},    {left - 5, midY - 5},
                          {right - 5, midY - 5},   {midX - 5, bottom - 5}, {right - 20, top + 10}};
    for (size_t i = 0; i < regionHandles.size(); ++i) regionHandles[i] = QRect(at[i], QSize(10, 10));
}

int Quon::RegionHandleAt(const QPoint& pixel) const {
    // The lowest index wins where handles overlap, as in a very small region: corners before
    // edges, edges before the close box.
    for (size_t i = 0; i < regionHandles.size(); ++i)
        if (regionHandles[i].contains(pixel)) return static_cast<int>(i);
    return -1;
}

QRect Quon::SpannedRegion(const QPoint& pixel) const {
    // The pixel held into the image: a region may reach the image's far edges.
    const int x = std::clamp(pixel.x(), 0, std::max(imageAWidth, 0));
    const int y = std::clamp(pixel.y(), 0, std::max(imageAHeight, 0));
    const QRect& c = regionAtPress;
    // Each handle moves one or two of these sides to the pixel; the rest keep the values they had
    // at the press.
    int x1 = c.x(), y1 = c.y(), x2 = c.x() + c.width(), y2 = c.y() + c.height();
    switch (draggedHandle) {
        case 0: x1 = x, y1 = y; break;
        case 1: x2 = x, y1 = y; break;
        case 2: x1 = x, y2 = y; break;
        case 3: x2 = x, y2 = y; break;
        case 4: y1 = y; break;
        case 5: x1 = x; break;
        case 6: x2 = x; break;
        case 7: y2 = y; break;
        default: break;
    }
    // A side may be dragged past its opposite, so the sides are put in order again. For a region
    // at (100, 100) of 200 x 100, handle 0 dragged to (350, 150) gives (300, 150) with size 50 x
    // 50. A width or height of 0 is possible.
    return QRect(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1));
}

// ---- stamp layers ----

Stamper::StampingInfo& Quon::GetStampingInfo() const { return Stamper::StampingInfo::Global(); }

void Quon::SetEditingStamping(bool on) {
    if (on == editingStamping) return;
    editingStamping = on;
    Invalidate(imageRect);
}

bool Quon::PressStampLayer(const QPoint& pixel, bool ctrl, bool alt) {
    auto& layers = GetStampingInfo().Layers;
    const auto hit = std::find_if(layers.begin(), layers.end(), [&](const auto& l) {
        return l->Enabled && l->Bounds().contains(QPointF(pixel));
    });
    // False lets OnLMouseDown go on to the titles and the split line.
    if (hit == layers.end()) return false;
    Stamper::StamperLayer& layer = **hit;
    // Pressing a layer that is selected already leaves the others selected, so a group can be
    // dragged by one of its members.
    if (!layer.Selected && !ctrl && !alt)
        for (auto& l : layers) l->Selected = false;
    layer.Selected = alt ? false : ctrl ? !layer.Selected : true;
    // An Alt press deselects its layer and starts no drag.
    if (!alt) {
        canDragStamps = true;
        draggingStamps = false;
        stampPressPoint = pixel;
        // OnMouseMove adds the whole distance since the press to these saved offsets.
        for (auto& l : layers)
            if (l->Selected) l->TempPoint = l->Offset();
    }
    Invalidate(imageRect);
    return true;
}

// ---- titles ----

ImageTitleEditWindow* Quon::TitleEditor() const { return editWindow.data(); }

void Quon::OpenTitleEditor(ImageEntry* entry, const QRect& titleRect) {
    if (!entry || !Hwnd()) return;
    // There is one editor at a time. An earlier one is deleted without its title being taken over,
    // and deleting null is harmless.
    delete editWindow.data();
    MainWindow* main = Root::GetMainWindow();
    QWidget* owner = main ? hostwin::WidgetOf(main->Hwnd()) : nullptr;
    auto* editor = new ImageTitleEditWindow(entry->Title(), owner);
    editWindow = editor;
    // The image may be deleted while its editor is open; the guarded pointer then turns null and
    // the title is dropped.
    QPointer<ImageEntry> target(entry);
    connect(editor, &ImageTitleEditWindow::Accepted, this, [this, target, editor](const QString& title) {
        if (target) {
            target->SetTitle(title);
            GetStampingInfo().RequestResolve();
        }
        Invalidate();
        // The editor is still sending its signal at this point, so it may not be deleted until
        // control is back in the event loop.
        editor->deleteLater();
    });
    connect(editor, &ImageTitleEditWindow::Cancelled, editor, &QObject::deleteLater);
    // The titles are kept in image-rectangle coordinates, so the window's and the image
    // rectangle's corners are added to reach the screen.
    editor->Open(GetWindowRect(Hwnd()).topLeft() + imageRect.topLeft() + titleRect.topLeft());
}

}  // namespace Keldra2
