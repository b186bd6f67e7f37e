// The toolbar's commands that keys and scripts share with its items: the
// display-mode menu and the stepping through the history.
#include <stdexcept>

#include "ui/Helpers.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/history/History.h"
#include "ui/history/IndexType.h"

namespace Keldra2 {
namespace {

using Channel = Quon::DisplayChannel;

// The display-mode menu, by index.
constexpr Channel kMenu[] = {Channel::Opaque,        Channel::Checker, Channel::Mask,           Channel::Red,
                             Channel::RedIntensity,  Channel::Green,   Channel::GreenIntensity, Channel::Blue,
                             Channel::BlueIntensity, Channel::Color};

// A step of image A or B, when the toolbar's item for it would be enabled.
void Step(bool imageB, IndexType type) {
    History* h = Root::GetHistory();
    if (!h || Root::isRendering) return;
    const int n = h->Count(), index = imageB ? h->IndexB() : h->IndexA();
    const bool can = n > 0 && (type == IndexType::Previous ? index > 0 : index < n - 1);
    if (!can) return;
    if (imageB)
        h->SetB(type);
    else
        h->SetA(type);
}

}  // namespace

int Toolbar::DisplayModeIndex(Quon::DisplayChannel channel) {
    for (int i = 0; i < 10; ++i)
        if (kMenu[i] == channel) return i;
    return 0;
}

Quon::DisplayChannel Toolbar::DisplayModeChannel(int mode) {
    if (mode < 0 || mode > 9) throw std::out_of_range("mode must be between 0 and 9");
    return kMenu[mode];
}

void Toolbar::ChangeDisplayMode(int mode) {
    if (!btnAlpha->Enabled()) return;
    const Channel channel = DisplayModeChannel(mode);
    Quon* viewer = Root::GetQuon();
    if (!viewer) return;
    btnAlpha->SetSelectedIndex(mode);
    viewer->SetDisplayType(channel);
    if (mode != 9) return;
    PickBackgroundColor();
    UpdateCustomColorIcon();
}

void Toolbar::PickBackgroundColor() {
    SettingsClass& s = Root::CurrentSettings();
    const QColor before = s.customBGColor;
    QColor chosen = before;
    // Each colour the dialog shows is the background at once.
    const auto live = [](uint8_t r, uint8_t g, uint8_t b) {
        Root::CurrentSettings().customBGColor = QColor(r, g, b);
        if (Quon* q = Root::GetQuon()) q->Invalidate();
    };
    s.customBGColor =
        Helpers::PickColor(chosen, std::nullopt, QStringLiteral("Select BG color"), live) ? chosen : before;
    if (Quon* q = Root::GetQuon()) q->Invalidate();
}

void Toolbar::PreviousImageA() { Step(false, IndexType::Previous); }
void Toolbar::NextImageA() { Step(false, IndexType::Next); }
void Toolbar::PreviousImageB() { Step(true, IndexType::Previous); }
void Toolbar::NextImageB() { Step(true, IndexType::Next); }

}  // namespace Keldra2
