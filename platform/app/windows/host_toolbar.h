#pragma once

#include <vector>

#include "platform/app/windows/cust_button.h"

namespace hostapp {

// The host toolbar band at the top of the image window. Host releases differ in
// their number of buttons (10 to 13); the 11th and 12th, where they exist, are
// the show-overlays and show-interface check buttons.
class HOST_EXPORT HostToolbar : public hostwin::HostWindow {
    Q_OBJECT
public:
    static constexpr int kButtons = 12;  // this release's
    static constexpr int kMinButtons = 10, kMaxButtons = 13;
    static constexpr int kShowOverlays = 10;   // 0-based index of the 11th button
    static constexpr int kShowInterface = 11;  // the 12th
    static constexpr int kHeight = 30;
    static constexpr int kButtonSize = 22;
    // `buttons` is clamped to [kMinButtons, kMaxButtons].
    explicit HostToolbar(QWidget* parent, int buttons = kButtons);
    int ButtonCount() const { return static_cast<int>(buttons_.size()); }
    // Null for an index the toolbar does not have.
    CustButton* Button(int i) const {
        return i >= 0 && i < ButtonCount() ? buttons_[static_cast<size_t>(i)] : nullptr;
    }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    std::vector<CustButton*> buttons_;
};

}  // namespace hostapp
