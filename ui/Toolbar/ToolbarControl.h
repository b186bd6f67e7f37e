// One item of a toolbar drawn into a host toolbar window: its size and place,
// its state, its tips and its own back buffer. A change of what it shows
// repaints its bounds.
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QStringList>

class QPainter;

namespace Keldra2 {

class ToolbarBase;

enum class ToolbarAlignment { Left = 0, Right = 1 };

class ToolbarControl : public QObject {
    Q_OBJECT
public:
    explicit ToolbarControl(ToolbarBase* parent, QSize size);

    ToolbarBase* parent;
    QSize Size;
    const QRect& Bounds() const { return bounds_; }
    void SetBounds(const QRect& r);
    const QRect& ContentRect() const { return content_; }
    const QRect& PressedContentRect() const { return pressedContent_; }
    ToolbarAlignment Alignment = ToolbarAlignment::Left;

    virtual int SelectedIndex() const { return selectedIndex_; }
    virtual void SetSelectedIndex(int i);
    bool IsFlyoff() const { return isFlyoff_; }
    // Off also selects index 0.
    void SetIsFlyoff(bool on);
    bool ImmediateFlyoff = false;
    bool IsChecked() const { return checked_; }
    void SetIsChecked(bool on);
    bool checkButton = false;
    virtual bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    bool Visible() const { return visible_; }
    void SetVisible(bool on);
    bool MouseOver() const { return mouseOver_; }
    // Changes only while enabled.
    void SetMouseOver(bool on);
    QStringList toolTips;
    // The tip of the selected index, the first for an index out of range, empty without tips.
    QString ActiveTooltip() const;

    // Pressed: held with the mouse over it.
    bool Pressed() const;
    void InvokeClick(bool ctrl);
    void InvokeRightClick();
    void InvokeFlyoff(int index);
    // Paints into the back buffer (of the item's size).
    virtual void OnPaint(QImage& buffer) = 0;
    QImage& BackBuffer() { return backBuffer_; }
    void Repaint();

Q_SIGNALS:
    void Click(int index);
    void CtrlClick(int index);
    void RightClick(int index);
    void Flyoff(int index);

protected:
    // The button look shared by the kinds: background, then the hover or pressed frame.
    void PaintFace(QPainter& p, const QSize& size) const;
    int selectedIndex_ = 0;

private:
    QRect bounds_, content_, pressedContent_;
    bool isFlyoff_ = false, checked_ = false, enabled_ = true, visible_ = true, mouseOver_ = false;
    QImage backBuffer_;
};

}  // namespace Keldra2
