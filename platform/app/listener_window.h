// The MAXScript Listener window: every Listener line, and a prompt that
// evaluates what the user types.
#pragma once

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace hostapp {

class ListenerWindow : public QWidget {
    Q_OBJECT
public:
    explicit ListenerWindow(QWidget* owner);
    ~ListenerWindow() override;
    // Evaluates one line as if typed at the prompt.
    void Submit(const QString& line);
    QString Text() const;

private:
    QPlainTextEdit* output_;
    QLineEdit* prompt_;
    int sink_ = 0;
};

}  // namespace hostapp
