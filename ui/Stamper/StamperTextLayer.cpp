/*
 * Turns a text layer's shown text into one glyph outline and paints that outline in several
 * passes. Changes of text, family, size or style end in Update, which rebuilds the path and its
 * bounds. Opacities, effect widths and the shadow's offset are read only by Paint, so their
 * setters start no layout. Layout needs an owner: until one is set, Update returns at once and
 * leaves the path as it was. The typed text and the shown text are kept apart, because the owner's
 * resolve replaces variables only in the shown one.
 */
#include "ui/Stamper/StamperTextLayer.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/Stamper/OutsetOutline.h"
#include "ui/Stamper/StampingInfo.h"

namespace Keldra2::Stamper {
namespace {

// Stamps are laid out at 96 dpi whatever the screen, so a stamp looks the same
// on every machine and in every saved file.
const QPaintDevice& Device96() {
    // 3780 dots per metre times 0.0254 is 96.01, which Qt rounds to 96 dpi. The single pixel is
    // only there to measure fonts against.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return device;
}

QString DefaultFamily() {
    if (QGuiApplication::instance()) return QGuiApplication::font().family();
    return QStringLiteral("Sans Serif");
}

// With the family list emptied, only the style hint steers the match, and QFontInfo reports the
// family really picked.
QString GenericSansSerif() {
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    f.setFamilies({});
    return QFontInfo(f).family();
}

int ClampInt(int v, int lo, int hi) { return std::clamp(v, lo, hi); }

}  // namespace

StamperTextLayer::StamperTextLayer() : StamperLayer(StampAlignment::BottomRight) {
    Name = text_;
    SetOffset(QPoint(-5, -5));
    UpdateFont(DefaultFamily(), size_);
}

// Opacity 100 and width 12 give 255 / 8 = 31.875, rounded up to 32. At width 1 the divisor is held
// at 1, so the single outline gets the full 255. Rounding up keeps any opacity above 0 from ending
// at alpha 0.
int StamperTextLayer::GlowAlpha(int opacity, int width) {
    const double perOutline =
        static_cast<double>(static_cast<float>(opacity) * 2.55f) / std::max(width / 1.5, 1.0);
    return std::clamp(static_cast<int>(std::ceil(perOutline)), 0, 255);
}

// The raw text is shown first and the resolve then overwrites it where it replaces variables. The
// resolve may return early, for an inactive stamp or without an image, and then the raw text stays
// on show.
void StamperTextLayer::SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    Name = text;
    SetDisplayText(text);
    if (StampingInfo* owner = Owner()) {
        owner->RequestResolve();
        Update();
    }
}

void StamperTextLayer::SetDisplayText(const QString& text) {
    displayText_ = text;
    Update();
}

void StamperTextLayer::SetFamily(const QString& family) {
    if (family == family_) return;
    UpdateFont(family, size_);
}

void StamperTextLayer::SetSize(float points) {
    // NaN passes through clamp unchanged and equals nothing, so without this test it would reach
    // the font.
    if (std::isnan(points)) return;
    points = std::clamp(points, kMinSize, kMaxSize);
    if (points == size_) return;
    UpdateFont(family_, points);
}

void StamperTextLayer::SetBold(bool on) {
    if (on == bold_) return;
    bold_ = on;
    UpdateFont(family_, size_);
}

void StamperTextLayer::SetItalic(bool on) {
    if (on == italic_) return;
    italic_ = on;
    UpdateFont(family_, size_);
}

void StamperTextLayer::SetUnderline(bool on) {
    if (on == underline_) return;
    underline_ = on;
    UpdateFont(family_, size_);
}

// Bold and italic are applied only if the family has such a face, and are forced when it has no
// regular one: a family with bold faces alone comes out bold even with bold_ off. The flags
// themselves stay as set, so they take effect again once a family offers them.
void StamperTextLayer::UpdateFont(const QString& family, float points) {
    QString open = family;
    if (open.isEmpty() || !QFontDatabase::hasFamily(open)) open = GenericSansSerif();
    bool hasRegular = false, hasBold = false, hasItalic = false;
    for (const QString& style : QFontDatabase::styles(open)) {
        const bool italic = QFontDatabase::italic(open, style);
        const bool bold = QFontDatabase::weight(open, style) >= QFont::DemiBold;
        if (!italic && !bold) hasRegular = true;
        if (bold && !italic) hasBold = true;
        if (italic) hasItalic = true;
    }
    // The family in use is stored, not the one asked for, so after a fallback Family() names the
    // substitute.
    family_ = open;
    size_ = std::clamp(points, kMinSize, kMaxSize);
    QFont f(open);
    f.setPointSizeF(static_cast<qreal>(size_));
    f.setBold((bold_ && hasBold) || (!hasRegular && hasBold));
    f.setItalic((italic_ && hasItalic) || (!hasRegular && hasItalic));
    f.setUnderline(underline_);
    // Outlines as designed, not fitted to a screen's pixel grid.
    f.setHintingPreference(QFont::PreferNoHinting);
    font_ = f;
    Update();
}

void StamperTextLayer::SetOpacity(int v) { opacity_ = ClampInt(v, 0, 100); }
void StamperTextLayer::SetStrokeWidth(int v) { strokeWidth_ = ClampInt(v, kMinWidth, kMaxWidth); }
void StamperTextLayer::SetStrokeOpacity(int v) { strokeOpacity_ = ClampInt(v, 0, 100); }
void StamperTextLayer::SetGlowWidth(int v) { glowWidth_ = ClampInt(v, kMinWidth, kMaxWidth); }
void StamperTextLayer::SetGlowOpacity(int v) { glowOpacity_ = ClampInt(v, 0, 100); }
void StamperTextLayer::SetDropDistance(int v) { dropDistance_ = ClampInt(v, 0, kMaxDistance); }
void StamperTextLayer::SetDropOpacity(int v) { dropOpacity_ = ClampInt(v, 0, 100); }
// Angles are not wrapped to one turn; Paint's sine and cosine make 495 act like 135.
void StamperTextLayer::SetDropDirection(int degrees) {
    dropDirection_ = ClampInt(degrees, -kMaxDirection, kMaxDirection);
}

void StamperTextLayer::Update() {
    if (!Owner()) return;
    // The em size is the font's line spacing in whole pixels at 96 dpi, as the
    // original laid its outlines out; lines follow at the outline font's spacing.
    const qreal em = std::ceil(QFontMetricsF(font_, &Device96()).lineSpacing());
    // The line spacing, not the point size, becomes the em, so a spacing of 24.4 gives a 25 pixel
    // font. The floor of 1 is there because setPixelSize rejects 0.
    QFont outline = font_;
    outline.setPixelSize(std::max(1, static_cast<int>(em)));
    const QFontMetricsF metrics(outline, &Device96());
    path_ = QPainterPath();
    // Where contours of neighbouring glyphs overlap, the odd-even rule would cut holes.
    path_.setFillRule(Qt::WindingFill);
    const QStringList lines =
        QString(displayText_).replace(QLatin1String("\r\n"), QLatin1String("\n")).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
        path_.addText(QPointF(0, metrics.ascent() + static_cast<qreal>(i) * metrics.lineSpacing()), outline,
                      lines[i]);
    // The 2 pixel margin counts for the placement only: the glyphs end up 2 pixels inside the
    // corner that TopLeft returns, while bounds_ is taken without the margin. Empty text still
    // gives a 4 by 4 box to place.
    const QRectF inflated = path_.boundingRect().adjusted(-2, -2, 2, 2);
    const QPointF topLeft = TopLeft(inflated.width(), inflated.height());
    path_.translate(topLeft - inflated.topLeft());
    bounds_ = path_.boundingRect();
}

// The passes run from back to front, so the fill comes last and covers the parts of shadow, glow
// and stroke that lie under the glyphs.
void StamperTextLayer::Paint(QPainter& g, bool frames, const QPen& linePen, const QPen& controlPen) {
    if (DropEnabled) {
        // 0 degrees points up and angles grow clockwise, as y runs downward. Direction 135 at
        // distance 5 moves the shadow about 3.5 pixels right and 3.5 down.
        const double d = dropDirection_ * std::numbers::pi / 180.0;
        const QPainterPath shadow =
            path_.translated(std::sin(d) * dropDistance_, -std::cos(d) * dropDistance_);
        QColor c = DropColor;
        c.setAlpha(OpacityToAlpha(dropOpacity_));
        g.fillPath(shadow, c);
    }
    if (GlowEnabled) {
        QColor c = GlowColor;
        c.setAlpha(GlowAlpha(glowOpacity_, glowWidth_));
        PaintOutsetOutlines(g, path_, c, 1, glowWidth_);
    }
    if (StrokeEnabled) {
        QColor c = StrokeColor;
        c.setAlpha(OpacityToAlpha(strokeOpacity_));
        PaintOutsetOutlines(g, path_, c, strokeWidth_, strokeWidth_);
    }
    QColor fill = ForeColor;
    fill.setAlpha(OpacityToAlpha(opacity_));
    g.fillPath(path_, fill);
    if (Selected && frames) {
        PaintFrame(g, Truncated(path_.boundingRect()), linePen, controlPen);
    }
}

std::unique_ptr<StamperLayer> StamperTextLayer::Clone() const {
    auto c = std::make_unique<StamperTextLayer>();
    CopyPlacementTo(*c);
    c->SetText(text_);
    // The flags are set directly so that the font is built once, by UpdateFont. The copy starts
    // with the raw text as its shown text; StampingInfo::Clone resolves it after setting the
    // owner.
    c->bold_ = bold_;
    c->italic_ = italic_;
    c->underline_ = underline_;
    c->UpdateFont(family_, size_);
    c->ForeColor = ForeColor;
    c->opacity_ = opacity_;
    c->StrokeEnabled = StrokeEnabled;
    c->strokeWidth_ = strokeWidth_;
    c->StrokeColor = StrokeColor;
    c->strokeOpacity_ = strokeOpacity_;
    c->GlowEnabled = GlowEnabled;
    c->glowWidth_ = glowWidth_;
    c->GlowColor = GlowColor;
    c->glowOpacity_ = glowOpacity_;
    c->DropEnabled = DropEnabled;
    c->dropDistance_ = dropDistance_;
    c->DropColor = DropColor;
    c->dropOpacity_ = dropOpacity_;
    c->dropDirection_ = dropDirection_;
    return c;
}

}  // namespace Keldra2::Stamper
