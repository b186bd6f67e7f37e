/*
 * Runs one edit from Open to a single Accepted or Cancelled signal. An event filter on the text
 * box turns its keys and focus loss into calls of Finish, and finished_ lets only the first one
 * count. The window hides itself but does not delete itself.
 */
#include "ui/Controls/ImageTitleEditWindow.h"

#include <QKeyEvent>

#include "ui/Root.h"

namespace Keldra2 {

ImageTitleEditWindow::ImageTitleEditWindow(const QString& title, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), text_(new MaxTextBox(this)) {
    setFixedSize(202, 21);
    text_->setMaxLength(kMaxLength);
    text_->setGeometry(0, 0, 202, 21);
    text_->setText(title);
    text_->installEventFilter(this);
}

ImageTitleEditWindow::~ImageTitleEditWindow() {
    // Only a window that was opened has a registration to undo.
    if (registered_) Root::UnRegisterControl(this);
}

void ImageTitleEditWindow::Open(const QPoint& at) {
    move(at);
    show();
    Root::RegisterControl(this);
    registered_ = true;
    activateWindow();
    text_->setFocus(Qt::OtherFocusReason);
    text_->selectAll();
}

bool ImageTitleEditWindow::eventFilter(QObject* o, QEvent* e) {
    if (o == text_ && !finished_) {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                Finish(true);
                // The key is consumed, so the text box never handles it.
                return true;
            }
            if (key == Qt::Key_Escape) {
                Finish(false);
                return true;
            }
        } else if (e->type() == QEvent::FocusOut) {
            // Not consumed: the text box still needs the event for its own focus handling, which
            // calls EnableAccel.
            Finish(true);
        }
    }
    return QWidget::eventFilter(o, e);
}

void ImageTitleEditWindow::Finish(bool accept) {
    // Once only: the focus loss that closing causes must not accept a cancelled edit.
    if (finished_) return;
    finished_ = true;
    const QString t = text_->text();
    hide();
    if (accept)
        Q_EMIT Accepted(t.isEmpty() ? QStringLiteral("_") : t);
    else
        Q_EMIT Cancelled();
}

}  // namespace Keldra2
