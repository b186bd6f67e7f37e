// The entry of a captured render: live over the host's render bitmap and its
// render elements until the render ends.
#pragma once

#include <QDateTime>
#include <limits>

#include "ui/history/ImageEntry.h"

namespace Keldra2 {

class RenderImageEntry : public ImageEntry {
    Q_OBJECT
public:
    RenderImageEntry(History* history, const QString& maxFileName, RendererType* rendererType,
                     const QVariant& rendererInstance);

    bool Initialize() override;

    static constexpr qint64 Unknown = std::numeric_limits<qint64>::max();
    // From the host's render progress.
    void UpdateEstimatedRenderTime();
    void UpdateEstimatedRenderTime(const QDateTime& now, unsigned progress);
    // Milliseconds; Unknown until a progress was seen.
    qint64 EstimatedRenderTime() const { return estimatedRenderTime; }
    // "hh:mm:ss", empty while unknown.
    QString EstimatedTimeString() const;

private:
    qint64 estimatedRenderTime = Unknown;
    QDateTime currentStageStart;
    qint64 completedStagesRenderTime = 0;
    unsigned lastProgress = 0;
};

}  // namespace Keldra2
