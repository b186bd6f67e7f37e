// The host's numeric spinner: a text box and two arrows; a press steps once,
// holding repeats, dragging changes the value by the increment per pixel, a
// right press resets it.
#pragma once

#include <QTimer>
#include <QWidget>

#include "ui/Controls/IKeldraControl.h"
#include "ui/Controls/SpinnerTextBox.h"

namespace Keldra2 {

class Spinner : public QWidget, public IKeldraControl {
    Q_OBJECT
    Q_PROPERTY(double Value READ Value WRITE SetValue)
public:
    static constexpr int kRepeatInterval = 150;
    // The repeat steps from this tick on (about 750 ms after the press).
    static constexpr int kRepeatFirstTick = 5;

    explicit Spinner(QWidget* parent = nullptr);

    double Value() const { return value_; }
    // Clamped to [Minimum, Maximum]; ValueChanged only when it changed.
    void SetValue(double v);
    float FloatValue() const { return static_cast<float>(value_); }
    int IntValue() const { return static_cast<int>(value_); }
    double Minimum() const { return min_; }
    double Maximum() const { return max_; }
    void SetMinimum(double v);
    void SetMaximum(double v);
    double Increment = 1;
    double DefaultValue = 0;
    int DecimalPlaces() const { return text_->DecimalLength(); }
    void SetDecimalPlaces(int n) { text_->SetDecimalLength(n); }
    void ResetValue() { SetValue(DefaultValue); }
    SpinnerTextBox* TextBox() const { return text_; }
    QRect UpArrow() const;
    QRect DownArrow() const;
    bool RepeatRunning() const { return repeat_.isActive(); }

    void UpdateInterfaceColors() override { update(); }
    // One tick of the repeat timer (public for tests: ticks without waiting).
    void OnRepeatTick();

Q_SIGNALS:
    void ValueChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Step(int direction);
    SpinnerTextBox* text_;
    QTimer repeat_;
    double value_ = 0, min_ = 0, max_ = 100;
    int held_ = 0;  // +1 up, -1 down, 0 none
    int ticks_ = 0;
    bool dragging_ = false;
    int pressY_ = 0;
    double pressValue_ = 0;
};

}  // namespace Keldra2
