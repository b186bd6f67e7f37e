/*
 * Holds a list of titles with at most one selected and paints the shown one in a font fitted to
 * the item's width. The list is never empty: no titles are stored as one empty title.
 */
#include "ui/Toolbar/ToolbarDropdown.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "ui/Root.h"

namespace Keldra2 {

ToolbarDropdown::ToolbarDropdown(ToolbarBase* p, QSize size) : ToolbarControl(p, size) {
    selectedIndex_ = -1;
}

void ToolbarDropdown::SetTitles(const QStringList& titles) {
    if (titles.isEmpty()) {
        titles_ = QStringList{QString()};
        ToolbarControl::SetSelectedIndex(-1);
    } else {
        titles_ = titles;
        // An index of -1 passes this test unchanged, so new titles alone select nothing.
        if (SelectedIndex() >= titles_.size()) ToolbarControl::SetSelectedIndex(0);
    }
    Repaint();
}

void ToolbarDropdown::SetSelectedIndex(int i) {
    ToolbarControl::SetSelectedIndex(i < 0 || i >= titles_.size() ? -1 : i);
}

QString ToolbarDropdown::StripPrefix(const QString& title) {
    for (const char* prefix : {"RE:", "G:", "RTT:"})
        if (title.startsWith(QLatin1String(prefix))) return title.mid(static_cast<int>(strlen(prefix)));
    return title;
}

QString ToolbarDropdown::ShownTitle() const {
    const int i = SelectedIndex();
    return StripPrefix(i >= 0 && i < titles_.size() ? titles_[i] : titles_.value(0));
}

void ToolbarDropdown::OnPaint(QImage& buffer) {
    QPainter p(&buffer);
    PaintFace(p, buffer.size());
    const QString text = ShownTitle();
    if (text != fontText_) {
        // The text fills the item's width, within a readable range of sizes.
        fontText_ = text;
        font_ = QApplication::font();
        // Qt reports -1 points for a font sized in pixels; 9 stands in for it.
        const qreal base = font_.pointSizeF() > 0 ? font_.pointSizeF() : 9.0;
        const qreal measured = QFontMetricsF(font_).horizontalAdvance(text);
        // Scales by width: at base 9, a text measuring 120 in an item 60 wide gives 4.5, raised to
        // 6.5; one measuring 30 gives 18, cut to 10.8.
        const qreal size = measured > 0 ? base * Size.width() / measured : base * 1.2;
        font_.setPointSizeF(std::clamp(size, 6.5, base * 1.2));
    }
    p.setFont(font_);
    p.setPen(Root::ForeColor);
    QRect r(QPoint(), buffer.size());
    if (Pressed()) r.translate(1, 1);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

}  // namespace Keldra2
