/*
 * Paints a short text centred on the toolbar's background and asks for a repaint only when the
 * text differs.
 */
#include "ui/Toolbar/ToolbarLabel.h"

#include <QApplication>
#include <QPainter>

#include "ui/Root.h"

namespace Keldra2 {

ToolbarLabel::ToolbarLabel(ToolbarBase* p, QSize size) : ToolbarControl(p, size) {}

void ToolbarLabel::SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    Repaint();
}

void ToolbarLabel::OnPaint(QImage& buffer) {
    QPainter p(&buffer);
    // Filled first, as the buffer may still hold the text painted before.
    p.fillRect(buffer.rect(), Root::BackBrush);
    QFont f = QApplication::font();
    // One digit stands larger than several.
    f.setPointSize(text_.size() == 1 ? 11 : 8);
    p.setFont(f);
    p.setPen(Root::ForeColor);
    p.drawText(buffer.rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace Keldra2
