// Small services of the user interface: colour picking, file names, rectangle
// conversion and the text encoding of scene strings.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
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

    // The host's colour dialog, starting from `color`. An empty position opens it
    // near the cursor, kept 400 x 300 pixels inside the working area. On OK the
    // colour becomes the chosen one (opaque) and the result is true.
    static bool PickColor(QColor& color, std::optional<QPoint> position, const QString& title,
                          HsvCallback callback = {});

    // File categories of the dialogs.
    enum FileCategory {
        ColorInfo = 1,
        Curves = 2,
        Lut3D = 3,
        IccProfile = 4,
        Stamper = 5,
        Applications = 6,
        ApplicationIcons = 7,
        Psd = 8
    };
    // The chosen path, or a null text on Cancel. A path too long for the
    // platform is reported to the user and gives a null text.
    static QString GetOpenFilename(int category, const QString& defaultPath = QString());
    // The same with the save dialog; an existing file is only taken after
    // "File exists. Overwrite?", and Cancel there brings the dialog back.
    static QString GetSaveFilename(int category, const QString& defaultPath = QString());

    // An image file as a 32-bit premultiplied ARGB bitmap of its size, read by
    // the library's image loader (every format the host reads); a null image
    // when the file is missing or cannot be loaded.
    static QImage LoadBitmap(const QString& filename);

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
