/*
 * Moves a stamp to and from a scene's string and sets up the default stamp. Exceptions derived
 * from std::exception end here, in a retry or a log line, so callers see an empty string or carry
 * on.
 */
#include "ui/Stamper/StampScene.h"

#include <QFileInfo>
#include <exception>

#include "ui/Settings/SettingsClass.h"
#include "ui/Stamper/StampingInfo.h"
#include "ui/history/Logger.h"

namespace Keldra2::Stamper {

QString SceneStringForSaving(const StampingInfo& stamp, const SettingsClass& settings) {
    // Either setting is enough; with both off the stamp is not even serialized.
    if (!settings.saveStampingInScene && !settings.outputBackburnerRenders) return QString();
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            return stamp.Serialize();
        } catch (const std::exception&) {}
    }
    return QString();
}

void LoadSceneString(StampingInfo& stamp, const QString& text) {
    Logger::Log(QStringLiteral("Loading Stamper settings from scene..."));
    try {
        stamp.LoadFromString(text);
    } catch (const std::exception& e) {
        Logger::Log(QStringLiteral("Failed to load Stamper settings from file. Exception: ") +
                    QString::fromUtf8(e.what()));
        // Leaves before the success message below.
        return;
    }
    Logger::Log(QStringLiteral("Stamper settings loaded."));
}

void LoadDefaultStamp(StampingInfo& stamp, const SettingsClass& settings) {
    // The path is looked up on disk only when the setting is on and names a file.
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
    // Set after the load, which may bring its own Active value.
    stamp.Active = true;
}

}  // namespace Keldra2::Stamper
