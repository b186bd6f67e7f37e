// Keeps the viewer's render region and the host's in step: two timers on the
// interface thread poll the host (one waits for its region editing to start,
// the other follows its region while it renders regions), the viewer's region
// gestures are written back, and a render switches the host's region editing
// off for its duration.
#pragma once

#include <QObject>
#include <QRectF>
#include <QTimer>

#include "engine/exports.h"

namespace Keldra2 {

class Quon;

class RegionHelper : public QObject {
    Q_OBJECT

public:
    using RECTF = Keldra2::RECTF;
    static RECTF ToRectF(const QRectF& r) {
        return RECTF{static_cast<float>(r.left()), static_cast<float>(r.top()),
                     static_cast<float>(r.left() + r.width()), static_cast<float>(r.top() + r.height())};
    }
    static QRectF FromRectF(const RECTF& r) { return QRectF(r.l, r.t, r.r - r.l, r.b - r.t); }

    static constexpr int EnabledInterval = 550;
    static constexpr int ChangeInterval = 500;

    explicit RegionHelper(Quon* quon);
    ~RegionHelper() override;

    // The change timer while the host renders regions, else the enabled timer.
    void Start();
    void Stop();
    void RenderStarted();
    void RenderEnded();
    // After a drag render: follow the host's region from now on.
    void RegionModeSet();
    // The host's region as fractions of the output; empty when there is none.
    QRectF GetRegion() const;
    void SetRegion(const QRectF& r);
    void Dispose();

    bool WasEditingBeforeRender() const { return wasEditingBeforeRender; }
    bool EnabledTimerRunning() const { return regionEnabledTimer && regionEnabledTimer->isActive(); }
    bool ChangeTimerRunning() const { return regionChangeTimer && regionChangeTimer->isActive(); }
    // One tick of each, as the timers run them.
    void ChangeTick();
    void EnabledTick();

private:
    void OnStartRegion();
    void OnEndRegion();
    void OnCloseRegion();

    Quon* quon;
    QTimer* regionEnabledTimer = nullptr;
    QTimer* regionChangeTimer = nullptr;
    bool wasEditingBeforeRender = false;
};

}  // namespace Keldra2
