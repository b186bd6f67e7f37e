/*
 * Draws a value as a filled span and turns mouse positions into values. Mouse input passes through
 * SetFromUser or ResetValue, both of which end in SetValue, where the value is clamped and a
 * repaint requested. SetValue itself raises no signal; ValueChanged comes only from the mouse
 * handlers.
 */
#include "ui/Controls/Slider.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"

namespace Keldra2 {
namespace {

QColor Times(const QColor& c, double f) {
    auto m = [f](int v) { return std::clamp(static_cast<int>(v * f), 0, 255); };
    return QColor(m(c.red()), m(c.green()), m(c.blue()));
}

}  // namespace

Slider::Slider(QWidget* parent) : QWidget(parent) { resize(100, 16); }

void Slider::SetValue(float v) {
    // std::clamp needs an upper bound not below the lower one, so a Maximum under Minimum counts
    // as Minimum.
    v = std::clamp(v, Minimum, std::max(Minimum, Maximum));
    if (v == value_) return;
    value_ = v;
    update();
}

int Slider::PositionOf(float value) const {
    const float range = Maximum - Minimum;
    // Written as a negation so that a NaN range also lands here. With a range of 0 to 1 and a
    // width of 100, the value 0.25 gives 25.
    if (!(range > 0)) return 0;
    return static_cast<int>((value - Minimum) / range * static_cast<float>(width()));
}

// x may lie outside the widget during a drag. At a width of 100 and a range of 0 to 1, x = 150
// gives 1.5, which SetValue brings back to 1.
float Slider::ValueAt(int x) const {
    if (width() <= 0) return Minimum;
    return Minimum + static_cast<float>(x) / static_cast<float>(width()) * (Maximum - Minimum);
}

void Slider::SetFromUser(float v) {
    const float before = value_;
    SetValue(v);
    // Compared after clamping, so dragging on beyond an end raises nothing more.
    if (value_ != before) Q_EMIT ValueChanged();
}

void Slider::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        ResetValue();
        // Raised even if the value was already the default, unlike a drag.
        Q_EMIT ValueChanged();
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    setCursor(Qt::SizeHorCursor);
    SetFromUser(ValueAt(static_cast<int>(e->position().x())));
}

void Slider::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) SetFromUser(ValueAt(static_cast<int>(e->position().x())));
}

void Slider::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    unsetCursor();
}

void Slider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Root::BackColor);
    const int x0 = PositionOf(DefaultValue), x1 = PositionOf(value_);
    const QColor high = Times(isEnabled() ? Root::ForeColor : Root::BackColor, 0.7);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, high);
    g.setColorAt(1, Root::BackColor);
    // The smaller position comes first, so the span also fills leftwards: a default at 50 and a
    // value at 25 fill 25 to 50.
    p.fillRect(QRect(std::min(x0, x1), 0, std::abs(x1 - x0), height()), g);
    p.setPen(Qt::NoPen);
    p.setBrush(Times(Root::ForeColor, 0.6));
    const QPointF top[3] = {QPointF(x1 - 3, 0), QPointF(x1 + 3, 0), QPointF(x1, 3)};
    const QPointF bottom[3] = {QPointF(x1 - 3, height()), QPointF(x1 + 3, height()),
                               QPointF(x1, height() - 3)};
    p.drawPolygon(top, 3);
    p.drawPolygon(bottom, 3);
    if (value_ == DefaultValue || !isEnabled()) {
        p.setPen(isEnabled() ? Root::ForeColor : Root::DisabledTextColor);
        p.drawText(rect(), Qt::AlignCenter, Text);
        return;
    }
    const QColor guides = Root::Settings() ? Root::Settings()->guidesColor : QColor(124, 252, 0);
    // The brightest channel picks a shadow that contrasts with the text: for (124, 252, 0) it is
    // 252, so the shadow is black, drawn one pixel down and right beneath the coloured text.
    const int largest = std::max({guides.red(), guides.green(), guides.blue()});
    p.setPen(largest < 128 ? Qt::white : Qt::black);
    p.drawText(rect().translated(1, 1), Qt::AlignCenter, Text);
    p.setPen(guides);
    p.drawText(rect(), Qt::AlignCenter, Text);
}

}  // namespace Keldra2
