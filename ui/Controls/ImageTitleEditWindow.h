// The in-place editor of an image's title: Enter or losing the focus accepts,
// Escape cancels. An empty title is stored as "_".
#pragma once

#include <QWidget>

#include "ui/Controls/MaxTextBox.h"

namespace Keldra2 {

class ImageTitleEditWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 64;
    explicit ImageTitleEditWindow(const QString& title, QWidget* owner = nullptr);
    ~ImageTitleEditWindow() override;

    MaxTextBox* TextBox() const { return text_; }
    // Opens at a point (screen coordinates) with the focus in the text box.
    void Open(const QPoint& at);
    bool Finished() const { return finished_; }

Q_SIGNALS:
    // The new title; the owner stores it, resolves the stamp again and repaints.
    void Accepted(const QString& title);
    void Cancelled();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Finish(bool accept);
    MaxTextBox* text_;
    bool finished_ = false;
    bool registered_ = false;
};

}  // namespace Keldra2
