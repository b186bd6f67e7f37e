/*
 * Keeps a number beside its formatted text and turns edited text back into a number. Typing only
 * marks the text as not validated; Enter, Tab and losing the focus call ValidateText, which ends
 * in SetValue for a number or ShowValue for anything else.
 */
#include "ui/Controls/SpinnerTextBox.h"

#include <QKeyEvent>
#include <QLocale>

#include "engine/exports.h"
#include "ui/Controls/FloatingWindow.h"

namespace Keldra2 {

SpinnerTextBox::SpinnerTextBox(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    // setText does not raise textEdited, so ShowValue can rewrite the text without clearing
    // validated_.
    connect(this, &QLineEdit::textEdited, this, [this] { validated_ = false; });
    ShowValue();
}

void SpinnerTextBox::ShowValue() {
    setText(QLocale().toString(value_, 'f', decimals_));
    validated_ = true;
}

void SpinnerTextBox::SetValue(double v) {
    const bool changed = v != value_;
    value_ = v;
    // Done even when the value is the same, so a typed 1.5 becomes 1.50 at two decimals.
    ShowValue();
    if (changed) Q_EMIT ValueChanged();
}

void SpinnerTextBox::SetDecimalLength(int n) {
    decimals_ = std::max(n, 0);
    ShowValue();
}

void SpinnerTextBox::ValidateText() {
    bool ok = false;
    const double v = QLocale().toDouble(text().trimmed(), &ok);
    if (ok)
        SetValue(v);
    else
        ShowValue();
}

void SpinnerTextBox::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        ValidateText();
        selectAll();
        return;
    }
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
        // Validated before the focus moves on, so the value is settled when the next box takes
        // over.
        ValidateText();
        if (auto* w = qobject_cast<FloatingWindow*>(window()))
            w->FocusNext(this, e->key() == Qt::Key_Backtab || e->modifiers().testFlag(Qt::ShiftModifier));
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void SpinnerTextBox::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    // Paired with EnableAccel in focusOutEvent; without that the host's shortcuts would stay off.
    DisableAccel();
    selectAll();
}

void SpinnerTextBox::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    ValidateText();
    EnableAccel();
}

}  // namespace Keldra2
