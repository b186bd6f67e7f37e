// The pixel probe's popup: the original and the adjusted colour of the pixel
// under the cursor, as swatches, bytes and floats. It never takes the focus
// or the mouse.
#pragma once

#include <QColor>
#include <QWidget>

#include "ui/history/PixelInfo.h"

namespace Keldra2 {

class ColorInfoDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int DialogWidth = 165, DialogHeight = 130;

    ColorInfoDialog();
    ~ColorInfoDialog() override;

    void SetPixelInfo(const PixelInfo& info);
    const PixelInfo& Info() const { return info_; }
    // Shows it topmost without activating it.
    void ShowInactive();

    // A channel as a byte: f x 255 held to 0 ... 255 and truncated; NaN gives 0.
    static int ToByte(float f);
    // The two swatch colours; both take the original alpha.
    QColor OriginalColor() const;
    QColor AdjustedColor() const;
    // The lines of the byte and float columns (red, green, blue, alpha, mean).
    QStringList ByteLines() const;
    QStringList FloatLines() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    PixelInfo info_{0, 0, 0};
    bool registered_ = false;
};

}  // namespace Keldra2
