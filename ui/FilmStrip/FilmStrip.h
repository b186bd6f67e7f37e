// The film strip: a horizontal strip of the history's thumbnails. A left click
// makes an entry image A, a right click image B of a split; frames mark A and
// B; a view filter limits the strip to the renders of one view. Thumbnails are
// made when their items come into view, so a long history opens quickly.
#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include "ui/FilmStrip/ImageThumbnailInfo.h"

namespace Keldra2 {

class History;
class ToolTip;

class FilmStrip : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString ViewFilter READ ViewFilter WRITE SetViewFilter)

public:
    explicit FilmStrip(History* history, QWidget* parent = nullptr);
    ~FilmStrip() override;

    // Rebuilds the items when the strip is visible.
    void UpdateImages();
    // Rebuilds the items now.
    void UpdateWidths();
    // Scrolls image A's thumbnail into view and repaints.
    void IndexChanged();

    QString ViewFilter() const { return viewFilter; }
    // An empty filter shows every entry; else only the renders of that view (any case).
    void SetViewFilter(const QString& filter);

    // ---- what the tests and the host form read ----
    const std::vector<ImageThumbnailInfo>& Images() const { return images; }
    int ContentWidth() const { return contentWidth; }
    int ScrollOffset() const { return scrollOffset; }
    const QRect& ScrollRect() const { return scrollRect; }
    // How far the content is shifted left: the thumb's offset scaled so that its
    // whole travel spans the whole scrollable content.
    int ContentOffset() const;
    int ThumbLength() const;  // 0 while everything fits
    double ContentPerThumbPixel() const;
    // The item under a point of the control, -1 for none.
    int ItemAt(const QPoint& p) const;
    // Where an item shows on the screen, #(x, y, width, height); empty for
    // an index out of range or while the strip is not shown.
    Q_INVOKABLE QList<int> ItemScreenBounds(int index) const;
    int MouseOverItem() const { return mouseOverRect; }
    ToolTip* Tip() const { return toolTip; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void UpdateScrollRects();
    void Select(const ImageThumbnailInfo& item, Qt::MouseButton button);
    // Shows the host's frame window and switches the frame buffer on when needed.
    static void EnsureFrameBufferShowing();
    void PaintItem(QPainter& p, ImageThumbnailInfo& item, int indexA, int indexB, bool split);
    void PaintLetter(QPainter& p, const QString& letter, const QPointF& at, const QColor& colour);

    QPointer<History> history;
    std::vector<ImageThumbnailInfo> images;
    int contentWidth = 0;
    int scrollOffset = 0;
    QRect scrollRect;
    QPainterPath scrollPath;
    bool scrolling = false;
    bool panning = false;
    QPoint dragPoint;
    int dragOffset = 0;
    int mouseOverRect = -1;
    ToolTip* toolTip = nullptr;
    QString viewFilter;
};

}  // namespace Keldra2
