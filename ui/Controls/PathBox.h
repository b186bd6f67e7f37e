// A host-styled text box with a browse button for a file or folder path.
#pragma once

#include <QWidget>

#include "ui/Controls/MaxButton.h"
#include "ui/Controls/MaxTextBox.h"

namespace Keldra2 {

enum class PathSelectionType { File = 0, Folder = 1 };

struct PathEventArgs {
    QString Path;
    bool Cancel = false;
    bool Handled = false;
};

class PathBox : public QWidget {
    Q_OBJECT
public:
    explicit PathBox(QWidget* parent = nullptr);

    QString Path() const { return path_; }
    // From code: shown, nothing raised.
    void SetPath(const QString& p);
    PathSelectionType PathType = PathSelectionType::File;
    // The file dialog's category (Helpers::FileCategory; 0 for none).
    int FileCategory = 0;
    QString Filter, Description;
    bool ReadOnly() const { return text_->isReadOnly(); }
    void SetReadOnly(bool on) { text_->setReadOnly(on); }
    // The browse button's work (as a click).
    void Browse();
    // A path chosen by the user: shown and announced; a subscriber may cancel it.
    void SelectPath(const QString& p);

    MaxTextBox* TextBox() const { return text_; }
    MaxButton* BrowseButton() const { return browse_; }

Q_SIGNALS:
    void BrowseClicked(Keldra2::PathEventArgs& e);
    void PathSelected(Keldra2::PathEventArgs& e);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    MaxTextBox* text_;
    MaxButton* browse_;
    QString path_;
};

}  // namespace Keldra2
