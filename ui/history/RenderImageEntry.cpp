/*
 * Sets up a history entry over a running render and estimates how long the whole render takes.
 * Initialize records the start time and view, opens the main element's live buffer, appends the
 * host's render elements and then notifies the auto saver. It has to run before
 * UpdateEstimatedRenderTime, which measures from that start time.
 */
#include "ui/history/RenderImageEntry.h"

#include <QFile>

#include "ui/AutoSaver.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/history/Logger.h"

namespace Keldra2 {

RenderImageEntry::RenderImageEntry(History* owner, const QString& maxFileName, RendererType* rendererType,
                                   const QVariant& instance)
    : ImageEntry(owner) {
    maxFilename = maxFileName;
    SetRenderer(rendererType);
    rendererInstance = instance;
}

bool RenderImageEntry::Initialize() {
    renderStartTimeDT = QDateTime::currentDateTime();
    estimatedRenderTime = Unknown;
    isRendering = true;
    char name[64] = {};
    viewNodeHandle = GetActiveViewportName(name, true);
    view = QString::fromUtf8(name);
    CamLinkStateChanged(Root::CurrentSettings().camLink);
    renderStartTime = Now12h();

    // The element list must not be empty here, as front() needs an existing main element.
    RenderElement& main = elements.front();
    InitLiveBuffer(main.id, QFile::encodeName(main.filename).constData(), width, height, pixelAspect);
    main.depth = GetDepth(main.id);
    originalGamma = GetCurrentGamma();

    const int count = GetNumActiveRenderElements();
    for (int index = 0; index < count; ++index) {
        const int id = GetUniqueID();
        const QString path = GetUniqueFilename(index + 1);
        char elementName[32] = {};
        if (GetRenderElement(index, id, QFile::encodeName(path).constData(), elementName, false) == 0) {
            // A result of 0 means no element was delivered, so its id is given back and nothing is
            // listed.
            ReleaseId(id);
            continue;
        }
        RenderElement e(id, QString::fromUtf8(elementName), path, ElementType::RenderElement);
        e.depth = GetDepth(id);
        elements.push_back(e);
    }
    titleString = title = view;
    if (AutoSaver* saver = Root::GetAutoSaver()) saver->RenderStarted(this);
    return true;
}

void RenderImageEntry::UpdateEstimatedRenderTime() {
    UpdateEstimatedRenderTime(QDateTime::currentDateTime(), GetRenderProgress());
}

void RenderImageEntry::UpdateEstimatedRenderTime(const QDateTime& now, unsigned progress) {
    const qint64 elapsed = renderStartTimeDT.msecsTo(now);
    // Progress that drops, say from 90 to 5, marks a new stage; the time elapsed so far becomes
    // the fixed base.
    if (progress < lastProgress || !currentStageStart.isValid()) {
        // A new stage of the render begins.
        currentStageStart = now;
        completedStagesRenderTime = elapsed;
    }
    lastProgress = progress;
    estimatedRenderTime = completedStagesRenderTime;
    // Scales the stage's time to 100 percent: base 60 s, 30 s into the stage at 25 percent gives
    // 60 + 30 / 0.25 = 180 s. At 0 the base stands alone, avoiding a division by zero.
    if (progress > 0)
        estimatedRenderTime +=
            static_cast<qint64>(static_cast<double>(currentStageStart.msecsTo(now)) / (progress / 100.0));
}

QString RenderImageEntry::EstimatedTimeString() const {
    if (estimatedRenderTime == Unknown) return QString();
    return DurationText(estimatedRenderTime);
}

}  // namespace Keldra2
