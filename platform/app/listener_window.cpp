/*
 * Mirrors the listener's output in a read-only view and evaluates what the user enters at a
 * prompt. The constructor copies the lines already held before it adds a sink for later ones, and
 * the destructor takes that sink away again. Submit writes its echo to the listener instead of
 * straight into the view.
 */
#include "platform/app/listener_window.h"

#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "platform/maxscript/listener.h"
#include "platform/maxscript/maxscript.h"

namespace hostapp {

ListenerWindow::ListenerWindow(QWidget* owner)
    : QWidget(owner, Qt::Window), output_(new QPlainTextEdit(this)), prompt_(new QLineEdit(this)) {
    setWindowTitle(QStringLiteral("MAXScript Listener"));
    resize(640, 360);
    output_->setReadOnly(true);
    // Beyond this many blocks the view drops its oldest text, which bounds its memory in a long
    // session.
    output_->setMaximumBlockCount(10000);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(output_);
    layout->addWidget(prompt_);
    for (const auto& line : the_listener->Lines()) output_->appendPlainText(QString::fromStdWString(line));
    // Lines arrive from any thread (workers log too): the window only queues them.
    QPointer<QPlainTextEdit> out(output_);
    sink_ = the_listener->AddSink([out](const std::wstring& line) {
        QString text = QString::fromStdWString(line);
        QMetaObject::invokeMethod(
            out,
            [out, text] {
                if (out) out->appendPlainText(text);
            },
            Qt::QueuedConnection);
    });
    connect(prompt_, &QLineEdit::returnPressed, this, [this] {
        Submit(prompt_->text());
        prompt_->clear();
    });
}

ListenerWindow::~ListenerWindow() { the_listener->RemoveSink(sink_); }

void ListenerWindow::Submit(const QString& line) {
    // A blank line is neither echoed nor evaluated; other lines are passed on untrimmed.
    if (line.trimmed().isEmpty()) return;
    the_listener->Write(line.toStdWString() + L"\n");  // echo, as the Listener shows what was typed
    mxs::ListenerEvaluate(line.toStdWString());
}

QString ListenerWindow::Text() const { return output_->toPlainText(); }

}  // namespace hostapp
