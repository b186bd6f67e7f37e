// The menu of variants that a held fly-off item opens, drawn inside the
// viewer's canvas just below the toolbar band: icons (image mode) or texts
// (string mode, the element list). One for the whole program.
#pragma once

#include <QImage>
#include <QRect>
#include <QStringList>
#include <vector>

class QPainter;

namespace Keldra2 {

class FlyoffMenu {
public:
    void SetImages(std::vector<QImage> images);
    void SetStrings(QStringList strings);
    int SelectedIndex() const { return selectedIndex; }
    void SetSelectedIndex(int i) { selectedIndex = i; }
    // Canvas coordinates.
    const QRect& Bounds() const { return bounds; }
    bool Visible() const { return visible; }
    int Count() const;
    int EntryHeight() const { return buttonHeight; }
    // Opens at a canvas point.
    void Show(int x, int y);
    void Hide();
    // Draws into the viewer's back buffer (canvas coordinates).
    void Paint(QPainter& g) const;
    // A mouse move in canvas coordinates, from the viewer or the held toolbar.
    void OnMouseMove(int x, int y);

private:
    // Invalidates the viewer over the menu.
    void Repaint() const;
    void ShowEntryTip(int index) const;

    std::vector<QImage> images;
    QStringList strings;
    bool imageMode = true;
    int contentHeight = 0;
    int buttonWidth = 0, buttonHeight = 0;
    QRect bounds;
    int selectedIndex = -1;
    bool visible = false;
};

}  // namespace Keldra2
