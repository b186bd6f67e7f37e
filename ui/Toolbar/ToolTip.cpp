/*
 * Keeps one text and sizes, shows and paints a small popup for it. SetTip and ClearTip change the
 * text, and the Show methods refuse to display an empty one.
 */
#include "ui/Toolbar/ToolTip.h"

#include <QApplication>
#include <QPainter>

namespace Keldra2 {

ToolTip::ToolTip() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    // The popup hides itself when the application is deactivated.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive) hide();
    });
}

void ToolTip::SetTip(const QString& text) {
    // Returning early spares a visible popup the resize and repaint; a hidden one is shown again
    // even with the same text.
    if (isVisible() && text == text_) return;
    text_ = text;
    if (text.isEmpty()) {
        hide();
        return;
    }
    // The extra 5 pixels leave room for the frame and the text's offset of 1.
    resize(fontMetrics().size(0, text) + QSize(5, 5));
    update();
    Show();
}

void ToolTip::ClearTip() {
    text_.clear();
    hide();
}

void ToolTip::Show() {
    if (!text_.isEmpty()) show();
}

void ToolTip::Show(const QPoint& at) {
    // An empty tip is still moved, but stays hidden.
    move(at);
    Show();
}

bool ToolTip::event(QEvent* e) { return QWidget::event(e); }

void ToolTip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette pal = QApplication::palette();
    p.fillRect(rect(), pal.color(QPalette::ToolTipBase));
    p.setPen(pal.color(QPalette::ToolTipText));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.drawText(QRect(1, 1, width() - 1, height() - 1), Qt::AlignLeft | Qt::AlignTop, text_);
}

}  // namespace Keldra2
