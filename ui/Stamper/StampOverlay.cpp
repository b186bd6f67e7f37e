/*
 * Holds a stamp bitmap in one fixed pixel format, converted once at construction, and lends its
 * raw pixels out after a size check.
 */
#include "ui/Stamper/StampOverlay.h"

#include "ui/history/Logger.h"

namespace Keldra2::Stamper {

StampOverlay::StampOverlay(QImage image) : image_(std::move(image)) {
    if (!image_.isNull() && image_.format() != QImage::Format_ARGB32_Premultiplied)
        image_ = image_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

StampOverlay::Pixels StampOverlay::ForElement(int width, int height, const QString& elementName) const {
    // With no stamp there is nothing to report, so this leaves without a log line.
    if (image_.isNull()) return {};
    if (width != image_.width() || height != image_.height()) {
        Logger::Log(QStringLiteral("The stamp (%1x%2) is not burnt into \"%3\": the element is %4x%5.")
                        .arg(image_.width())
                        .arg(image_.height())
                        .arg(elementName)
                        .arg(width)
                        .arg(height));
        return {};
    }
    // The pointer is borrowed from image_ and is valid only while this overlay lives.
    return {image_.constBits(), static_cast<int>(image_.bytesPerLine())};
}

}  // namespace Keldra2::Stamper
