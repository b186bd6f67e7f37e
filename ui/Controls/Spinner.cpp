/*
 * Keeps a clamped number in step with a text box and changes it by arrow presses, timed repeats
 * and vertical drags. All of these go through SetValue, which clamps, rewrites the text and raises
 * ValueChanged only on a real change. A press steps once and starts the timer; the first vertical
 * move stops the timer and turns the press into a drag measured from pressY_ and pressValue_.
 * Release clears the held and dragging state.
 */
#include "ui/Controls/Spinner.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "ui/Dpi.h"
#include "ui/Root.h"

namespace Keldra2 {
namespace {

// Swapping the two pens between the top-left and bottom-right edges is all that makes a frame look
// raised or sunken.
void Frame(QPainter& p, const QRect& r, bool sunken) {
    p.setPen(sunken ? Root::FrameHighPen : Root::FrameLowPen);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(sunken ? Root::FrameLowPen : Root::FrameHighPen);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

Spinner::Spinner(QWidget* parent) : QWidget(parent), text_(new SpinnerTextBox(this)) {
    resize(Dpi::Scale(QSize(40, 16)));
    repeat_.setInterval(kRepeatInterval);
    connect(&repeat_, &QTimer::timeout, this, &Spinner::OnRepeatTick);
    // A typed value goes through the same clamp as any other.
    connect(text_, &SpinnerTextBox::ValueChanged, this, [this] { SetValue(text_->Value()); });
    text_->SetValue(value_);
}

void Spinner::SetValue(double v) {
    v = std::clamp(v, min_, std::max(min_, max_));
    const bool changed = v != value_;
    value_ = v;
    {
        // The text box raises its own ValueChanged, which is connected back to SetValue; blocking
        // it prevents that loop. The text is rewritten even if value_ stays the same: at a maximum
        // of 100, a typed 150 must be shown as 100 again.
        const QSignalBlocker block(text_);
        text_->SetValue(v);
    }
    if (changed) Q_EMIT ValueChanged();
}

void Spinner::SetMinimum(double v) {
    min_ = v;
    // Clamps the current value to the new limit, and so may raise ValueChanged.
    SetValue(value_);
}

void Spinner::SetMaximum(double v) {
    max_ = v;
    SetValue(value_);
}

QRect Spinner::UpArrow() const {
    const int aw = Dpi::Scale(12);
    // One pixel taller than half, so it shares a row with the lower arrow: at height 16 it covers
    // rows 0 to 8 and the lower one starts at 8. mousePressEvent tests this arrow first, so the
    // shared row steps up.
    return QRect(width() - aw - 2, 0, aw, height() / 2 + 1);
}

QRect Spinner::DownArrow() const {
    const int aw = Dpi::Scale(12);
    return QRect(width() - aw - 2, height() / 2, aw, height() - height() / 2);
}

void Spinner::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    text_->setGeometry(1, 1, std::max(width() - Dpi::Scale(12) - 4, 0), std::max(height() - 2, 0));
}

void Spinner::Step(int direction) { SetValue(value_ + direction * Increment); }

void Spinner::OnRepeatTick() {
    if (held_ == 0) {
        repeat_.stop();
        return;
    }
    // The press has already stepped once, so the first ticks only count and a short click does not
    // step twice.
    if (++ticks_ >= kRepeatFirstTick) Step(held_);
}

void Spinner::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    const int dir = UpArrow().contains(p) ? 1 : DownArrow().contains(p) ? -1 : 0;
    if (dir == 0) return QWidget::mousePressEvent(e);
    if (e->button() == Qt::RightButton) {
        ResetValue();
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    // Takes over typed text that was not yet validated, so the step starts from the number the
    // user sees.
    text_->ValidateText();
    held_ = dir;
    ticks_ = 0;
    Step(dir);
    pressY_ = static_cast<int>(e->globalPosition().y());
    // Taken after the step, so a drag carries on from the stepped value.
    pressValue_ = value_;
    repeat_.start();
    update();
}

void Spinner::mouseMoveEvent(QMouseEvent* e) {
    if (held_ == 0) return;
    const int y = static_cast<int>(e->globalPosition().y());
    // Purely horizontal movement does not start a drag, and the repeat keeps running.
    if (!dragging_ && y == pressY_) return;
    dragging_ = true;
    repeat_.stop();
    // Counted from the press and not from the last move. Upward movement lowers y, so 10 pixels up
    // at an increment of 0.5 adds 5.
    SetValue(pressValue_ + (pressY_ - y) * Increment);
    // At the screen's bottom edge the cursor jumps to the top (and back) without a jump in the value.
    if (QScreen* s = screen()) {
        const QRect g = s->geometry();
        const QPoint c = e->globalPosition().toPoint();
        if (c.y() >= g.bottom()) {
            // Value and row are replaced together, so the next move counts from the cursor's new
            // place. The target is one pixel inside the opposite edge: on rows 0 to 1079, reaching
            // 1079 moves to 1, which does not trigger the jump back.
            pressValue_ = value_;
            pressY_ = g.top() + 1;
            QCursor::setPos(c.x(), pressY_);
        } else if (c.y() <= g.top()) {
            pressValue_ = value_;
            pressY_ = g.bottom() - 1;
            QCursor::setPos(c.x(), pressY_);
        }
    }
    update();
}

void Spinner::mouseReleaseEvent(QMouseEvent* e) {
    QWidget::mouseReleaseEvent(e);
    held_ = 0;
    dragging_ = false;
    repeat_.stop();
    update();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Root::BackColor);
    Frame(p, text_->geometry().adjusted(-1, -1, 0, 0), true);
    // During a drag both arrows are drawn sunken, whichever was pressed.
    const bool bothPressed = dragging_;
    const QRect up = UpArrow(), down = DownArrow();
    Frame(p, up.adjusted(0, 0, -1, -1), bothPressed || held_ == 1);
    Frame(p, down.adjusted(0, 0, -1, -1), bothPressed || held_ == -1);
    p.setPen(Qt::NoPen);
    p.setBrush(Root::ForeColor);
    const QPointF uc = QRectF(up).center(), dc = QRectF(down).center();
    const QPointF upTri[3] = {uc + QPointF(-3, 1.5), uc + QPointF(3, 1.5), uc + QPointF(0, -1.5)};
    const QPointF downTri[3] = {dc + QPointF(-3, -1.5), dc + QPointF(3, -1.5), dc + QPointF(0, 1.5)};
    p.drawPolygon(upTri, 3);
    p.drawPolygon(downTri, 3);
}

}  // namespace Keldra2
