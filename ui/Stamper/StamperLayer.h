// One layer of a stamp: where it sits on the image and how it paints. The
// three kinds (text, image, rectangle) derive from it.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>

namespace Keldra2::Stamper {

class StampingInfo;

// The anchors; the numbers are those stamp files store.
enum class StampAlignment : int {
    TopLeft = 1,
    TopCenter = 2,
    TopRight = 4,
    MiddleLeft = 16,
    MiddleCenter = 32,
    MiddleRight = 64,
    BottomLeft = 256,
    BottomCenter = 512,
    BottomRight = 1024,
};

// The name a stamp file uses, and back (false for an unknown name).
QString AlignmentName(StampAlignment a);
bool AlignmentFromName(const QString& name, StampAlignment& a);

enum class LayerKind { Text, Image, Rectangle };

class StamperLayer {
public:
    // The stamper window's ranges; anything read from files and scenes is held to them.
    static constexpr int kMaxOffset = 9999;

    virtual ~StamperLayer() = default;

    virtual LayerKind Kind() const = 0;
    // `frames`: selection frames and placeholders, drawn with the two pens.
    virtual void Paint(QPainter& g, bool frames, const QPen& linePen, const QPen& controlPen) = 0;
    // Lays the layer out again for its owner's image size; nothing without an owner.
    virtual void Update() = 0;
    virtual std::unique_ptr<StamperLayer> Clone() const = 0;
    virtual QColor GetIconColor() const = 0;

    bool Enabled = true;
    QPoint TempPoint;
    bool Selected = false;
    QString Name;

    StampAlignment Alignment() const { return alignment_; }
    void SetAlignment(StampAlignment a);
    QPoint Offset() const { return offset_; }
    void SetOffset(QPoint p);
    QRectF Bounds() const { return bounds_; }

    StampingInfo* Owner() const { return owner_; }
    void SetOwner(StampingInfo* owner) { owner_ = owner; }

protected:
    explicit StamperLayer(StampAlignment a) : alignment_(a) {}
    // The top-left of a layer of w x h in the owner's image: the anchor plus the
    // offset. Text layers centre with float halves, the others with integer ones.
    QPointF TopLeft(qreal w, qreal h) const;
    QPoint TopLeft(int w, int h) const;
    // Each of x, y, width and height truncated toward zero.
    static QRect Truncated(const QRectF& r);
    // The frame of a selected layer: `r` inflated by 2, control pen, then line pen.
    static void PaintFrame(QPainter& g, const QRect& r, const QPen& linePen, const QPen& controlPen);
    // The base's settings copied into a clone.
    void CopyPlacementTo(StamperLayer& clone) const;

    QRectF bounds_;

private:
    StampAlignment alignment_;
    QPoint offset_;
    StampingInfo* owner_ = nullptr;
};

// Opacity percent to alpha as the original computes it: the single-precision
// product with 2.55, truncated (100 gives 255, 50 gives 127, 99 gives 252).
int OpacityToAlpha(int opacity);

}  // namespace Keldra2::Stamper
