/*
 * Holds the behaviour behind the preferences: setters that pass a change on to the native side or
 * the viewer, the text form of colours, and the load, upgrade and save sequence. Load replaces the
 * shared Root settings from the file and then upgrades that new object, so the upgrade must come
 * after Deserialize. Save works on the shared object as well, whichever instance it is called on.
 */
#include "ui/Settings/SettingsClass.h"

#include "ui/NativeMethods.h"
#include "ui/Quon.h"
#include "ui/Root.h"

namespace Keldra2 {

SettingsClass::SettingsClass(QObject* parent)
    : QObject(parent),
      version(Root::KeldraVersion),
      lastCheckForUpdates(QDate(1, 1, 1), QTime(0, 0), Qt::LocalTime) {
    historyPath = NativeMethods::TempDirPath();
    outputPermFolder = historyPath;
    logFile = historyPath + QStringLiteral("/Keldra.log");
    // The default colour is sent here directly because SetClampedColor returns early for an equal
    // colour and would never send it.
    NativeMethods::ClampedColor(static_cast<uint8_t>(clampFlagColor_.red()),
                                static_cast<uint8_t>(clampFlagColor_.green()),
                                static_cast<uint8_t>(clampFlagColor_.blue()));
    NativeMethods::RTTCapture(storeRTTImage_);
}

QString SettingsClass::XMLCustomBGColor() const { return Serialization::SerializeColor(customBGColor); }
void SettingsClass::SetXMLCustomBGColor(const QString& text) {
    customBGColor = Serialization::DeSerialiazeColor(text);
}
QString SettingsClass::XMLCanvasColor() const { return Serialization::SerializeColor(canvasColor); }
void SettingsClass::SetXMLCanvasColor(const QString& text) {
    canvasColor = Serialization::DeSerialiazeColor(text);
}
QString SettingsClass::XMLControlsColor() const { return Serialization::SerializeColor(controlsColor); }
void SettingsClass::SetXMLControlsColor(const QString& text) {
    controlsColor = Serialization::DeSerialiazeColor(text);
}
QString SettingsClass::XMLGuidesColor() const { return Serialization::SerializeColor(guidesColor); }
void SettingsClass::SetXMLGuidesColor(const QString& text) {
    guidesColor = Serialization::DeSerialiazeColor(text);
}
QString SettingsClass::XMLClampedColor() const { return Serialization::SerializeColor(clampFlagColor_); }
void SettingsClass::SetXMLClampedColor(const QString& text) {
    // Goes through the setter so that a colour read from text also reaches NativeMethods.
    SetClampedColor(Serialization::DeSerialiazeColor(text));
}

void SettingsClass::SetClampedColor(const QColor& color) {
    if (color == clampFlagColor_) return;
    clampFlagColor_ = color;
    NativeMethods::ClampedColor(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                                static_cast<uint8_t>(color.blue()));
}

void SettingsClass::SetStoreRTTImage(bool value) {
    storeRTTImage_ = value;
    NativeMethods::RTTCapture(value);
}

void SettingsClass::SetShowPAR(bool value) {
    if (value == showPAR) return;
    showPAR = value;
    if (Quon* viewer = Root::GetQuon()) viewer->UpdatePixelAspectRatio();
    Q_EMIT ShowPARChanged();
}

void SettingsClass::SetCheckForUpdatesPeriodValue(int value) {
    // A number outside the enum leaves the old period in place.
    if (value >= 0 && value <= 3) checkForUpdatesPeriod = static_cast<Keldra2::CheckForUpdatesPeriod>(value);
}

void SettingsClass::Save() {
    if (SettingsClass* current = Root::Settings()) current->Serialize(Root::settingsFile);
}

void SettingsClass::Load() {
    Deserialize(Root::settingsFile);
    if (SettingsClass* current = Root::Settings()) current->UpgradeToCurrentVersion();
}

// The steps build up: version 0 runs through all three blocks, while 2.4 gets only the last one.
// The version is stamped before Save, so the file written carries it and the next load returns at
// the first line.
void SettingsClass::UpgradeToCurrentVersion() {
    if (version == Root::KeldraVersion) return;
    if (version < 2.3f) {
        saveCCinScene = true;
        saveStampingInScene = true;
        gammaResetMode = 2;
    }
    if (version < 2.4f) {
        disableFiltersDuringRender = true;
        deleteHistoryOnShutdown = true;
        saveCCinScene = true;
        saveStampingInScene = true;
    }
    if (version < 2.5f) showRenderTimeLocation = 1;
    version = Root::KeldraVersion;
    Save();
}

QString Serialization::SerializeColor(const QColor& color) {
    return QStringLiteral("%1,%2,%3").arg(color.red()).arg(color.green()).arg(color.blue());
}

QColor Serialization::DeSerialiazeColor(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    // Parts after the third are ignored and blanks around a number are allowed: "10, 20,30,9"
    // gives 10, 20, 30, while "10,20" gives black.
    if (parts.size() < 3) return QColor(0, 0, 0);
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        rgb[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || rgb[i] < 0 || rgb[i] > 255) return QColor(0, 0, 0);
    }
    return QColor(rgb[0], rgb[1], rgb[2]);
}

}  // namespace Keldra2
