// The stamp as the save paths burn it in: a bitmap of one image's size, four
// bytes a pixel (blue, green, red, alpha), colour premultiplied by alpha, rows
// top to bottom, untouched pixels 0. It carries its size, and hands its pixels
// only to an element of that size.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>

namespace Keldra2::Stamper {

class StampOverlay {
public:
    StampOverlay() = default;
    explicit StampOverlay(QImage image);

    bool IsNull() const { return image_.isNull(); }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    const QImage& Image() const { return image_; }

    // What a native save call takes: the first pixel and the stride in bytes,
    // or none (null, 0).
    struct Pixels {
        const uint8_t* firstPixel = nullptr;
        int stride = 0;
    };
    // The pixels for an element of `width` x `height`. An element of another
    // size gets no stamp (it would be read past its rows or placed wrongly);
    // that is logged with the element's name.
    Pixels ForElement(int width, int height, const QString& elementName) const;

private:
    QImage image_;
};

}  // namespace Keldra2::Stamper
