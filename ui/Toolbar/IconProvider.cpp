/*
 * Cuts a strip of square icons into separate images once, at construction, and hands them out by
 * index. File icons are fetched from the system on request and brought to the same size.
 */
#include "ui/Toolbar/IconProvider.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <stdexcept>

#include "ui/Dpi.h"
#include "ui/Resources.h"

namespace Keldra2 {

IconProvider::IconProvider() : IconProvider(Resources::IconStrip()) {}

// The size is truncated to whole pixels: a factor of 1.5 gives 30.
IconProvider::IconProvider(const QImage& strip) : iconSize_(static_cast<int>(20 * Dpi::DpiScalingFactor())) {
    Cut(strip);
}

void IconProvider::Cut(const QImage& strip) {
    // Width over height is the icon count: 640 by 32 holds 20 icons, while 650 by 32 is refused.
    if (strip.isNull() || strip.height() <= 0 || strip.width() % strip.height() != 0)
        throw std::runtime_error("Icons resource aspect is not integral.");
    const int n = strip.width() / strip.height();
    // The strip is scaled to n times the icon size, so every cut below starts on a whole pixel.
    const QImage scaled =
        strip.convertToFormat(QImage::Format_ARGB32_Premultiplied)
            .scaled(n * iconSize_, iconSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    icons_.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) icons_.push_back(scaled.copy(i * iconSize_, 0, iconSize_, iconSize_));
}

QImage IconProvider::GetFileIcon(const QString& path) const {
    const QIcon icon = QFileIconProvider().icon(QFileInfo(path));
    const QImage image = icon.pixmap(iconSize_, iconSize_).toImage();
    if (image.isNull()) throw std::runtime_error("No icon for " + path.toStdString());
    // A pixmap can come back smaller than requested, so it is scaled to the exact size.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .scaled(iconSize_, iconSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage IconProvider::GetIcon(int index) const {
    if (index < 0 || index >= Count()) return QImage();
    return icons_[static_cast<size_t>(index)];
}

}  // namespace Keldra2
