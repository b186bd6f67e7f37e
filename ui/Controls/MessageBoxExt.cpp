/*
 * Builds a fixed-size message box and decides how it is asked. The static ShowMessage overloads
 * construct a box on the stack and hand it to Runner(), which by default either runs this window
 * through Exec or passes the text and flags to the host through AskHost. Both routes leave the
 * answer in MessageResult, and closeResult_ stands in when no button gave one. The constructor
 * settles the results and creates the child widgets before it calls Layout, which places whichever
 * of them exist.
 */
#include "ui/Controls/MessageBoxExt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <stdexcept>

#include "engine/exports.h"
#include "ui/Resources.h"
#include "ui/Root.h"

namespace Keldra2 {
namespace {

constexpr int kMargin = 12, kIconSize = 32, kButtonWidth = 75, kButtonHeight = 23;
constexpr int kLabelWidth = 200, kLabelHeight = 75;  // the label's designed size
constexpr int kMinWidth = 330, kMinHeight = 175;

QString ResultName(DialogResult r) {
    switch (r) {
        case DialogResult::OK: return QStringLiteral("OK");
        case DialogResult::Cancel: return QStringLiteral("Cancel");
        case DialogResult::Yes: return QStringLiteral("Yes");
        case DialogResult::No: return QStringLiteral("No");
        default: return QString();
    }
}

QStyle::StandardPixmap IconOf(MessageBoxIcon icon) {
    switch (icon) {
        case MessageBoxIcon::Error: return QStyle::SP_MessageBoxCritical;
        case MessageBoxIcon::Question: return QStyle::SP_MessageBoxQuestion;
        case MessageBoxIcon::Warning: return QStyle::SP_MessageBoxWarning;
        default: return QStyle::SP_MessageBoxInformation;
    }
}

// The fallback rectangle lets Layout size and centre the box even when Qt reports no screen.
QRect WorkingArea() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

MessageBoxExt::MessageBoxExt(const QString& text, MessageBoxButtons buttons, MessageBoxIcon icon,
                             bool offerShowAgain)
    : text_(text), buttons_(buttons), iconKind_(icon) {
    suppressClosing = false;
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(Resources::MessageTitle());
    DialogResult second = DialogResult::None;
    // Settles what Enter, the buttons and closing will return. For OK alone, second stays None, so
    // no second button is made and closing counts as OK. An unsupported set throws here, before
    // any child widget exists.
    switch (buttons) {
        case MessageBoxButtons::OK: acceptResult_ = closeResult_ = DialogResult::OK; break;
        case MessageBoxButtons::OKCancel:
            acceptResult_ = DialogResult::OK;
            second = closeResult_ = DialogResult::Cancel;
            break;
        case MessageBoxButtons::YesNo:
            acceptResult_ = DialogResult::Yes;
            second = closeResult_ = DialogResult::No;
            break;
        default: throw std::invalid_argument("MessageBoxExt: button set not supported");
    }
    accept_ = new QPushButton(ResultName(acceptResult_), this);
    accept_->setDefault(true);
    connect(accept_, &QPushButton::clicked, this, [this] { Press(acceptResult_); });
    if (second != DialogResult::None) {
        cancel_ = new QPushButton(ResultName(second), this);
        // second is captured by value because the local is gone by the time the button is clicked.
        connect(cancel_, &QPushButton::clicked, this, [this, second] { Press(second); });
    }
    if (icon != MessageBoxIcon::None) {
        icon_ = new QLabel(this);
        icon_->setPixmap(style()->standardIcon(IconOf(icon)).pixmap(kIconSize, kIconSize));
    }
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (offerShowAgain) showAgain_ = new QCheckBox(QStringLiteral("Don't show again"), this);
    // Layout tests icon_, cancel_ and showAgain_ for null to find out what to place, so it has to
    // come after their creation.
    Layout(text);
    InitColors();
}

// Measures the text, sizes the label, then grows the window by what the label gained. A widest
// line of 300 pixels gives a label of 301 and a window of 330 + 301 - 200 = 431; wrapped text 20
// high stays at the label's minimum of 75 and the window at 175.
void MessageBoxExt::Layout(const QString& text) {
    label_->setText(text);
    const QFontMetrics fm(label_->font());
    // The label's designed size grows or shrinks to the text; the window with it.
    const int maxWidth = std::max(480, WorkingArea().width() / 4);
    // Finds the widest line as typed. Carriage returns are removed so that text with Windows line
    // ends measures the same as text without.
    int single = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        single = std::max(single, fm.horizontalAdvance(QString(line).remove(QLatin1Char('\r'))));
    // maxWidth is at least 480 and so above kLabelWidth, which std::clamp needs. A line wider than
    // maxWidth is left to word wrap.
    const int textWidth = std::clamp(single + 1, kLabelWidth, maxWidth);
    // The height of 100000 only leaves room; the width decides where the text wraps.
    const QRect wrapped = fm.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, text);
    const int textHeight = std::max(kLabelHeight, wrapped.height() + 10);
    const int left = icon_ ? kMargin + kIconSize + kMargin : kMargin;
    // The box as designed is the minimum size around the label's designed size.
    const int w = std::max(kMinWidth + textWidth - kLabelWidth, kMinWidth);
    // The height grows by the same amount as the label, so the gap between label and buttons stays
    // as designed.
    const int h = std::max(kMinHeight + textHeight - kLabelHeight, kMinHeight);
    setFixedSize(w, h);
    if (icon_) icon_->setGeometry(kMargin, kMargin, kIconSize, kIconSize);
    label_->setGeometry(left, kMargin, textWidth, textHeight);
    const int y = h - kMargin - kButtonHeight;
    // Buttons are placed from the right edge inwards. At a width of 330 the second button starts
    // at 243 and the accept button at 243 - 81 = 162, which leaves 138 for the check box; without
    // a second button the accept button takes 243.
    int x = w - kMargin - kButtonWidth;
    if (cancel_) {
        cancel_->setGeometry(x, y, kButtonWidth, kButtonHeight);
        x -= kButtonWidth + 6;
    }
    accept_->setGeometry(x, y, kButtonWidth, kButtonHeight);
    if (showAgain_) showAgain_->setGeometry(kMargin, y, std::max(x - 2 * kMargin, 0), kButtonHeight);
    const QRect area = WorkingArea();
    move(area.center() - QPoint(w / 2, h / 2));
}

namespace {

// The offscreen and minimal platforms show nothing to a user, so a modal window there would wait
// for a click that cannot come. On that route ShowAgain keeps its initial true, as AskHost does
// not touch it.
DialogResult DefaultRun(MessageBoxExt& box) {
    const QString platform = QGuiApplication::platformName();
    const bool display = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    if (box.showAgainBox() && display) return box.Exec();
    return box.AskHost();
}

}  // namespace

// Returns a reference so that assigning to it replaces the runner for later boxes. ShowMessage
// destroys its box on return, so a runner must not keep the reference it is given.
std::function<DialogResult(MessageBoxExt&)>& MessageBoxExt::Runner() {
    static std::function<DialogResult(MessageBoxExt&)> runner = DefaultRun;
    return runner;
}

void MessageBoxExt::ResetRunner() { Runner() = DefaultRun; }

DialogResult MessageBoxExt::AskHost() {
    // The buttons take the lowest hex digit and the icon the next one: Yes and No with a warning
    // gives 0x4 | 0x30 = 0x34.
    uint32_t type = 0;
    switch (buttons_) {
        case MessageBoxButtons::OKCancel: type = 0x1; break;
        case MessageBoxButtons::YesNo: type = 0x4; break;
        default: type = 0x0; break;
    }
    switch (iconKind_) {
        case MessageBoxIcon::Error: type |= 0x10; break;
        case MessageBoxIcon::Question: type |= 0x20; break;
        case MessageBoxIcon::Warning: type |= 0x30; break;
        case MessageBoxIcon::Information: type |= 0x40; break;
        case MessageBoxIcon::None: break;
    }
    // Named strings keep the c_str() pointers valid until the host's call returns.
    const std::wstring text = text_.toStdWString(), caption = Resources::MessageTitle().toStdWString();
    const int id =
        ShowHostMessage(reinterpret_cast<void*>(Root::Wrapper.Handle), text.c_str(), caption.c_str(), type);
    // These are the standard MessageBoxW button ids. Anything else, such as 0, falls back to the
    // close result, which is No for a Yes and No box.
    switch (id) {
        case 1: MessageResult = DialogResult::OK; break;
        case 2: MessageResult = DialogResult::Cancel; break;
        case 6: MessageResult = DialogResult::Yes; break;
        case 7: MessageResult = DialogResult::No; break;
        default: MessageResult = closeResult_; break;  // no answer: as if closed
    }
    return MessageResult;
}

DialogResult MessageBoxExt::Exec() {
    pressed_ = false;
    // Set in advance, so a dialog that ends without Press or closeEvent still gives the close
    // result and not the answer of an earlier run.
    MessageResult = closeResult_;
    ShowDialog();
    // Read again after the dialog, so a ticked box counts even when the window was closed without
    // a button.
    if (showAgain_) ShowAgain = !showAgain_->isChecked();
    return MessageResult;
}

// pressed_ is set before hiding so that a close event arriving afterwards keeps r as the result.
// The window is only hidden, since its owner still reads MessageResult and ShowAgain from it.
void MessageBoxExt::Press(DialogResult r) {
    pressed_ = true;
    MessageResult = r;
    if (showAgain_) ShowAgain = !showAgain_->isChecked();
    hide();
}

void MessageBoxExt::closeEvent(QCloseEvent* e) {
    // Closed through the title bar or Escape: the box's close result.
    if (!pressed_) MessageResult = closeResult_;
    FloatingWindow::closeEvent(e);
    hide();
}

void MessageBoxExt::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // Goes through close() so that closeEvent picks the result, just as for the title bar.
        close();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Press(acceptResult_);
        return;
    }
    FloatingWindow::keyPressEvent(e);
}

DialogResult MessageBoxExt::ShowMessage(const QString& text, MessageBoxButtons buttons, MessageBoxIcon icon) {
    MessageBoxExt box(text, buttons, icon, false);
    return Runner()(box);
}

DialogResult MessageBoxExt::ShowMessage(const QString& text, bool& showAgain, MessageBoxButtons buttons,
                                        MessageBoxIcon icon) {
    MessageBoxExt box(text, buttons, icon, true);
    const DialogResult r = Runner()(box);
    // The caller's old value is never read, only overwritten; it becomes false only if the box was
    // ticked.
    showAgain = box.ShowAgain;
    return r;
}

void MessageBoxExt::ShowError(const QString& text) {
    ShowMessage(text, MessageBoxButtons::OK, MessageBoxIcon::Error);
}
void MessageBoxExt::ShowWarning(const QString& text) {
    ShowMessage(text, MessageBoxButtons::OK, MessageBoxIcon::Warning);
}
void MessageBoxExt::ShowInfo(const QString& text) {
    ShowMessage(text, MessageBoxButtons::OK, MessageBoxIcon::Information);
}

}  // namespace Keldra2
