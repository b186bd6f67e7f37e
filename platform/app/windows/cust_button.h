#pragma once

#include <QString>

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
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;

Q_SIGNALS:
    // After a click (a press and a release inside), with the new state.
    void Clicked(bool checked);

private:
    void Click();
    QString label_;
    ICustButton* button_ = nullptr;
    bool pressed_ = false;
};

}  // namespace hostapp
