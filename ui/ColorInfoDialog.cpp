/*
 * Draws the pixel probe's popup from one stored PixelInfo. SetPixelInfo replaces it and asks for a
 * repaint, and paintEvent then works out the swatches and text columns afresh through the colour
 * and line methods, so no derived value can go stale. ShowInactive registers the window with Root
 * the first time it is shown, and the destructor takes that back.
 */
#include "ui/ColorInfoDialog.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "ui/Root.h"

namespace Keldra2 {
namespace {

// Row i starts at 64 + 13 x i, so the fifth row runs from 116 to 129 and just fits the height of
// 130.
constexpr int kRowTop = 64, kRowPitch = 13;

// The negative width pads on the right to three characters, which keeps the slashes aligned in the
// monospace font: 7 and 255 give "7  /255".
QString Bytes(int a, int b) { return QStringLiteral("%1/%2").arg(a, -3).arg(b, -3); }
QString Floats(double a, double b) { return QString::asprintf("%.3f/%.3f", a, b); }

// One text row after another from (x, kRowTop), as the rows of the bands.
void DrawRows(QPainter& p, int x, const QStringList& rows) {
    for (int i = 0; i < rows.size(); ++i)
        p.drawText(QRect(x, kRowTop + i * kRowPitch, 200, kRowPitch), Qt::AlignLeft | Qt::AlignVCenter,
                   rows[i]);
}

}  // namespace

// A tip-like window: a window manager neither frames, titles nor places it, so
// it stands where the probe puts it, above the frame dialog.
ColorInfoDialog::ColorInfoDialog()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus) {
    setFixedSize(DialogWidth, DialogHeight);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setEnabled(false);
}

ColorInfoDialog::~ColorInfoDialog() {
    // A dialog that was never shown was never registered, so there is nothing to undo.
    if (registered_) Root::UnRegisterControl(this);
}

void ColorInfoDialog::SetPixelInfo(const PixelInfo& info) {
    info_ = info;
    update();
}

void ColorInfoDialog::ShowInactive() {
    show();
    // The popup may be shown many times, but it is registered once; hiding it does not clear the
    // flag.
    if (!registered_) {
        Root::RegisterControl(this);
        registered_ = true;
    }
}

int ColorInfoDialog::ToByte(float f) {
    // Converting NaN to int is undefined, and fmax would quietly replace it by 0.0 anyway, so it
    // is settled first. The clamp then comes before the cast so that huge or infinite values fit
    // an int. For example, 0.5 gives 127.5 and so 127.
    if (std::isnan(f)) return 0;
    return static_cast<int>(std::fmin(std::fmax(f * 255.0f, 0.0f), 255.0f));
}

QColor ColorInfoDialog::OriginalColor() const {
    return QColor(ToByte(info_.R), ToByte(info_.G), ToByte(info_.B), ToByte(info_.A));
}

QColor ColorInfoDialog::AdjustedColor() const {
    return QColor(ToByte(info_.tR), ToByte(info_.tG), ToByte(info_.tB), ToByte(info_.A));
}

QStringList ColorInfoDialog::ByteLines() const {
    const int r = ToByte(info_.R), g = ToByte(info_.G), b = ToByte(info_.B);
    const int tr = ToByte(info_.tR), tg = ToByte(info_.tG), tb = ToByte(info_.tB);
    // The order must match the R, G, B, A, V labels in paintEvent. Alpha has one value because it
    // is not adjusted. The mean is taken from the clamped bytes with integer division: 10, 20 and
    // 22 give 52 / 3 = 17.
    return {Bytes(r, tr), Bytes(g, tg), Bytes(b, tb), QStringLiteral("%1").arg(ToByte(info_.A), -3),
            Bytes((r + g + b) / 3, (tr + tg + tb) / 3)};
}

// Same row order as ByteLines, but nothing is clamped, so values below 0 or above 1 show as they
// are. The two mean rows can therefore disagree for such pixels.
QStringList ColorInfoDialog::FloatLines() const {
    const double r = info_.R, g = info_.G, b = info_.B, tr = info_.tR, tg = info_.tG, tb = info_.tB;
    return {Floats(r, tr), Floats(g, tg), Floats(b, tb),
            QString::asprintf("%.3f", static_cast<double>(info_.A)),
            Floats((r + g + b) / 3.0, (tr + tg + tb) / 3.0)};
}

void ColorInfoDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor back = Root::BackColor;
    p.fillRect(rect(), back);

    // The swatches over a checkerboard, so that alpha shows.
    p.fillRect(QRect(5, 5, 50, 50), QColor(211, 211, 211));
    static const QPoint squares[] = {{15, 5},  {35, 5}, {5, 15},  {25, 15}, {45, 15}, {15, 25},
                                     {35, 25}, {5, 35}, {25, 35}, {45, 35}, {15, 45}, {35, 45}};
    // Darker 10-pixel squares on the light ground make the checkerboard. It must be painted before
    // the swatches, whose alpha decides how much of it shows through.
    for (const QPoint& s : squares) p.fillRect(QRect(s, QSize(10, 10)), QColor(169, 169, 169));
    p.fillRect(QRect(5, 5, 25, 50), OriginalColor());
    p.fillRect(QRect(30, 5, 25, 50), AdjustedColor());

    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Root::ForeColor);
    QFont label = font();
    label.setPixelSize(11);
    label.setItalic(true);
    p.setFont(label);
    const auto at = [&](int x, int y, const QString& text) {
        p.drawText(QRect(x, y, width() - x, 20), Qt::AlignLeft | Qt::AlignTop, text);
    };
    at(56, 5, QStringLiteral("Pixel [%1, %2]").arg(info_.X).arg(info_.Y));
    at(56, 25, QStringLiteral("%1 Bits Per Channel").arg(info_.depth));
    at(56, 45, QStringLiteral("Original / Adjusted"));

    // Bands fading from the channel's colour to the background.
    const QColor bands[] = {QColor(255, 0, 0, 128), QColor(0, 255, 0, 128), QColor(0, 0, 255, 128)};
    // The gradient runs from the left to the right edge of each band and ends in the same colour
    // as the window's background, so the band has no visible right edge.
    for (int i = 0; i < 3; ++i) {
        const QRect band(5, 65 + i * kRowPitch, 160, kRowPitch);
        QLinearGradient g(band.topLeft(), band.topRight());
        g.setColorAt(0, bands[i]);
        g.setColorAt(1, back);
        p.fillRect(band, g);
    }
    const QColor marks[] = {Qt::red, Qt::green, Qt::blue, Qt::white, Qt::gray};
    const int markY[] = {65, 78, 91, 103, 115};
    // The marks are 13 pixels high but the last two start 12 pixels after the one before, so each
    // of those covers the bottom row of its neighbour.
    for (int i = 0; i < 5; ++i) p.fillRect(QRect(5, markY[i], 10, 13), marks[i]);
    p.drawLine(20, 65, 20, 127);
    p.drawLine(80, 65, 80, 127);

    // Equal character widths are what make the padding from Bytes line up; the style hint asks for
    // another such font if this name is not found.
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    mono.setItalic(true);
    p.setFont(mono);
    DrawRows(p, 5,
             {QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B"), QStringLiteral("A"),
              QStringLiteral("V")});
    // The columns at 25 and 82 start just right of the lines drawn at 20 and 80.
    DrawRows(p, 25, ByteLines());
    DrawRows(p, 82, FloatLines());
}

}  // namespace Keldra2
