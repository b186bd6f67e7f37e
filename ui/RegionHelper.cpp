/*
 * Two QTimers share the polling and hand over to each other. EnabledTick passes control to the
 * change timer once the host is editing its region and the viewer is not, while ChangeTick
 * restarts the enabled timer when the host is not rendering regions. The constructor leaves both
 * stopped, and Start picks the first to run. Nothing recreates them after Dispose.
 */
#include "ui/RegionHelper.h"

#include "ui/Quon.h"
#include "ui/history/Logger.h"

namespace Keldra2 {

RegionHelper::RegionHelper(Quon* q) : QObject(nullptr), quon(q) {
    connect(quon, &Quon::StartRegion, this, &RegionHelper::OnStartRegion);
    connect(quon, &Quon::CloseRegion, this, &RegionHelper::OnCloseRegion);
    connect(quon, &Quon::EndRegion, this, &RegionHelper::OnEndRegion);
    // Both tick on the interface thread: they ask the host and change the viewer.
    regionEnabledTimer = new QTimer(this);
    regionEnabledTimer->setInterval(EnabledInterval);
    connect(regionEnabledTimer, &QTimer::timeout, this, &RegionHelper::EnabledTick);
    regionChangeTimer = new QTimer(this);
    regionChangeTimer->setInterval(ChangeInterval);
    connect(regionChangeTimer, &QTimer::timeout, this, &RegionHelper::ChangeTick);
    InitRegionInterface();
}

RegionHelper::~RegionHelper() { Dispose(); }

void RegionHelper::Start() {
    if (!regionChangeTimer) return;
    if (IsRegionType())
        regionChangeTimer->start();
    else
        regionEnabledTimer->start();
}

void RegionHelper::Stop() {
    if (regionEnabledTimer) regionEnabledTimer->stop();
    if (regionChangeTimer) regionChangeTimer->stop();
}

void RegionHelper::RenderStarted() {
    if (!IsRegionEditing()) return;
    Logger::Log("Region is editing. Closing for duration of render.");
    // InvokeEditRegion switches editing either way, so the flag records that it was closed here
    // and RenderEnded reopens nothing else.
    wasEditingBeforeRender = true;
    InvokeEditRegion();
}

void RegionHelper::RenderEnded() {
    if (!wasEditingBeforeRender) return;
    Logger::Log("Region was editing before render. Reopening region editing.");
    InvokeEditRegion();
    wasEditingBeforeRender = false;
}

void RegionHelper::RegionModeSet() {
    // The drag that came before stopped the change timer (its StartRegion) and
    // raises no EndRegion, so the change timer starts here whichever timer ran.
    regionEnabledTimer->stop();
    if (!ChangeTimerRunning()) regionChangeTimer->start();
}

QRectF RegionHelper::GetRegion() const {
    RECTF r;
    if (!KeldraGetRegion(&r)) return QRectF();
    return FromRectF(r);
}

void RegionHelper::SetRegion(const QRectF& r) { KeldraSetRegion(ToRectF(r)); }

void RegionHelper::Dispose() {
    // Deleting a child QObject also removes it from its parent, so the timers are not freed twice.
    // The nulls let the destructor run this again after an explicit call.
    delete regionEnabledTimer;
    delete regionChangeTimer;
    regionEnabledTimer = regionChangeTimer = nullptr;
}

void RegionHelper::ChangeTick() {
    // With no target viewport the timers are left as they are, so the running one asks again on
    // its next tick.
    if (GetTargetViewport() < 0) {
        quon->SetShowRegionRect(false);
        return;
    }
    const bool regionType = IsRegionType();
    if (regionType) {
        quon->SetRegionRectF(GetRegion());
        quon->SetShowRegionRect(true);
    } else {
        quon->SetShowRegionRect(false);
        // The change timer may still be running at this point; the next EnabledTick either stops
        // it or keeps it as the only one.
        if (regionEnabledTimer && !regionEnabledTimer->isActive()) regionEnabledTimer->start();
    }
    quon->SetEditingRegion(regionType && IsRegionEditing());
}

void RegionHelper::EnabledTick() {
    if (!quon->EditingRegionInQuon() && IsRegionEditing()) {
        if (regionEnabledTimer) regionEnabledTimer->stop();
        if (regionChangeTimer) regionChangeTimer->start();
        return;
    }
    if (regionChangeTimer) regionChangeTimer->stop();
    ChangeTick();
}

void RegionHelper::OnStartRegion() {
    // The host's region must not overwrite the one being drawn.
    if (ChangeTimerRunning()) regionChangeTimer->stop();
}

void RegionHelper::OnEndRegion() {
    // Written before polling resumes, so that the next tick does not fetch the region from before
    // the drag.
    SetRegion(quon->RegionRectF());
    if (regionChangeTimer && !regionChangeTimer->isActive()) regionChangeTimer->start();
}

void RegionHelper::OnCloseRegion() {
    // Without the check, the switch would open editing when it is already closed.
    if (IsRegionEditing()) InvokeEditRegion();
}

}  // namespace Keldra2
