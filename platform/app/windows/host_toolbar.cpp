#include "platform/app/windows/host_toolbar.h"

namespace hostapp {

namespace {

const char* kButtonLabels[HostToolbar::kButtons] = {"Save", "Clone",   "Print",    "Clear",
                                                    "Red",  "Green",   "Blue",     "Alpha",
                                                    "Mono", "Channel", "Overlays", "Interface"};

}  // namespace

HostToolbar::HostToolbar(QWidget* parent) : HostWindow(L"CustToolbar", parent) {
    for (int i = 0; i < kButtons; ++i)
        buttons_[static_cast<size_t>(i)] = new CustButton(this, kButtonLabels[i], i >= kShowOverlays);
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
