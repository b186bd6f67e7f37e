// The image viewer: draws images A and B into the host's image window (below
// the toolbar band) at a zoom and a pan offset, from display bitmaps that the
// entries' display call fills. Split, channels, the mouse and the overlays
// build on the state kept here.
#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QTimer>
#include <QTransform>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "ui/MouseUpTimer.h"
#include "ui/Takeover/OverridenWindow.h"
#include "ui/history/PixelInfo.h"

namespace Keldra2 {

namespace Stamper {
class StampingInfo;
}
class ColorInfoDialog;
class History;
class ImageEntry;
class ImageTitleEditWindow;
class RegionHelper;

// A picked point: in image A's pixels, in image-rectangle coordinates, and image A's size.
struct PointEventArgs {
    QPoint BitmapSpacePoint;
    QPoint ScreenSpacePoint;
    QSize BitmapSize;
};

class Quon : public QObject, public OverridenWindow {
    Q_OBJECT
    Q_PROPERTY(QObject* imageA READ ImageAObject)
    Q_PROPERTY(QObject* imageB READ ImageBObject)
    Q_PROPERTY(bool SplitActive READ SplitActive WRITE SetSplitActive)
    Q_PROPERTY(int SplitTypeInt READ SplitTypeInt WRITE SetSplitTypeInt)
    Q_PROPERTY(int ActiveElement READ ActiveElement WRITE SetActiveElement)
    Q_PROPERTY(double Zoom READ Zoom WRITE SetZoom)
    Q_PROPERTY(bool DragRenderTriggered READ DragRenderTriggered WRITE SetDragRenderTriggered)
    Q_PROPERTY(bool ShowRegionRect READ ShowRegionRect WRITE SetShowRegionRect)

public:
    enum class SplitType { Vertical = 0, Horizontal = 1, CompositeBA = 2, CompositeAB = 3 };
    enum class DisplayChannel {
        Opaque = 0,
        Checker = 1,
        Mask = 2,
        Color = 3,
        Red = 4,
        RedIntensity = 5,
        Green = 6,
        GreenIntensity = 7,
        Blue = 8,
        BlueIntensity = 9
    };
    enum class PickCommandMode { None = 0, FocalPoint = 1, WhitePoint = 2, VignetteCenter = 3 };
    static constexpr double MaxZoom = 64.0;

    explicit Quon(QObject* parent = nullptr);
    ~Quon() override;
    // Stops the gestures' timer and deletes the viewer's own windows (the probe
    // popup, the title editor) while the application still runs: the viewer
    // itself may outlive it.
    void ReleaseWindows();
    bool HasWindows() const { return cInfoDlg != nullptr || !editWindow.isNull(); }

    ImageEntry* ImageA() const;
    ImageEntry* ImageB() const;
    // Frees the shown element of the image it replaces (unless that is also
    // the other image), then processes the new one into its bitmap.
    void SetImageA(ImageEntry* entry);
    void SetImageB(ImageEntry* entry);
    // Subscribes to the history's additions; split on takes its first entry as B.
    void RegisterHistory(History* history);

    bool SplitActive() const { return splitActive; }
    void SetSplitActive(bool on);
    SplitType GetSplitType() const { return splitMode; }
    void SetSplitType(SplitType type);
    // 1 ... 4 for the kinds; anything else is ignored.
    int SplitTypeInt() const { return static_cast<int>(splitMode) + 1; }
    void SetSplitTypeInt(int value);
    // Only with split on and both images: A and B trade places in the history.
    void SwapAB();
    DisplayChannel DisplayType() const { return displayType; }
    void SetDisplayType(DisplayChannel channel);
    int ActiveElement() const { return activeElement; }
    // Clamped to image A's elements.
    void SetActiveElement(int index);

    // ---- split, picking, region, stamps, titles and the probe ----
    bool NonCompositeSplitActive() const;
    // The image column (row when horizontal) at which a non-composite split's
    // B side begins, within image A.
    int SplitPixel() const;
    float SplitAmount() const { return splitAmount; }
    // The line at an image-rectangle point (x for a vertical split, y for a horizontal one).
    void UpdateSplitByLocation(int x, int y);
    // A render start switches an active split off; its end brings it back.
    void SuspendSplitForRender();
    void ResumeSplitAfterRender();
    PickCommandMode PickMode() const { return pickMode; }
    void SetPickMode(PickCommandMode mode);
    std::optional<QPoint> PickMarker() const { return pickMarker; }
    // The render region in image pixels, with its nine handles.
    QRect RegionRect() const { return regionRect; }
    void SetRegionRect(const QRect& r);
    // The region as fractions of image A's size.
    QRectF RegionRectF() const;
    void SetRegionRectF(const QRectF& r);
    const std::array<QRect, 9>& RegionHandles() const { return regionHandles; }
    bool ShowRegionRect() const { return showRegionRect; }
    void SetShowRegionRect(bool on);
    bool ShowUIOverlays() const { return showUIOverlays; }
    void SetShowUIOverlays(bool on);
    bool EditingRegion() const { return editingRegion; }
    void SetEditingRegion(bool on);
    // A handle or the whole region is being dragged.
    bool EditingRegionInQuon() const { return draggedHandle >= 0 || draggingRegion; }
    // Drag-render is armed (Ctrl+Shift while no render runs); the hint shows.
    bool DragRenderTriggered() const { return dragRenderTriggered; }
    void SetDragRenderTriggered(bool on);
    // A drag-render region is being spanned.
    bool DraggingDragRender() const { return draggingDragRender; }
    RegionHelper* GetRegionHelper() const { return regionHelper.get(); }
    // Where the image is on the screen: x, y, width and height (for scripts that click on it).
    Q_INVOKABLE QList<int> ImageScreenBounds() const;
    bool EditingStamping() const { return editingStamping; }
    void SetEditingStamping(bool on);
    Stamper::StampingInfo& GetStampingInfo() const;
    // What the right button shows: the pixel under an image-rectangle point, of
    // image B on B's side of a split; none without the images to probe.
    std::optional<PixelInfo> GetPixelInfoColor(int x, int y);
    // The probe's popup (made on first use).
    ColorInfoDialog& InfoDialog();
    ImageTitleEditWindow* TitleEditor() const;
    // Where the last paint put the titles (image-rectangle coordinates; empty without labels).
    const QRect& TitleARect() const { return titleARect; }
    const QRect& TitleBRect() const { return titleBRect; }
    bool DraggingSplit() const { return draggingSplit; }
    bool DraggingPick() const { return draggingPick; }
    bool Probing() const { return infoMode; }
    bool StampsDragged() const { return draggingStamps; }

    // Image A's pixels changed (a render goes on, or ended); only while the
    // frame buffer is on.
    void BitmapAChanged();
    // The same for a rectangle of image A (image pixels), only its rows and columns.
    void BitmapAChanged(const QRect& imageRectangle);
    // The colour settings changed: A again, and B when it shares them.
    void OnColorCorrectionChanged();
    bool IgnoreImageProcessRequests = false;

    // The display bitmaps, 32-bit ARGB at the images' sizes.
    QImage bitmapA, bitmapB;

    // ---- the window ----
    void SetHwnd(HWND h) override;
    void SetActive(bool on) override;
    void Invalidate() override;
    void Invalidate(const QRect& r) override;
    // Re-reads the window's size; a new canvas size re-lays the image.
    void OnSizeChanged();
    // Composes the canvas in the back buffer and copies it to the window.
    void OnPaint();
    // Shows or hides both of the host image window's own scroll bars.
    void SetScrollbarsVisible(bool visible);

    // ---- zoom and pan ----
    double Zoom() const { return yZoom; }
    void SetZoom(double value);
    double XZoom() const { return xZoom; }
    double YZoom() const { return yZoom; }
    float DisplayPAR() const { return displayPAR; }
    int OffsetX() const { return offsetX; }
    int OffsetY() const { return offsetY; }
    // 1 / 2^(floor(log2(shorter side)) - 4), never above 1.
    double GetMinAllowedZoom() const;
    // Zooms about a point in image-rectangle coordinates.
    void UpdateZoom(int x, int y, double newValue);
    // Zooms about the image rectangle's centre, keeping the pan.
    void UpdateZoom(double zoom);
    void UpdateZoom();
    // The largest power-of-two fraction (at most 1) that shows all of image A.
    void UpdateZoomToFitCanvas();
    void UpdatePixelAspectRatio();
    // The wheel over a point in canvas coordinates: up doubles, down halves.
    void OnMouseWheel(const QPoint& canvasPoint, bool up);
    // The pan as fractions 0 ... 1 of the scrollable range (0.5 centred).
    QPointF GetTranslationPercentage() const;
    void SetTranslationByPercentage(const QPointF& p);
    // The host scroll bars' positions as fractions, and the pan written back to them.
    QPointF GetOriginalTranslation() const;
    void SetOriginalTranslation();

    // ---- coordinates ----
    const QRect& CanvasRect() const { return canvasRect; }
    const QRect& ToolbarRect() const { return toolbarRect; }
    const QRect& ImageRect() const { return imageRect; }
    const QTransform& ImageMatrix() const { return imageMat; }
    const QRect& HScrollRect() const { return wScrollRect; }
    const QRect& VScrollRect() const { return hScrollRect; }
    // An image-rectangle point in image A's pixels, as the mouse gestures map it.
    QPoint RectToBitmap(const QPoint& p) const;
    // The form the pixel probe and the paint rectangle use.
    QPointF RectToBitmapExact(const QPointF& p) const;
    // An image pixel's corner in image-rectangle coordinates.
    QPointF BitmapToRect(const QPointF& p) const;
    // Where the middle of image A's pixel (x, y) is on the screen, #(x, y), for a
    // session driven from outside; empty without image A or a window.
    Q_INVOKABLE QList<int> PixelScreenPoint(int x, int y) const;
    // A client rectangle in image pixels (grown by 10, cut to image A).
    QRect CanvasToBitmap(const QRect& client) const;

    // The area the host may still paint: everything below the toolbar band is the viewer's.
    static QRect OriginalCanvasRect();

    // The auto-saver's message to the viewer's window (both parameters 0).
    static constexpr UINT Quon_AUTOSAVE = 0x9793;
    // Sends it and returns once the save ran on the user-interface thread; from
    // the auto-saver's timer thread. A window gone meanwhile takes nothing.
    static void InvokeAutoSave(HWND viewerWindow);

    // ---- painting and overlays (QuonPaint.cpp) ----
    // The family of the label fonts: generic sans-serif, 12 points at the interface's scale.
    static const QFont& Font();
    // The clock the paint throttle reads; tests install their own.
    std::function<std::chrono::steady_clock::time_point()> clock = [] {
        return std::chrono::steady_clock::now();
    };
    // A repaint the throttle skipped is waiting for its catch-up.
    bool CatchUpPending() const { return catchUpTimer.isActive(); }
    const QImage& BackBuffer() const { return backBuffer; }
    // The pens, brushes and fonts of the overlays; the settings' colours again.
    void InitializeGdiObjects();
    void SetControlsColor();
    // A render started or ended (the root's IsRendering changed).
    void OnIsRenderingChanged();

Q_SIGNALS:
    void StartRegion();
    void EndRegion();
    void CloseRegion();
    void PointPicked(const Keldra2::PointEventArgs& e);
    void PickModeChanged();

protected:
    LRESULT WndProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    QObject* ImageAObject() const;
    QObject* ImageBObject() const;
    void OnImageAdded();
    void Process(ImageEntry* entry, QImage& bitmap, bool populate, bool reduce, const QRect* rect = nullptr);
    void ImageSizeChanged();
    void UpdateImageMatrix();
    void UpdateScrollRects();
    bool FrameBufferOn() const;
    int MaxOffsetX() const;
    int MaxOffsetY() const;
    void OnPaintMessage();
    void OnWheelMessage(WPARAM w, LPARAM l);
    void OnMMouseDown(const QPoint& canvasPoint);
    void OnMouseMove(const QPoint& clientPoint);
    void OnMMouseUp();
    void OnLMouseDown(const QPoint& canvasPoint, WPARAM keys);
    void OnLMouseUp(const QPoint& canvasPoint, WPARAM keys);
    void OnRMouseDown(const QPoint& canvasPoint, WPARAM keys);
    void OnRMouseUp();
    void OnLMouseDoubleClick();
    void ProcessHotKey(int key);
    void OnKeyUp();
    // The release of a drag-render region: hands it to the host and renders it.
    void EndDragRender();
    QPoint CanvasToRect(const QPoint& canvasPoint) const;
    // The mouse point in image-rectangle coordinates, clamped into the image
    // rectangle, and its image pixel clamped into image A.
    void UpdateMousePoint(const QPoint& clientPoint);
    void StartMouseUpTimer(unsigned button);
    void OnPointPicked(const QPoint& bitmapPoint, const QPoint& rectPoint);
    void UpdateInfoColor(const QPoint& rectPoint);
    void UpdateRegionHandles();
    int RegionHandleAt(const QPoint& pixel) const;
    // A handle dragged to a pixel: the copy's fixed sides and that pixel.
    QRect SpannedRegion(const QPoint& pixel) const;
    bool PressStampLayer(const QPoint& pixel, bool ctrl, bool alt);
    void DragThumbs();
    void UpdateTitleHover();
    void OpenTitleEditor(ImageEntry* entry, const QRect& titleRect);

    QPointer<ImageEntry> imageA, imageB;
    QPointer<History> history;
    bool splitActive = false;
    SplitType splitMode = SplitType::Vertical;
    DisplayChannel displayType = DisplayChannel::Opaque;
    int activeElement = 0;

    // State the mouse gestures keep and the paint draws.
    // The split line: a fraction of the image rectangle's width (height when
    // horizontal); A is on the low side. -1 when no amount is stored.
    float splitAmount = 0.5f;
    float storedSplitAmount = -1.0f;
    bool draggingSplit = false;
    bool needToReenableSplit = false;  // a render start switched the split off
    // Point picking for the panels; the marker is in image pixels.
    PickCommandMode pickMode = PickCommandMode::None;
    std::optional<QPoint> pickMarker;
    bool draggingPick = false;
    // The render region (image pixels) and its nine handles: the corners, the
    // edge middles and the close box.
    QRect regionRect;
    std::array<QRect, 9> regionHandles{};
    bool showRegionRect = false;
    bool showUIOverlays = true;
    bool editingRegion = false;
    int draggedHandle = -1;       // the handle being dragged, -1 for none
    bool draggingRegion = false;  // the whole region is being moved
    // Drag-render: armed by Ctrl+Shift, then a region being spanned.
    bool dragRenderTriggered = false;
    bool draggingDragRender = false;
    // The viewer's own scroll thumbs being dragged.
    bool draggingHThumb = false, draggingVThumb = false;
    // The render-time titles' edit rectangles (image-rectangle coordinates; empty
    // without labels), left by the paint for the title editor.
    QRect titleARect, titleBRect;
    bool overTitleA = false, overTitleB = false;
    bool editingStamping = false;  // the stamper window edits the stamp's layers
    // The mouse as the last move left it (see UpdateMousePoint).
    QPoint imagePoint, clampedPoint, bitmapPoint;
    bool infoMode = false;  // the right button probes
    MouseUpTimer mouseUpTimer;
    QRect regionAtPress;  // the region as a handle drag began
    QPoint regionGrab;    // a whole-region drag: the press pixel minus the corner
    QPoint thumbAnchor;
    bool canDragStamps = false, draggingStamps = false;
    QPoint stampPressPoint;
    bool titleAMouseDown = false, titleBMouseDown = false;
    QPointer<ImageTitleEditWindow> editWindow;
    std::unique_ptr<ColorInfoDialog> cInfoDlg;

    QImage backBuffer;  // RGB32 at the canvas size
    QRect updateRect;   // client coordinates; pending until a paint runs
    std::chrono::steady_clock::time_point lastPaint{};
    std::chrono::steady_clock::time_point lastLClickTime{};
    bool panning = false;
    QPoint panStartPoint;
    int panStartX = 0, panStartY = 0;
    QRect wScrollRect, hScrollRect;
    QPainterPath wScrollPath, hScrollPath;
    QRect canvasRect, toolbarRect, imageRect;
    int imageAWidth = 0, imageAHeight = 0;
    int iW = 0, iH = 0;
    QTransform imageMat;
    double xZoom = 1.0, yZoom = 1.0;
    float displayPAR = 1.0f;
    int offsetX = 0, offsetY = 0;
    bool blockNCCALCSIZE = false;
    bool isProcessSize = false;

    // ---- painting and overlays (QuonPaint.cpp) ----
    QRect HostClientToBitmap(const QRect& client) const;
    void PaintChecker(QPainter& g);
    void PaintImages(QPainter& g, const QTransform& rectPlace, const QTransform& imagePlace);
    void PaintRenderTimes(QPainter& g);
    void PaintRegionRectangle(QPainter& g);
    void PaintTime(qint64 paintMs);
    QPen linePen, outlinePen, controlsPen, guidesPen;
    QBrush controlsBrush, scrollBrush, imageABrush;
    QFont labelFont, smallFont;
    float labelFontEm = 12.0f;
    QPainterPath checkerPath;  // the checkerboard's squares, for one image-rectangle size
    QSize checkerSize;
    QPoint splitP1, splitP2;  // the split line's ends (image-rectangle coordinates)
    QRect processedRect;      // image pixels the paint message just processed
    // Repaints what the throttle skipped: the host may never send another paint.
    QTimer catchUpTimer;
    // Last, so that it goes first: its timers tick into this viewer.
    std::unique_ptr<RegionHelper> regionHelper;
};

}  // namespace Keldra2
