/*
 * Pairs DisableAccel on gaining the focus with EnableAccel on losing it. A subclass overriding
 * either handler must call this one to keep the pair.
 */
#include "ui/Controls/MaxTextBox.h"

#include "engine/exports.h"
#include "ui/Root.h"

namespace Keldra2 {

MaxTextBox::MaxTextBox(QWidget* parent) : QLineEdit(parent) {
    QPalette p = palette();
    p.setColor(QPalette::Base, Root::WindowColor);
    p.setColor(QPalette::Text, Root::WindowTextColor);
    setPalette(p);
}

void MaxTextBox::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    DisableAccel();
}

void MaxTextBox::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    EnableAccel();
}

}  // namespace Keldra2
