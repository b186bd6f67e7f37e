// An image layer: an image file scaled by percentages, drawn once or tiled
// over the whole image as a watermark.
#pragma once

#include <QImage>
#include <functional>

#include "ui/Stamper/StamperLayer.h"

namespace Keldra2::Stamper {

class StamperImageLayer : public StamperLayer {
public:
    static constexpr int kMinPercent = 1, kMaxPercent = 1000;
    static constexpr int kMaxSpacing = 1000;

    // Reads an image file into a 32-bit (premultiplied) ARGB image, a null image when it cannot
    // (the library's loader unless replaced).
    using Loader = std::function<QImage(const QString& filename)>;
    static void SetLoader(Loader loader);

    StamperImageLayer();

    LayerKind Kind() const override { return LayerKind::Image; }
    void Paint(QPainter& g, bool frames, const QPen& linePen, const QPen& controlPen) override;
    void Update() override;
    std::unique_ptr<StamperLayer> Clone() const override;
    QColor GetIconColor() const override { return Qt::black; }

    QString Filename() const { return filename_; }
    // The new image replaces the old one when the file exists (the name is kept either way).
    // False when the file exists but could not be read (the layer then has no image).
    bool SetFilename(const QString& filename);
    const QImage& LoadedImage() const { return image_; }
    void ReleaseImage() { image_ = QImage(); }

    int Opacity() const { return opacity_; }
    void SetOpacity(int v);
    bool Tile = false;

    bool LockAspect() const { return lockAspect_; }
    void SetLockAspect(bool on);
    float Aspect() const { return aspect_; }
    void SetAspect(float v);
    int WidthP() const { return widthP_; }
    void SetWidthP(int v);
    int HeightP() const { return heightP_; }
    void SetHeightP(int v);

    bool SpacingLockAspect() const { return spacingLockAspect_; }
    void SetSpacingLockAspect(bool on);
    float SpacingAspect() const { return spacingAspect_; }
    void SetSpacingAspect(float v);
    int SpacingWidth() const { return spacingWidth_; }
    void SetSpacingWidth(int v);
    int SpacingHeight() const { return spacingHeight_; }
    void SetSpacingHeight(int v);

private:
    void PaintTiles(QPainter& g, const QRect& r) const;

    QString filename_;
    QImage image_;
    int opacity_ = 100;
    bool lockAspect_ = true;
    float aspect_ = 1.0f;
    int widthP_ = 100, heightP_ = 100;
    bool spacingLockAspect_ = true;
    float spacingAspect_ = 1.0f;
    int spacingWidth_ = 0, spacingHeight_ = 0;
};

}  // namespace Keldra2::Stamper
