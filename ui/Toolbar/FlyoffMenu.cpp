/*
 * Lays out, draws and hit-tests a vertical list of equal entries. SetImages or SetStrings fixes
 * the mode and the entry size, and Show turns that into bounds, so the content must be set before
 * the menu is opened. Paint and OnMouseMove then work from those bounds, and changes reach the
 * screen by invalidating the viewer.
 */
#include "ui/Toolbar/FlyoffMenu.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "ui/Quon.h"
#include "ui/Root.h"
#include "ui/Toolbar/ToolTip.h"
#include "ui/Toolbar/Toolbar.h"

namespace Keldra2 {

void FlyoffMenu::SetImages(std::vector<QImage> list) {
    images = std::move(list);
    strings.clear();
    imageMode = true;
    contentHeight = images.empty() ? 0 : images.front().height();
    // The first image sets the size for every entry: 20 pixels high gives square entries of 24,
    // with a margin of 2 on each side.
    buttonWidth = buttonHeight = contentHeight + 4;
}

void FlyoffMenu::SetStrings(QStringList list) {
    strings = std::move(list);
    images.clear();
    imageMode = false;
    const QFontMetrics fm(QApplication::font());
    contentHeight = fm.height();
    buttonHeight = contentHeight + 4;
    // The widest text decides, with 10 pixels added: a text of 60 gives 70, and short texts stay
    // at the minimum of 20.
    buttonWidth = 20;
    for (const QString& s : strings) buttonWidth = std::max(buttonWidth, 10 + fm.horizontalAdvance(s));
}

int FlyoffMenu::Count() const {
    return imageMode ? static_cast<int>(images.size()) : static_cast<int>(strings.size());
}

void FlyoffMenu::Show(int x, int y) {
    bounds = QRect(x, y, buttonWidth, buttonHeight * Count());
    visible = true;
    Repaint();
}

void FlyoffMenu::Hide() {
    visible = false;
    // The bounds outlive hiding, so the viewer can still be told which area to redraw.
    Repaint();
}

void FlyoffMenu::Repaint() const {
    Quon* viewer = Root::GetQuon();
    if (!viewer || bounds.isEmpty()) return;
    // Moves the canvas rectangle down past the toolbar band and widens it by one pixel on each
    // side.
    viewer->Invalidate(bounds.translated(0, Root::ToolbarHeight()).adjusted(-1, -1, 1, 1));
}

void FlyoffMenu::Paint(QPainter& g) const {
    if (!visible || Count() == 0) return;
    g.save();
    g.fillRect(bounds, Qt::gray);
    g.setFont(QApplication::font());
    for (int i = 0; i < Count(); ++i) {
        const QRect entry(bounds.x(), bounds.y() + i * buttonHeight, buttonWidth, buttonHeight);
        g.fillRect(entry, i == selectedIndex ? Root::CheckedBrush : Root::BackBrush);
        g.setPen(Root::FrameHighPen);
        // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, hence
        // the -1.
        g.drawRect(entry.adjusted(0, 0, -1, -1));
        if (imageMode) {
            g.drawImage(QRect(entry.x() + 2, entry.y() + 2, contentHeight, contentHeight),
                        images[static_cast<size_t>(i)]);
        } else {
            const QRect text = entry.adjusted(2, 0, -2, 0);
            g.setPen(Root::ForeColor);
            g.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       g.fontMetrics().elidedText(strings[i], Qt::ElideRight, text.width()));
        }
    }
    g.restore();
}

void FlyoffMenu::OnMouseMove(int x, int y) {
    if (!visible) return;
    if (!bounds.contains(x, y)) {
        if (selectedIndex != -1) {
            selectedIndex = -1;
            Repaint();
        }
        return;
    }
    // With the menu at y 30 and entries 24 high, a mouse at y 80 gives 50 / 24 = entry 2.
    const int entry = buttonHeight > 0 ? (y - bounds.y()) / buttonHeight : -1;
    if (entry != selectedIndex) {
        selectedIndex = entry;
        Repaint();
    }
    ShowEntryTip(entry);
}

void FlyoffMenu::ShowEntryTip(int index) const {
    Toolbar* toolbar = Root::GetToolbar();
    if (!toolbar) return;
    ToolTip* tip = toolbar->toolTip();
    if (!imageMode) {
        tip->hide();
        return;
    }
    ToolbarControl* held = toolbar->heldControl;
    if (!held) return;
    // The render tip is built afresh because it contains the output size. An index without a tip
    // gives an empty text, which hides the popup.
    const QString text =
        held == toolbar->btnRender ? toolbar->RenderButtonTooltip(index) : held->toolTips.value(index);
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    tip->SetTip(text);
    tip->Show(QPoint(cursor.x + contentHeight - 2, cursor.y + contentHeight));
}

}  // namespace Keldra2
