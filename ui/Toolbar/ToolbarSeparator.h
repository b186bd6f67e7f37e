// A groove between groups of toolbar items; never enabled.
#pragma once

#include "ui/Toolbar/ToolbarControl.h"

namespace Keldra2 {

class ToolbarSeparator : public ToolbarControl {
    Q_OBJECT
public:
    explicit ToolbarSeparator(ToolbarBase* parent);

    bool Enabled() const override { return false; }
    void OnPaint(QImage& buffer) override;
};

}  // namespace Keldra2
