#pragma once

#include <array>

#include "platform/app/windows/cust_button.h"

namespace hostapp {

// The host toolbar band at the top of the image window.
class HOST_EXPORT HostToolbar : public hostwin::HostWindow {
    Q_OBJECT
public:
    static constexpr int kButtons = 12;
    static constexpr int kShowOverlays = 10;   // 0-based index of the 11th button
    static constexpr int kShowInterface = 11;  // the 12th
    static constexpr int kHeight = 30;
    static constexpr int kButtonSize = 22;
    explicit HostToolbar(QWidget* parent);
    CustButton* Button(int i) const { return buttons_.at(static_cast<size_t>(i)); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    std::array<CustButton*, kButtons> buttons_{};
};

}  // namespace hostapp
