/*
 * Keeps a panel's height, the visibility of its content and its header painting in step with the
 * collapsed state. A left press and release on the header end in SetCollapsed, which switches the
 * content, resizes and then tells listeners. A reset runs in InvokeReset between two calls of a
 * static hook. Progress is an atomic, set from any thread and painted as a strip in the header.
 */
#include "ui/Controls/CollapsablePanel.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include "ui/Dpi.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Toolbar/IconProvider.h"

namespace Keldra2 {

// Static and empty until installed, so the code below tests a hook before using it; calling an
// empty std::function throws.
std::function<void(bool)> CollapsablePanel::SetIgnoreImageProcessRequests;
std::function<void()> CollapsablePanel::OnColorCorrectionChanged;
std::function<void()> CollapsablePanel::UpdateToolbarIcons;

int CollapsablePanel::HeaderHeight() { return Dpi::Scale(22); }

CollapsablePanel::CollapsablePanel(QWidget* parent)
    : QWidget(parent), check_(new QCheckBox(this)), reset_(new MaxButton(this)) {
    // Without tracking, move events would come only while a button is held and the header would
    // not light up on hovering.
    setMouseTracking(true);
    const int header = HeaderHeight();
    check_->setGeometry(Dpi::Scale(16), 1, Dpi::Scale(16), header - 4);
    reset_->FrameOnMouseOverOnly = true;
    reset_->setToolTip(QStringLiteral("Reset"));
    if (IconProvider* icons = Root::GetIconProvider()) {
        reset_->setIcon(QIcon(QPixmap::fromImage(icons->GetIcon(95))));
        reset_->setIconSize(QSize(icons->IconSize(), icons->IconSize()));
    }
    // This x holds only until resizeEvent anchors the button to the right edge; the size set here
    // stays.
    reset_->setGeometry(148 - Dpi::Scale(20), 1, Dpi::Scale(20), header - 3);
    connect(reset_, &QPushButton::clicked, this, &CollapsablePanel::InvokeReset);
    connect(check_, &QCheckBox::toggled, this, [this] { OnChkEnabledChanged(); });
    resize(width(), VisibleHeight());
}

void CollapsablePanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Anchored to the top-right.
    reset_->move(width() - reset_->width() - 2, 1);
}

void CollapsablePanel::SetContentHeight(int h) {
    // A collapsed panel stores the height but stays header-high until it is expanded.
    contentHeight_ = h;
    resize(width(), VisibleHeight());
}

void CollapsablePanel::SetCollapsed(bool on) {
    if (on == collapsed_) return;
    collapsed_ = on;
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // The header's own two controls keep the visibility that SetShowCheckbox and SetShowReset
        // gave them.
        if (!w || w == check_ || w == reset_) continue;
        w->setVisible(!on);
    }
    // Resized before the hook and the signal, so both see the new height: with a header of 22 and
    // content of 100, collapsing goes from 122 to 22.
    resize(width(), VisibleHeight());
    update();
    OnCollapsedChanged();
    Q_EMIT CollapsedChanged();
}

void CollapsablePanel::SetShowCheckbox(bool on) {
    showCheckbox_ = on;
    check_->setVisible(on);
    update();
}

void CollapsablePanel::SetShowReset(bool on) {
    showReset_ = on;
    reset_->setVisible(on);
}

void CollapsablePanel::SetProgress(float p) {
    // Zero draws no strip, so reaching the end clears it.
    if (p >= 1.0f) p = 0.0f;
    // exchange returns the old value, so a repeated value asks for no repaint.
    if (progress_.exchange(p) == p) return;
    const QRect strip(0, HeaderHeight() - 3, width(), 3);
    // A widget may be updated only in its own thread; from another one the repaint is queued
    // there.
    if (QThread::currentThread() == thread())
        update(strip);
    else
        QMetaObject::invokeMethod(
            this, [this, strip] { update(strip); }, Qt::QueuedConnection);
}

void CollapsablePanel::InvokeReset() {
    // Read before the reset, which may itself end the effect and so hide that the image needs
    // re-processing.
    const bool hadEffect = HasEffectOnImage();
    if (SetIgnoreImageProcessRequests) SetIgnoreImageProcessRequests(true);
    try {
        OnBtnResetClicked();
    } catch (...) {
        // Lifted on an exception too, or image requests would stay ignored.
        if (SetIgnoreImageProcessRequests) SetIgnoreImageProcessRequests(false);
        throw;
    }
    if (SetIgnoreImageProcessRequests) SetIgnoreImageProcessRequests(false);
    if (isEnabled() && hadEffect && OnColorCorrectionChanged) OnColorCorrectionChanged();
}

void CollapsablePanel::OnChkEnabledChanged() {
    update();
    if (UpdateToolbarIcons) UpdateToolbarIcons();
}

void CollapsablePanel::mousePressEvent(QMouseEvent* e) {
    headerPressed_ = e->button() == Qt::LeftButton && e->position().y() < HeaderHeight();
}

void CollapsablePanel::mouseReleaseEvent(QMouseEvent* e) {
    if (headerPressed_ && e->position().y() < HeaderHeight()) SetCollapsed(!collapsed_);
    headerPressed_ = false;
}

void CollapsablePanel::mouseMoveEvent(QMouseEvent* e) {
    const bool over = e->position().y() < HeaderHeight();
    if (over != headerHover_) {
        headerHover_ = over;
        update(0, 0, width(), HeaderHeight());
    }
}

void CollapsablePanel::leaveEvent(QEvent*) {
    headerHover_ = false;
    update(0, 0, width(), HeaderHeight());
}

void CollapsablePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int header = HeaderHeight();
    const float f = Dpi::DpiScalingFactor();
    p.fillRect(rect(), Root::BackColor);
    p.setPen(Root::ForeColor);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (headerHover_) {
        DrawHostFrame(p, QRect(1, 1, width() - 2, header - 2), false);
    } else if (!collapsed_) {
        p.setPen(Root::FrameHighPen);
        p.drawLine(1, header - 1, width() - 2, header - 1);
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath arrow;
    auto pt = [f](qreal x, qreal y) { return QPointF(x * f, y * f); };
    if (collapsed_) {
        arrow.moveTo(pt(5, 5));
        arrow.lineTo(pt(5, 13));
        arrow.lineTo(pt(11, 9));
    } else {
        arrow.moveTo(pt(5, 7));
        arrow.lineTo(pt(13, 7));
        arrow.lineTo(pt(9, 13));
    }
    arrow.closeSubpath();
    p.setPen(Root::ForeColor);
    p.setBrush(Qt::NoBrush);
    p.drawPath(arrow);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Leaves room for the arrow and, if shown, the check box: at a factor of 1.5 the icon starts
    // at 48 with the box and at 22 without.
    int x = static_cast<int>((showCheckbox_ ? 32 : 15) * f);
    if (!Icon.isNull()) {
        p.setOpacity(isEnabled() ? 1.0 : 0.5);
        p.drawImage(QPoint(x, 1), Icon);
        p.setOpacity(1.0);
        x += Icon.width() + 2;
    }
    p.setPen(isEnabled() ? Root::ForeColor : Root::DisabledTextColor);
    p.drawText(QPoint(x, 3 + fontMetrics().ascent()), Title);
    const float progress = progress_.load();
    if (progress > 0) {
        const QColor guides = Root::Settings() ? Root::Settings()->guidesColor : QColor(124, 252, 0);
        p.fillRect(QRectF(0, header - 3, progress * static_cast<float>(width()), 2), guides);
    }
}

}  // namespace Keldra2
