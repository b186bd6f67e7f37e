/*
 * Sets the colours once, at construction, and ties the list's registration to the popup being
 * shown and hidden.
 */
#include "ui/Controls/MaxComboBox.h"

#include <QAbstractItemView>

#include "ui/Root.h"

namespace Keldra2 {

MaxComboBox::MaxComboBox(QWidget* parent) : QComboBox(parent) {
    QPalette p = palette();
    p.setColor(QPalette::Base, Root::WindowColor);
    p.setColor(QPalette::Text, Root::WindowTextColor);
    setPalette(p);
}

void MaxComboBox::showPopup() {
    QComboBox::showPopup();
    // The view's window is the popup itself, not the combo box.
    if (QWidget* list = view() ? view()->window() : nullptr) {
        Root::RegisterControl(list);
        registered_ = true;
    }
}

void MaxComboBox::hidePopup() {
    // The flag keeps the calls paired when hidePopup runs without an open list.
    if (registered_) {
        if (QWidget* list = view() ? view()->window() : nullptr) Root::UnRegisterControl(list);
        registered_ = false;
    }
    QComboBox::hidePopup();
}

}  // namespace Keldra2
