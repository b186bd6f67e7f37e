/*
 * Joins a text box and a browse button around one path, kept in path_. Typing and browsing both
 * end in SelectPath, which shows the path, announces it and takes it back if a subscriber cancels,
 * while SetPath only stores and shows. Browse first offers the job to BrowseClicked subscribers
 * and opens a dialog only if none of them handled it.
 */
#include "ui/Controls/PathBox.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMetaMethod>

#include "ui/Helpers.h"
#include "ui/Resources.h"

namespace Keldra2 {

PathBox::PathBox(QWidget* parent)
    : QWidget(parent), text_(new MaxTextBox(this)), browse_(new MaxButton(this)) {
    browse_->setIcon(QIcon(QPixmap::fromImage(Resources::open16())));
    browse_->setIconSize(QSize(16, 16));
    setFixedHeight(20);
    // textEdited comes from the user's edits only, not from setText, so SetPath does not loop back
    // into SelectPath.
    connect(text_, &QLineEdit::textEdited, this, [this](const QString& t) { SelectPath(t); });
    connect(browse_, &QPushButton::clicked, this, &PathBox::Browse);
}

void PathBox::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    text_->setGeometry(0, 0, std::max(width() - 22, 0), 20);
    browse_->setGeometry(width() - 20, 0, 20, 20);
}

void PathBox::SetPath(const QString& p) {
    path_ = p;
    // Setting equal text again would throw the cursor to the end while the user is typing in the
    // middle.
    if (text_->text() != p) text_->setText(p);
}

void PathBox::SelectPath(const QString& p) {
    const QString old = path_;
    // Stored before the signal, so a subscriber that reads Path() already sees the new path.
    SetPath(p);
    PathEventArgs args{p};
    Q_EMIT PathSelected(args);
    if (args.Cancel) SetPath(old);
}

void PathBox::Browse() {
    static const QMetaMethod browseSignal = QMetaMethod::fromSignal(&PathBox::BrowseClicked);
    if (isSignalConnected(browseSignal)) {
        PathEventArgs args{path_};
        Q_EMIT BrowseClicked(args);
        if (args.Handled) {
            // Handled with an empty path means nothing was chosen: the path stays and no dialog
            // follows.
            if (!args.Path.isEmpty()) SelectPath(args.Path);
            return;
        }
    }
    QString chosen;
    if (PathType == PathSelectionType::File) {
        chosen = Helpers::GetOpenFilename(FileCategory, path_);
    } else {
        // The host has no folder dialog of its own; a session without a display has none at all.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
        const QString start = QDir(path_).exists() ? path_ : QString();
        chosen = QFileDialog::getExistingDirectory(window(), Description, start);
    }
    if (!chosen.isEmpty()) SelectPath(chosen);
}

}  // namespace Keldra2
