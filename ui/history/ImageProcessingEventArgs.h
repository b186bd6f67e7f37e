// Progress of the slow effects of a display call.
#pragma once

#include <QMetaType>

namespace Keldra2 {

enum class ProcessingPhase : int { DoF = 0, Denoise = 1, Glare = 2 };

struct ImageProcessingEventArgs {
    ProcessingPhase Stage = ProcessingPhase::DoF;
    float Progress = 0;  // 0 ... 1
};

}  // namespace Keldra2

Q_DECLARE_METATYPE(Keldra2::ImageProcessingEventArgs)
