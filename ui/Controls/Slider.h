// A horizontal value slider: the span from the default to the value is filled,
// a left drag sets the value, a right press resets it.
#pragma once

#include <QWidget>

#include "ui/Controls/IKeldraControl.h"

namespace Keldra2 {

class Slider : public QWidget, public IKeldraControl {
    Q_OBJECT
public:
    explicit Slider(QWidget* parent = nullptr);

    float Value() const { return value_; }
    // Clamped to [Minimum, Maximum]; repaints on a change.
    void SetValue(float v);
    float Minimum = 0, Maximum = 1, DefaultValue = 0;
    QString Text;
    void ResetValue() { SetValue(DefaultValue); }

    // A value's x position and back; a slider without range maps everything to
    // its left edge and its minimum.
    int PositionOf(float value) const;
    float ValueAt(int x) const;

    void UpdateInterfaceColors() override { update(); }

Q_SIGNALS:
    void ValueChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void SetFromUser(float v);
    float value_ = 0;
    bool dragging_ = false;
};

}  // namespace Keldra2
