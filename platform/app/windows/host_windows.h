// The host's other windows: the main window with its viewports, the render
// progress window and the Batch Render progress window.
#pragma once

#include <QImage>
#include <QLabel>
#include <functional>
#include <vector>

#include "platform/app/windows/controls.h"
#include "platform/win32/hostwin.h"

namespace hostapp {

// A viewport's drawing area ("GraphicsWindow"); it always fills its panel.
class HOST_EXPORT GraphicsWindow : public hostwin::HostWindow {
    Q_OBJECT
public:
    explicit GraphicsWindow(QWidget* parent);
    // What the viewport shows (scaled to the window); a null image shows grey.
    void SetImage(const QImage& image);
    QImage Image() const { return image_; }
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;

private:
    QImage image_;
};

// One viewport: a labelled panel ("ViewportPanel") holding its graphics window.
class HOST_EXPORT ViewportPanel : public hostwin::HostWindow {
    Q_OBJECT
public:
    static constexpr int kLabelHeight = 18;
    ViewportPanel(QWidget* parent, const QString& name);
    GraphicsWindow* Graphics() const { return gw_; }
    const QString& Name() const { return name_; }
    bool IsActive() const { return active_; }
    void SetActive(bool on);
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QString name_;
    GraphicsWindow* gw_;
    bool active_ = false;
};

// The host application's main window: its viewports in a grid (one, or four
// as two by two).
class HOST_EXPORT HostMainWindow : public hostwin::HostWindow {
    Q_OBJECT
public:
    explicit HostMainWindow(int viewports = 4);
    int ViewportCount() const { return static_cast<int>(viewports_.size()); }
    ViewportPanel* Viewport(int i) const { return viewports_.at(static_cast<size_t>(i)); }
    int ActiveViewport() const { return active_; }
    void SetActiveViewport(int i);
    // Shows one viewport over the whole area, or all of them again (-1).
    void MaximizeViewport(int i);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();
    std::vector<ViewportPanel*> viewports_;
    int active_ = 0;
    int maximized_ = -1;
};

// The render progress window: a dialog ("#32770") owned by the main window
// with one rollout panel, two progress bars (the current task first, then the
// whole render) and the buttons "Pause" and "Cancel".
class HOST_EXPORT RenderProgressWindow : public hostwin::HostWindow {
    Q_OBJECT
public:
    explicit RenderProgressWindow(QWidget* owner);
    ProgressBar* TaskBar() const { return task_; }
    ProgressBar* TotalBar() const { return total_; }
    PushButton* PauseButton() const { return pause_; }
    PushButton* CancelButton() const { return cancel_; }
    RollupWindow* Parameters() const { return params_; }
    // Safe from worker threads.
    void SetProgress(int taskPercent, int totalPercent);
    void SetStatus(const QString& text);
    std::function<void()> onCancel, onPause;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    RollupWindow* params_;
    ProgressBar* task_;
    ProgressBar* total_;
    PushButton* pause_;
    PushButton* cancel_;
    QLabel* status_;
};

// The Batch Render progress window: a dialog with three progress bars (the
// whole batch first, then the current view's frame, then its task) and a
// "Cancel" button.
class HOST_EXPORT BatchProgressWindow : public hostwin::HostWindow {
    Q_OBJECT
public:
    explicit BatchProgressWindow(QWidget* owner);
    ProgressBar* OverallBar() const { return overall_; }
    ProgressBar* FrameBar() const { return frame_; }
    ProgressBar* TaskBar() const { return task_; }
    PushButton* CancelButton() const { return cancel_; }
    std::function<void()> onCancel;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    ProgressBar* overall_;
    ProgressBar* frame_;
    ProgressBar* task_;
    PushButton* cancel_;
};

}  // namespace hostapp
