// The toolbar's icons, cut from the icon strip and scaled to the icon size.
#pragma once

#include <QImage>
#include <vector>

namespace Keldra2 {

class IconProvider {
public:
    // Throws std::runtime_error "Icons resource aspect is not integral." for a
    // strip whose width is no whole multiple of its height.
    IconProvider();
    explicit IconProvider(const QImage& strip);
    int IconSize() const { return iconSize_; }
    // A null image for an index the strip does not have.
    QImage GetIcon(int index) const;
    int Count() const { return static_cast<int>(icons_.size()); }
    // The icon the system shows for the file, at the icon size; throws
    // std::runtime_error when there is none.
    QImage GetFileIcon(const QString& path) const;

private:
    void Cut(const QImage& strip);
    int iconSize_;
    std::vector<QImage> icons_;
};

}  // namespace Keldra2
