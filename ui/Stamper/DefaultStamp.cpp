/*
 * Applies the user's default-stamp setting by loading the file into the stamp or switching the
 * stamp off.
 */
#include "ui/Stamper/DefaultStamp.h"

#include <QFileInfo>
#include <exception>

#include "ui/Settings/SettingsClass.h"
#include "ui/Stamper/StampingInfo.h"
#include "ui/history/Logger.h"

namespace Keldra2::Stamper {

void LoadDefaultStamp(StampingInfo& stamp, const SettingsClass& settings) {
    if (!settings.useDefaultStamp || settings.defaultStampPath.isEmpty() ||
        !QFileInfo::exists(settings.defaultStampPath)) {
        stamp.Active = false;
        return;
    }
    try {
        stamp.LoadFromFile(settings.defaultStampPath, false);
    } catch (const std::exception& e) {
        Logger::Log(QStringLiteral("The default stamp could not be loaded: ") + QString::fromUtf8(e.what()));
    }
    // Set after the load, because LoadFromFile may take Active from the file; it also holds when
    // loading failed.
    stamp.Active = true;
}

}  // namespace Keldra2::Stamper
