#include "ui/Prompts.h"

#include <QMessageBox>

#include "ui/Resources.h"

namespace Keldra2 {
namespace {

QMessageBox::Icon ToQt(Prompts::Icon icon) {
    switch (icon) {
        case Prompts::Icon::Information: return QMessageBox::Information;
        case Prompts::Icon::Warning: return QMessageBox::Warning;
        case Prompts::Icon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

int Run(const QString& text, Prompts::Icon icon, QMessageBox::StandardButtons buttons) {
    QMessageBox box(ToQt(icon), Resources::MessageTitle(), text, buttons);
    return box.exec();
}

Prompts QtPrompts() {
    Prompts p;
    p.show = [](const QString& text, Prompts::Icon icon) { Run(text, icon, QMessageBox::Ok); };
    p.confirm = [](const QString& text, Prompts::Icon icon) {
        return Run(text, icon, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    p.ask = [](const QString& text, Prompts::Icon icon) {
        return Run(text, icon, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    return p;
}

}  // namespace

Prompts& CurrentPrompts() {
    static Prompts prompts = QtPrompts();
    return prompts;
}

void ResetPrompts() { CurrentPrompts() = QtPrompts(); }

}  // namespace Keldra2
