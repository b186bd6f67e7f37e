// The stamp's places outside its files: the scene slot the start-up script
// fills and reads, and the default stamp loaded at start-up.
#pragma once

#include <QString>

namespace Keldra2 {
class SettingsClass;
}

namespace Keldra2::Stamper {

class StampingInfo;

// The scene string for a scene being saved: empty unless the settings keep
// stamps in scenes or network renders carry them (their jobs always need the
// stamp); empty too when it cannot be made in three attempts.
QString SceneStringForSaving(const StampingInfo& stamp, const SettingsClass& settings);
// A scene's string on opening, logged as it goes; a string that is no stamp
// leaves the stamp as it was.
void LoadSceneString(StampingInfo& stamp, const QString& text);
// With `useDefaultStamp` and an existing `defaultStampPath`: that file replaces
// the layers and the stamp is switched on, whatever the file says (a file that
// cannot be read is passed over). Otherwise the stamp is switched off.
void LoadDefaultStamp(StampingInfo& stamp, const SettingsClass& settings);

}  // namespace Keldra2::Stamper
