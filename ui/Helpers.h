// Small services of the user interface: colour picking, file names, rectangle
// conversion and the text encoding of scene strings.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

namespace Keldra2 {

class Helpers {
public:
    // The colour dialog's live changes.
    using HsvCallback = std::function<void(uint8_t r, uint8_t g, uint8_t b)>;

    // Fractions of the image to pixels, each rounded to the nearest integer (ties to even).
    static QRect ToAbsoluteRect(const QRectF& r, int w, int h);
    // Pixels to fractions of the image, in single precision.
    static QRectF ToRelativeRect(const QRect& r, int w, int h);

    // "B64" and the standard Base64 form of the UTF-8 bytes.
    static QString EncodeBase64(const QString& text);
    static QString EncodeBase64(const QByteArray& bytes);
    // Drops the three-character prefix, decodes, reads UTF-8; throws
    // std::invalid_argument for text that is not Base64.
    static QString DecodeBase64(const QString& text);

    // The G-buffer channel of one bit ("Z-Depth" for 1); "Unknown" otherwise.
    static QString GetGBufferDisplayString(int channelBit);
};

}  // namespace Keldra2
