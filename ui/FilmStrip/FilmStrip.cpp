/*
 * Lays out the history's images side by side as a scrollable strip and lets the mouse pick images
 * A and B. UpdateWidths rebuilds the item list in content coordinates, UpdateScrollRects places
 * the scroll thumb, and IndexChanged scrolls A into view. scrollOffset is held in thumb pixels;
 * painting and hit testing both convert it with ContentOffset, which keeps them in agreement.
 * Changes to the history are ignored while the strip is hidden, and showEvent catches up on them.
 */
#include "ui/FilmStrip/FilmStrip.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "engine/exports.h"
#include "ui/Quon.h"
#include "ui/Resources.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/Toolbar/ToolTip.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/history/History.h"
#include "ui/history/ImageEntry.h"

namespace Keldra2 {
namespace {

constexpr int kThumbHeight = 8;
constexpr int kMinThumbLength = 16;

// The thumbnail's width as the entry makes it (single precision, truncated);
// 0 for an entry that has none.
int ThumbnailWidth(const ImageEntry& e) {
    if (e.Width() <= 0 || e.Height() <= 0) return 0;
    const float w = static_cast<float>(e.Width()) *
                    (static_cast<float>(ImageEntry::ThumbnailHeight) / static_cast<float>(e.Height()));
    // Checked before the cast, because converting a float outside int's range is undefined; a NaN
    // fails the test too.
    return w >= 1.0f && w < 2147483647.0f ? static_cast<int>(w) : 0;
}

}  // namespace

FilmStrip::FilmStrip(History* h, QWidget* parent) : QWidget(parent), history(h), toolTip(new ToolTip) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    // Without tracking, moves with no button held would not arrive and the tool tips would not
    // appear.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if (h) {
        connect(h, &History::ImageAdded, this, &FilmStrip::UpdateImages);
        connect(h, &History::ImageRemoved, this, &FilmStrip::UpdateImages);
        connect(h, &History::IndexAChanged, this, &FilmStrip::IndexChanged);
        connect(h, &History::IndexBChanged, this, &FilmStrip::IndexChanged);
    }
}

// The tool tip is created without a parent, so Qt does not delete it along with the strip.
FilmStrip::~FilmStrip() { delete toolTip; }

void FilmStrip::SetViewFilter(const QString& filter) {
    viewFilter = filter;
    UpdateImages();
}

void FilmStrip::UpdateImages() {
    if (isVisible()) UpdateWidths();
}

void FilmStrip::UpdateWidths() {
    images.clear();
    contentWidth = 0;
    // This is a position in images, so it means nothing once the list is rebuilt.
    mouseOverRect = -1;
    if (history) {
        const int h = height();
        const auto& entries = history->Images();
        for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
            ImageEntry* e = entries[static_cast<size_t>(i)];
            // An empty filter lets every view through.
            if (!viewFilter.isEmpty() && viewFilter.compare(e->View(), Qt::CaseInsensitive) != 0) continue;
            const int tw = ThumbnailWidth(*e);
            if (tw <= 0) continue;
            // The thumbnail is made when the item is first drawn; its width is known before.
            const qint64 w64 = static_cast<qint64>(tw) * h / ImageEntry::ThumbnailHeight;
            // The width is computed in 64 bits and capped at 2^24, and the running total at 2^30,
            // so that x plus width of any item still fits an int.
            const int w = static_cast<int>(std::min<qint64>(w64, 1 << 24));
            // Keeps i, the position in the full history, beside the entry. With a filter it
            // differs from the position in images, and it is what IndexA and IndexB are compared
            // with.
            images.push_back(ImageThumbnailInfo{e, i, QRect(contentWidth, 0, w, h)});
            contentWidth = static_cast<int>(std::min<qint64>(static_cast<qint64>(contentWidth) + w, 1 << 30));
        }
    }
    // The order matters: this drops a stale offset if everything now fits, and IndexChanged then
    // scrolls from a valid state.
    UpdateScrollRects();
    IndexChanged();
}

// 0 means there is nothing to scroll. A strip 400 wide over 1600 of content gives a thumb of 100;
// over 16000 the share would be 10, so the least length of 16 applies.
int FilmStrip::ThumbLength() const {
    const int w = width();
    if (w <= 0 || contentWidth <= w) return 0;
    const double ratio = static_cast<double>(w) / contentWidth;
    return std::max(static_cast<int>(ratio * w), kMinThumbLength);
}

double FilmStrip::ContentPerThumbPixel() const {
    const int w = width(), travel = w - ThumbLength();
    // A strip no longer than the thumb has no travel, and the result of 0 switches scrolling off
    // instead of dividing by zero. With 400 of 1600 visible and a thumb of 100, the last line
    // gives 1200 / 300 = 4.
    if (w <= 0 || contentWidth <= w || travel <= 0) return 0.0;
    // The thumb's whole travel spans the whole scrollable content, also when
    // the thumb is held at its least length (content / width would then stop
    // short of the last items).
    return static_cast<double>(contentWidth - w) / travel;
}

// In that example the thumb's last position, 300, gives 1200, which puts the end of the content
// exactly at the strip's right edge.
int FilmStrip::ContentOffset() const { return static_cast<int>(scrollOffset * ContentPerThumbPixel()); }

void FilmStrip::UpdateScrollRects() {
    const int w = width(), h = height();
    if (w > 0 && contentWidth > w) {
        const int length = ThumbLength();
        int position = scrollOffset;
        // Only the drawn position is pulled back inside the strip: at a width of 400 and a thumb
        // of 100, an offset of 350 is drawn at 300. scrollOffset itself is left alone here.
        if (position + length > w) position -= position + length - w;
        position = std::max(position, 0);
        scrollRect = QRect(position, h - kThumbHeight, length, kThumbHeight);
        scrollPath = QPainterPath();
        scrollPath.addRoundedRect(QRectF(position, h - kThumbHeight - 1, length, kThumbHeight),
                                  kThumbHeight / 2.0, kThumbHeight / 2.0);
    } else {
        scrollRect = QRect();
        scrollPath = QPainterPath();
        // Everything fits, so the offset and any drag in progress are dropped; otherwise the strip
        // would reopen scrolled when content grows again.
        scrollOffset = 0;
        scrolling = panning = false;
    }
    update();
}

void FilmStrip::IndexChanged() {
    if (!isVisible() || !history || history->IndexA() < 0 || images.empty()) {
        update();
        return;
    }
    const int indexA = history->IndexA();
    const auto it = std::find_if(images.begin(), images.end(),
                                 [&](const ImageThumbnailInfo& i) { return i.Index == indexA; });
    const int w = width();
    // Content pixels per thumb pixel; in floating point, as a strip narrower than
    // twice its control would otherwise scroll by whole multiples.
    const double scale = ContentPerThumbPixel();
    // An A hidden by the view filter is not in images, and the scroll position then stays as it
    // is.
    if (it != images.end() && !it->Bounds.isEmpty() && w > 0 && scale > 0.0) {
        const double c = scrollOffset * scale;
        const int right = it->Bounds.x() + it->Bounds.width();
        // Scrolls only as far as needed. At width 400 and scale 4, an item from 1000 to 1100 seen
        // from offset 0 gives (1100 - 400) / 4 = 175, which shows content 700 to 1100. An item cut
        // off on the left is aligned to the left edge instead.
        if (c + w < right)
            scrollOffset = static_cast<int>((right - w) / scale);
        else if (c > it->Bounds.x())
            scrollOffset = static_cast<int>(it->Bounds.x() / scale);
        UpdateScrollRects();
    }
    update();
}

QList<int> FilmStrip::ItemScreenBounds(int index) const {
    // index counts the items shown after filtering, not the history's entries. A hidden strip or
    // an index out of range gives an empty list.
    if (!isVisible() || index < 0 || index >= static_cast<int>(images.size())) return {};
    const QRect& b = images[static_cast<size_t>(index)].Bounds;
    const QPoint p = mapToGlobal(QPoint(b.x() - ContentOffset(), b.y()));
    return {p.x(), p.y(), b.width(), b.height()};
}

int FilmStrip::ItemAt(const QPoint& p) const {
    // Bounds are in content coordinates, so the point is moved by the same offset that painting
    // subtracts.
    const QPoint content(p.x() + ContentOffset(), p.y());
    for (int i = 0; i < static_cast<int>(images.size()); ++i)
        if (images[static_cast<size_t>(i)].Bounds.contains(content)) return i;
    return -1;
}

// ---- painting ----

void FilmStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Root::BackColor);
    if (images.empty()) {
        p.setPen(Root::ForeColor);
        p.drawText(rect(), Qt::AlignCenter, Resources::FilmStripNoImages());
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const int shift = ContentOffset();
    const int indexA = history ? history->IndexA() : -1;
    const int indexB = history ? history->IndexB() : -1;
    Quon* viewer = Root::GetQuon();
    // Falls back on the history's own viewer, as B is marked only while a viewer has its split
    // active.
    if (!viewer && history) viewer = history->Viewer();
    const bool split = viewer && viewer->SplitActive();
    p.save();
    p.translate(-shift, 0);
    // The visible part of the strip in content coordinates, to match the items' bounds under the
    // translated painter.
    const QRect view = rect().translated(shift, 0);
    // Only the items in view: their thumbnails are made here, the first time they show.
    for (ImageThumbnailInfo& item : images)
        if (item.Bounds.intersects(view)) PaintItem(p, item, indexA, indexB, split);
    // The scroll thumb is in widget coordinates, so the translation has to be undone before it is
    // drawn.
    p.restore();
    if (!scrollPath.isEmpty()) {
        QColor c = Root::CurrentSettings().controlsColor;
        // Half transparent unless it is being dragged, so the pictures beneath it stay visible.
        if (!scrolling) c.setAlpha(128);
        p.fillPath(scrollPath, c);
        p.setPen(QPen(Qt::black, 1));
        p.drawPath(scrollPath);
    }
}

void FilmStrip::PaintItem(QPainter& p, ImageThumbnailInfo& item, int indexA, int indexB, bool split) {
    ImageEntry* e = item.Image.data();
    // The entry may have gone since the list was built; its place is then left as background.
    if (!e || e->IsDisposed()) return;
    const QRect& r = item.Bounds;
    const QImage& thumb = e->Thumbnail();
    if (!thumb.isNull()) p.drawImage(r, thumb);

    // The history number, outlined so that it reads over any picture.
    QFont font = this->font();
    font.setPixelSize(13);
    QPainterPath number;
    const double ascent = QFontMetricsF(font).ascent();
    // addText places the baseline, so the ascent is added to position the text by its top. Numbers
    // are shown from 1, while Index counts from 0.
    number.addText(QPointF(r.x() + r.width() / 2.0 - 10, r.height() - 25 + ascent), font,
                   QString::number(item.Index + 1));
    // The 3 pixel stroke is centred on the outline and the white fill then covers its inner half,
    // leaving a thin black rim.
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(number);
    p.fillPath(number, Qt::white);

    const int right = r.x() + r.width();
    p.setPen(QPen(Qt::white, 1));
    // The half pixel centres the line on a pixel column; with antialiasing on, a whole coordinate
    // would blur it over two.
    p.drawLine(QPointF(right - 1 + 0.5, 0), QPointF(right - 1 + 0.5, r.height()));
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(r.x() + 0.5, 0), QPointF(r.x() + 0.5, r.height()));

    // Frames drawn inside the item's rectangle.
    const int penWidth = r.height() / 50 + 2;
    auto frame = [&](const QColor& colour) {
        p.setPen(QPen(colour, penWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so moving in by half its width keeps the frame inside the
        // item: a height of 100 gives a pen of 4 and an inset of 2.
        const double inset = penWidth / 2.0;
        p.drawRect(QRectF(r).adjusted(inset, inset, -inset, -inset));
    };
    // B is drawn before A, so A's frame wins when both are the same image. The letters sit in
    // opposite corners.
    if (item.Index == indexB && split) {
        frame(Qt::red);
        PaintLetter(p, QStringLiteral("B"), QPointF(right - 20, 5), Qt::red);
    }
    if (item.Index == indexA) {
        const QColor deepSkyBlue(0, 191, 255);
        frame(deepSkyBlue);
        PaintLetter(p, QStringLiteral("A"), QPointF(r.x() + 5, 5), deepSkyBlue);
    }
}

// at is the letter's top left corner; the ascent turns it into the baseline that addText expects.
void FilmStrip::PaintLetter(QPainter& p, const QString& letter, const QPointF& at, const QColor& colour) {
    QFont font = this->font();
    font.setPixelSize(13);
    QPainterPath path;
    path.addText(at + QPointF(0, QFontMetricsF(font).ascent()), font, letter);
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.fillPath(path, colour);
}

// ---- size ----

void FilmStrip::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (!images.empty()) {
        // Item widths follow the strip's height, so a new size needs a new layout.
        UpdateWidths();
        if (scrollOffset > 0) {
            // The thumb's length and the strip's width have both changed, so the offset is limited
            // to the new travel.
            scrollOffset = std::max(0, std::min(scrollOffset, width() - scrollRect.width()));
            UpdateScrollRects();
        }
    }
}

void FilmStrip::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Entries may have come and gone while the strip was hidden.
    UpdateWidths();
}

// ---- mouse ----

void FilmStrip::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // Tested before the items, because the thumb lies over them and would otherwise select the
    // picture beneath.
    if (e->button() == Qt::LeftButton && !scrollRect.isEmpty() && scrollRect.contains(pos)) {
        scrolling = true;
        dragPoint = pos;
        dragOffset = scrollOffset;
        // The painted thumb sits one pixel above scrollRect and its outline reaches slightly
        // further, so a larger area is refreshed.
        update(scrollRect.adjusted(-1, -2, 1, 1));
        return;
    }
    if (e->button() == Qt::MiddleButton) {
        // With nothing to scroll there is nothing to pan, but the middle button is still consumed
        // and selects nothing.
        if (!scrollRect.isEmpty()) {
            panning = true;
            dragPoint = pos;
            dragOffset = scrollOffset;
        }
        return;
    }
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
    // Images cannot be picked during a render, though the scrolling handled above still works.
    if (Root::isRendering) return;
    const int i = ItemAt(pos);
    if (i >= 0) Select(images[static_cast<size_t>(i)], e->button());
}

void FilmStrip::Select(const ImageThumbnailInfo& item, Qt::MouseButton button) {
    if (!history || !item.Image) return;
    // The index of the entry now: the history may have changed without telling.
    const int index = history->IndexOf(item.Image.data());
    // An entry that is no longer in the history is ignored; its stored Index could by now name
    // another image.
    if (index < 0) return;
    if (button == Qt::LeftButton) {
        EnsureFrameBufferShowing();
        history->SetA(index);
    } else {
        // Choosing B to compare with needs a second image, so a right click on a lone entry does
        // nothing.
        if (history->Count() <= 1) return;
        EnsureFrameBufferShowing();
        Quon* viewer = history->Viewer();
        // PaintItem marks B only while the split is active, so choosing B also turns it on.
        if (viewer) viewer->SetSplitActive(true);
        history->SetB(index);
        // After B is set: the history tells the toolbar nothing of B.
        if (Toolbar* t = Root::GetToolbar()) t->Update();
    }
    update();
}

void FilmStrip::EnsureFrameBufferShowing() {
    MainWindow* m = Root::GetMainWindow();
    // Opens the viewer when its main window is absent, has no handle or is not visible.
    if (!m || !m->Hwnd() || !IsWindowVisible(m->Hwnd())) ShowQuon();
    if (Toolbar* t = Root::GetToolbar(); t && !t->KeldraActive()) t->SetKeldraActive(true);
}

void FilmStrip::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (scrolling || panning) {
        const int moved = pos.x() - dragPoint.x();
        const int limit = std::max(0, width() - scrollRect.width());
        // Dragging the thumb follows the mouse, while panning moves the content with it and so
        // counts the other way. Both are in thumb pixels: at a scale of 4, panning 10 pixels left
        // scrolls the content by 40.
        scrollOffset = std::clamp(dragOffset + (scrolling ? moved : -moved), 0, limit);
        UpdateScrollRects();
        return;
    }
    const int i = ItemAt(pos);
    // The tip is changed only when the item under the mouse changes, not on every move.
    if (i == mouseOverRect) return;
    mouseOverRect = i;
    if (i < 0) {
        toolTip->ClearTip();
        return;
    }
    ImageThumbnailInfo& item = images[static_cast<size_t>(i)];
    if (!item.Image) {
        toolTip->ClearTip();
        return;
    }
    // An item partly scrolled out on the left gets its tip at the strip's edge, not outside it.
    const int x = std::max(0, item.Bounds.x() - ContentOffset());
    const QPoint at = mapToGlobal(QPoint(x, 0));
    // Placed before it shows: a tip appearing under the cursor would take the
    // mouse from the strip, and the leave would hide it again.
    toolTip->move(at.x(), at.y() - 40);
    toolTip->SetTip(item.Image->FilmStripInfo());
}

void FilmStrip::mouseReleaseEvent(QMouseEvent*) {
    if (scrolling) {
        scrolling = false;
        update(scrollRect.adjusted(-1, -2, 1, 1));
    }
    // Releasing any button ends both kinds of drag.
    panning = false;
}

void FilmStrip::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    // Forgotten so that coming back to the same item counts as a change and shows its tip again.
    mouseOverRect = -1;
    toolTip->ClearTip();
}

// ---- keys and focus ----

void FilmStrip::keyPressEvent(QKeyEvent* e) {
    // Left and Right change image A through the toolbar; without one they go to the base class
    // like other keys.
    Toolbar* t = Root::GetToolbar();
    if (t && e->key() == Qt::Key_Left) {
        t->PreviousImageA();
        return;
    }
    if (t && e->key() == Qt::Key_Right) {
        t->NextImageA();
        return;
    }
    QWidget::keyPressEvent(e);
}

// While the strip has the keys, the host's shortcuts must not take them.
void FilmStrip::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    DisableAccel();
}

void FilmStrip::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    // Answers the DisableAccel of focusInEvent; without it the host's shortcuts would stay off
    // after the strip is left.
    EnableAccel();
}

}  // namespace Keldra2
