#include "ui/Prompts.h"

#include <string>

#include "engine/exports.h"
#include "ui/Resources.h"

namespace Keldra2 {
namespace {

// MessageBoxW's flags, as the host's dialog service takes them.
constexpr uint32_t kOk = 0x0, kOkCancel = 0x1, kYesNo = 0x4;
constexpr int kIdOk = 1, kIdYes = 6;

uint32_t IconFlag(Prompts::Icon icon) {
    switch (icon) {
        case Prompts::Icon::Information: return 0x40;
        case Prompts::Icon::Warning: return 0x30;
        case Prompts::Icon::Error: return 0x10;
    }
    return 0;
}

// Every box goes through the host, so that a host without a display answers it
// instead of waiting for a person.
int Run(const QString& text, Prompts::Icon icon, uint32_t buttons) {
    const std::wstring t = text.toStdWString(), caption = Resources::MessageTitle().toStdWString();
    return ShowHostMessage(nullptr, t.c_str(), caption.c_str(), buttons | IconFlag(icon));
}

Prompts HostPrompts() {
    Prompts p;
    p.show = [](const QString& text, Prompts::Icon icon) { Run(text, icon, kOk); };
    p.confirm = [](const QString& text, Prompts::Icon icon) { return Run(text, icon, kOkCancel) == kIdOk; };
    p.ask = [](const QString& text, Prompts::Icon icon) { return Run(text, icon, kYesNo) == kIdYes; };
    return p;
}

}  // namespace

Prompts& CurrentPrompts() {
    static Prompts prompts = HostPrompts();
    return prompts;
}

void ResetPrompts() { CurrentPrompts() = HostPrompts(); }

}  // namespace Keldra2
