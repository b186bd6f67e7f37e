// The host's small window classes: custom buttons, plain buttons, progress
// bars and rollout panels, each a registered host window of its Win32 class.
#pragma once

#include <QString>
#include <atomic>
#include <functional>

#include "platform/win32/hostwin.h"

class ICustButton;

namespace hostapp {

// A host toolbar button ("CustButton"). Its checked state lives in the SDK's
// custom-button object, so the plug-in's GetICustButton reads the same state.
class HOST_EXPORT CustButton : public hostwin::HostWindow {
    Q_OBJECT
public:
    CustButton(QWidget* parent, const QString& label, bool checkButton);
    ~CustButton() override;

    bool IsCheckButton() const;
    bool IsChecked() const;
    void SetChecked(bool on);
    const QString& Label() const { return label_; }
    // Called after a click (a press and a release inside), with the new state.
    std::function<void(bool checked)> onClick;

    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;

private:
    void Click();
    QString label_;
    ICustButton* button_ = nullptr;
    bool pressed_ = false;
};

// A push button ("Button").
class HOST_EXPORT PushButton : public hostwin::HostWindow {
    Q_OBJECT
public:
    PushButton(QWidget* parent, const QString& text);
    std::function<void()> onClick;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;

private:
    bool pressed_ = false;
};

// A progress bar ("msctls_progress32"): range 0 to 100 unless set otherwise.
// The position is kept atomically, so PBM_GETPOS answers what was last set
// from any thread.
class HOST_EXPORT ProgressBar : public hostwin::HostWindow {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent);
    int Position() const { return pos_.load(); }
    // Safe from worker threads (the repaint goes through the event loop).
    void PostPosition(int pos);
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;

private:
    int SetPos(int pos);
    std::atomic<int> pos_{0};
    std::atomic<int> min_{0}, max_{100};
};

// A rollout panel ("RollupWindow"): a titled band that host code fills with
// its own widgets.
class HOST_EXPORT RollupWindow : public hostwin::HostWindow {
    Q_OBJECT
public:
    RollupWindow(QWidget* parent, const QString& title);
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;

private:
    QString title_;
};

}  // namespace hostapp
