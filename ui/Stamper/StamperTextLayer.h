// A text layer: the resolved text's glyph outline, filled, with an optional
// stroke, glow and drop shadow.
#pragma once

#include <QFont>
#include <QPainterPath>

#include "ui/Stamper/StamperLayer.h"

namespace Keldra2::Stamper {

class StamperTextLayer : public StamperLayer {
public:
    static constexpr float kMinSize = 1.0f, kMaxSize = 500.0f;
    static constexpr int kMinWidth = 1, kMaxWidth = 100;  // stroke and glow
    static constexpr int kMaxDistance = 100;
    static constexpr int kMaxDirection = 9999;

    StamperTextLayer();

    LayerKind Kind() const override { return LayerKind::Text; }
    void Paint(QPainter& g, bool frames, const QPen& linePen, const QPen& controlPen) override;
    void Update() override;
    std::unique_ptr<StamperLayer> Clone() const override;
    QColor GetIconColor() const override { return ForeColor; }

    QString Text() const { return text_; }
    // Sets the name and the shown text too; with an owner, resolves and lays out.
    void SetText(const QString& text);
    QString DisplayText() const { return displayText_; }
    void SetDisplayText(const QString& text);

    QString Family() const { return family_; }
    void SetFamily(const QString& family);
    float Size() const { return size_; }
    void SetSize(float points);
    bool Bold() const { return bold_; }
    void SetBold(bool on);
    bool Italic() const { return italic_; }
    void SetItalic(bool on);
    bool Underline() const { return underline_; }
    void SetUnderline(bool on);
    // The family (the generic sans-serif one when it cannot be opened), the
    // styles the family offers, the size in points; then the layout.
    void UpdateFont(const QString& family, float points);
    const QFont& Font() const { return font_; }
    // The outline as laid out by the last Update.
    const QPainterPath& Path() const { return path_; }

    QColor ForeColor{250, 250, 250};
    int Opacity() const { return opacity_; }
    void SetOpacity(int v);

    bool StrokeEnabled = true;
    int StrokeWidth() const { return strokeWidth_; }
    void SetStrokeWidth(int v);
    QColor StrokeColor{64, 64, 64};
    int StrokeOpacity() const { return strokeOpacity_; }
    void SetStrokeOpacity(int v);

    bool GlowEnabled = false;
    int GlowWidth() const { return glowWidth_; }
    void SetGlowWidth(int v);
    QColor GlowColor{135, 206, 235};
    int GlowOpacity() const { return glowOpacity_; }
    void SetGlowOpacity(int v);

    bool DropEnabled = false;
    int DropDistance() const { return dropDistance_; }
    void SetDropDistance(int v);
    QColor DropColor{169, 169, 169};
    int DropOpacity() const { return dropOpacity_; }
    void SetDropOpacity(int v);
    int DropDirection() const { return dropDirection_; }
    void SetDropDirection(int degrees);

    // Resolution's working state.
    QString TemporaryText;
    bool PendingResolve = false;

    // The alpha of each of the glow's outlines, which pile up toward the text.
    static int GlowAlpha(int opacity, int width);

private:
    QString text_ = QStringLiteral("Text");
    QString displayText_ = text_;
    QString family_;
    float size_ = 16.0f;
    bool bold_ = false, italic_ = false, underline_ = false;
    QFont font_;
    QPainterPath path_;
    int opacity_ = 100;
    int strokeWidth_ = 3, strokeOpacity_ = 100;
    int glowWidth_ = 12, glowOpacity_ = 100;
    int dropDistance_ = 5, dropOpacity_ = 50, dropDirection_ = 135;
};

}  // namespace Keldra2::Stamper
