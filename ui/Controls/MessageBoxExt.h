// The module's message box: modal, centred on the screen, in the host's
// colours, titled with the program's message title, optionally with a "Don't
// show again" choice.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <functional>

#include "ui/Controls/FloatingWindow.h"

namespace Keldra2 {

enum class MessageBoxButtons { OK, OKCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class MessageBoxIcon { None, Error, Question, Warning, Information };
enum class DialogResult { None, OK, Cancel, Abort, Retry, Ignore, Yes, No };

class MessageBoxExt : public FloatingWindow {
    Q_OBJECT
public:
    // A button set other than OK, OK and Cancel, Yes and No throws std::invalid_argument.
    MessageBoxExt(const QString& text, MessageBoxButtons buttons, MessageBoxIcon icon, bool offerShowAgain);
    // The box asked of the host's dialog service (MessageBoxW's flags and result).
    DialogResult AskHost();

    static DialogResult ShowMessage(const QString& text, MessageBoxButtons buttons, MessageBoxIcon icon);
    // Writes back whether to show the message again.
    static DialogResult ShowMessage(const QString& text, bool& showAgain, MessageBoxButtons buttons,
                                    MessageBoxIcon icon);
    static void ShowError(const QString& text);
    static void ShowWarning(const QString& text);
    static void ShowInfo(const QString& text);

    // How a box runs: through the host's dialog service (which a host without a
    // display answers without waiting); the form with "Don't show again", which
    // the host's boxes lack, runs this window modally while there is a display.
    // Tests replace it. Returns the box's result.
    static std::function<DialogResult(MessageBoxExt&)>& Runner();
    static void ResetRunner();

    // Runs the box modally; the result is also in MessageResult.
    DialogResult Exec();
    // A button of the box pressed (OK, Cancel, Yes or No): sets the result and closes.
    void Press(DialogResult r);
    // The result the box gives when it is closed any other way.
    DialogResult CloseResult() const { return closeResult_; }

    DialogResult MessageResult = DialogResult::None;
    bool ShowAgain = true;

    QLabel* messageLabel() const { return label_; }
    QPushButton* acceptButton() const { return accept_; }
    QPushButton* cancelButton() const { return cancel_; }   // null for OK only
    QCheckBox* showAgainBox() const { return showAgain_; }  // null unless offered

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Layout(const QString& text);
    QString text_;
    MessageBoxButtons buttons_;
    MessageBoxIcon iconKind_;
    QLabel* icon_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* accept_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QCheckBox* showAgain_ = nullptr;
    DialogResult acceptResult_ = DialogResult::OK;
    DialogResult closeResult_ = DialogResult::OK;
    bool pressed_ = false;
};

}  // namespace Keldra2
