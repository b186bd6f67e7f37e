// A rollout: a header with an expand arrow, an optional enable check box, an
// icon, the title and a reset button, the content below it.
#pragma once

#include <QCheckBox>
#include <QImage>
#include <QWidget>
#include <atomic>

#include "ui/Controls/IKeldraControl.h"
#include "ui/Controls/MaxButton.h"

namespace Keldra2 {

class CollapsablePanel : public QWidget, public IKeldraControl {
    Q_OBJECT
public:
    explicit CollapsablePanel(QWidget* parent = nullptr);

    static int HeaderHeight();
    QWidget* Owner = nullptr;
    QString Title;
    QImage Icon;
    int ContentHeight() const { return contentHeight_; }
    void SetContentHeight(int h);
    bool Collapsed() const { return collapsed_; }
    void SetCollapsed(bool on);
    // False while the box is hidden.
    bool Checked() const { return showCheckbox_ && check_->isChecked(); }
    void SetChecked(bool on) { check_->setChecked(on); }
    bool ShowCheckbox() const { return showCheckbox_; }
    void SetShowCheckbox(bool on);
    bool ShowReset() const { return showReset_; }
    void SetShowReset(bool on);
    float Progress() const { return progress_.load(); }
    // From any thread; 1 or more becomes 0.
    void SetProgress(float p);
    int VisibleHeight() const { return HeaderHeight() + (collapsed_ ? 0 : contentHeight_); }
    void InvokeReset();

    virtual bool HasEffectOnImage() { return false; }
    void UpdateInterfaceColors() override {}
    virtual void UpdateUI() { update(); }

    QCheckBox* CheckBox() const { return check_; }
    MaxButton* ResetButton() const { return reset_; }

    // How a reset reaches the image: set while the reset runs (many values
    // change), then one re-processing when the panel had an effect. The viewer
    // installs these.
    static std::function<void(bool)> SetIgnoreImageProcessRequests;
    static std::function<void()> OnColorCorrectionChanged;
    // Refreshes the toolbar's colour-correction icon after the box changed.
    static std::function<void()> UpdateToolbarIcons;

Q_SIGNALS:
    void CollapsedChanged();

protected:
    virtual void OnBtnResetClicked() {}
    virtual void OnChkEnabledChanged();
    virtual void OnCollapsedChanged() {}
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QCheckBox* check_;
    MaxButton* reset_;
    int contentHeight_ = 0;
    bool collapsed_ = false;
    bool showCheckbox_ = true, showReset_ = true;
    bool headerPressed_ = false, headerHover_ = false;
    std::atomic<float> progress_{0};
};

}  // namespace Keldra2
