// The message boxes and questions the module's foundation asks, behind one
// replaceable set of functions so that tests and headless runs never block.
#pragma once

#include <QString>
#include <functional>

namespace Keldra2 {

struct Prompts {
    enum class Icon { Information, Warning, Error };
    // An OK box with the program's message title.
    std::function<void(const QString& text, Icon icon)> show;
    // OK and Cancel; true for OK.
    std::function<bool(const QString& text, Icon icon)> confirm;
    // Yes and No; true for Yes.
    std::function<bool(const QString& text, Icon icon)> ask;
};

// The boxes in use (the host's message boxes unless replaced).
Prompts& CurrentPrompts();
// Puts the host's message boxes back.
void ResetPrompts();

}  // namespace Keldra2
