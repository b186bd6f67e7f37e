// An icon button of a toolbar: one icon per selectable index and a disabled icon.
#pragma once

#include <vector>

#include "ui/Toolbar/ToolbarControl.h"

namespace Keldra2 {

class ToolbarButton : public ToolbarControl {
    Q_OBJECT
public:
    ToolbarButton(ToolbarBase* parent, QSize size, QImage disabled, std::vector<QImage> enabled);

    std::vector<QImage> EnabledImages;
    QImage DisabledImage;
    // Outside [0, icons - 1], or without icons: -1.
    void SetSelectedIndex(int i) override;
    // The icon shown now.
    QImage ShownIcon() const;
    void OnPaint(QImage& buffer) override;
};

}  // namespace Keldra2
