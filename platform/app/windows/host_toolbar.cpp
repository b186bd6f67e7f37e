/*
 * Builds a row of square buttons in index order, taking each label from a fixed table by its
 * position. Only the overlay and interface buttons are check buttons. Resizing places the row
 * again from the left without wrapping or shrinking it.
 */
#include "platform/app/windows/host_toolbar.h"

#include <algorithm>

namespace hostapp {

namespace {

const char* kButtonLabels[HostToolbar::kMaxButtons] = {"Save",     "Clone",     "Print", "Clear", "Red",
                                                       "Green",    "Blue",      "Alpha", "Mono",  "Channel",
                                                       "Overlays", "Interface", "Copy"};

}  // namespace

HostToolbar::HostToolbar(QWidget* parent, int buttons) : HostWindow(L"CustToolbar", parent) {
    // Keeps the index inside the label table, which has kMaxButtons entries.
    buttons = std::clamp(buttons, kMinButtons, kMaxButtons);
    for (int i = 0; i < buttons; ++i)
        buttons_.push_back(new CustButton(this, kButtonLabels[i], i == kShowOverlays || i == kShowInterface));
    resize(parent ? parent->width() : 400, kHeight);
}

void HostToolbar::resizeEvent(QResizeEvent* e) {
    int x = 4;
    for (CustButton* b : buttons_) {
        b->setGeometry(x, (kHeight - kButtonSize) / 2, kButtonSize, kButtonSize);
        x += kButtonSize + 2;
    }
    HostWindow::resizeEvent(e);
}

}  // namespace hostapp
