// The default stamp, loaded at start-up.
#pragma once

namespace Keldra2 {
class SettingsClass;
}

namespace Keldra2::Stamper {

class StampingInfo;

// With `useDefaultStamp` and an existing `defaultStampPath`: that file replaces
// the layers and the stamp is switched on, whatever the file says (a file that
// cannot be read is passed over). Otherwise the stamp is switched off.
void LoadDefaultStamp(StampingInfo& stamp, const SettingsClass& settings);

}  // namespace Keldra2::Stamper
