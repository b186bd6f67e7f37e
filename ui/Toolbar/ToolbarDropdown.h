// A drop-down item of a toolbar: the element names of image A, chosen from the
// fly-off menu in string mode.
#pragma once

#include <QFont>
#include <QStringList>

#include "ui/Toolbar/ToolbarControl.h"

namespace Keldra2 {

class ToolbarDropdown : public ToolbarControl {
    Q_OBJECT
public:
    ToolbarDropdown(ToolbarBase* parent, QSize size);

    const QStringList& Titles() const { return titles_; }
    // None gives one empty title and index -1; else an index past the new list becomes 0.
    void SetTitles(const QStringList& titles);
    // Outside the titles: -1.
    void SetSelectedIndex(int i) override;
    // The title shown: the selected one (the first for -1) without its
    // element-kind prefix.
    QString ShownTitle() const;
    // A leading "RE:", "G:" or "RTT:" removed.
    static QString StripPrefix(const QString& title);
    void OnPaint(QImage& buffer) override;

private:
    QStringList titles_{QString()};
    // The fitted font, remade only when the text changes.
    QString fontText_;
    QFont font_;
};

}  // namespace Keldra2
