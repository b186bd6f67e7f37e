// The user's preferences: one object, held as Root.Settings, stored as "Keldra2.cfg".
#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <memory>
#include <stdexcept>

#include "ui/Settings/ExternalApplication.h"

namespace Keldra2 {

enum class CheckForUpdatesPeriod { Session = 0, Day = 1, Week = 2, Month = 3 };

// A settings file that cannot be read: the message and the inner error's message,
// as the error box shows them.
class SettingsFileError : public std::runtime_error {
public:
    SettingsFileError(const QString& message, const QString& inner)
        : std::runtime_error(message.toStdString()), Message(message), Inner(inner) {}
    QString Message;
    QString Inner;
};

class SettingsClass : public QObject {
    Q_OBJECT
    // Every field the start-up script or the preferences read by name.
    Q_PROPERTY(QString username MEMBER username)
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(QColor customBGColor MEMBER customBGColor)
    Q_PROPERTY(float version MEMBER version)
    Q_PROPERTY(int lastSettingsPage MEMBER lastSettingsPage)
    Q_PROPERTY(bool enabledOnStartup MEMBER enabledOnStartup)
    Q_PROPERTY(bool alwaysOnTop MEMBER alwaysOnTop)
    Q_PROPERTY(bool sizeWarning MEMBER sizeWarning)
    Q_PROPERTY(int sizeWarningSize MEMBER sizeWarningSize)
    Q_PROPERTY(bool ShowDeleteWarning MEMBER ShowDeleteWarning)
    Q_PROPERTY(bool checkForUpdates MEMBER checkForUpdates)
    Q_PROPERTY(int checkForUpdatesPeriod READ CheckForUpdatesPeriodValue WRITE SetCheckForUpdatesPeriodValue)
    Q_PROPERTY(float latestVersionOnNet MEMBER latestVersionOnNet)
    Q_PROPERTY(float latestVersionAskedAbout MEMBER latestVersionAskedAbout)
    Q_PROPERTY(bool remindAboutNewVersion MEMBER remindAboutNewVersion)
    Q_PROPERTY(QDateTime lastCheckForUpdates MEMBER lastCheckForUpdates)
    Q_PROPERTY(QColor canvasColor MEMBER canvasColor)
    Q_PROPERTY(QColor controlsColor MEMBER controlsColor)
    Q_PROPERTY(QColor guidesColor MEMBER guidesColor)
    Q_PROPERTY(bool showSplitline MEMBER showSplitline)
    Q_PROPERTY(bool showRenderTime MEMBER showRenderTime)
    Q_PROPERTY(int showRenderTimeLocation MEMBER showRenderTimeLocation)
    Q_PROPERTY(bool showScrollbars MEMBER showScrollbars)
    Q_PROPERTY(bool interpolatedZoom MEMBER interpolatedZoom)
    Q_PROPERTY(bool showClamped MEMBER showClamped)
    Q_PROPERTY(bool camLink MEMBER camLink)
    Q_PROPERTY(bool saveCCinScene MEMBER saveCCinScene)
    Q_PROPERTY(bool disableCCOutput MEMBER disableCCOutput)
    Q_PROPERTY(bool disableCC_RE MEMBER disableCC_RE)
    Q_PROPERTY(bool disableFiltersDuringRender MEMBER disableFiltersDuringRender)
    Q_PROPERTY(bool disableIccOutput MEMBER disableIccOutput)
    Q_PROPERTY(int imageSaveMode MEMBER imageSaveMode)
    Q_PROPERTY(bool disableCC_GB MEMBER disableCC_GB)
    Q_PROPERTY(bool disableGamma_GB MEMBER disableGamma_GB)
    Q_PROPERTY(int gammaResetMode MEMBER gammaResetMode)
    Q_PROPERTY(bool useMaxGammaForOutput MEMBER useMaxGammaForOutput)
    Q_PROPERTY(bool disableGamma_RE MEMBER disableGamma_RE)
    Q_PROPERTY(bool disableSRGBForOutput MEMBER disableSRGBForOutput)
    Q_PROPERTY(bool scaleLayers MEMBER scaleLayers)
    Q_PROPERTY(bool saveStampingInScene MEMBER saveStampingInScene)
    Q_PROPERTY(bool useDefaultStamp MEMBER useDefaultStamp)
    Q_PROPERTY(QString defaultStampPath MEMBER defaultStampPath)
    Q_PROPERTY(bool showPhotoshopIfAvailable MEMBER showPhotoshopIfAvailable)
    Q_PROPERTY(int lastUsedApp MEMBER lastUsedApp)
    Q_PROPERTY(bool storeGBufferChannel MEMBER storeGBufferChannel)
    Q_PROPERTY(bool storeRenderElements MEMBER storeRenderElements)
    Q_PROPERTY(bool suppressDisplayElements MEMBER suppressDisplayElements)
    Q_PROPERTY(bool storeWhenDisabled MEMBER storeWhenDisabled)
    Q_PROPERTY(int maxHistorySize MEMBER maxHistorySize)
    Q_PROPERTY(bool discardLastImage MEMBER discardLastImage)
    Q_PROPERTY(QString historyPath MEMBER historyPath)
    Q_PROPERTY(bool deleteHistoryOnShutdown MEMBER deleteHistoryOnShutdown)
    Q_PROPERTY(bool ignoreGBufferForOutput MEMBER ignoreGBufferForOutput)
    Q_PROPERTY(bool vrayForce32Bit MEMBER vrayForce32Bit)
    Q_PROPERTY(bool vrayForceQuon MEMBER vrayForceQuon)
    Q_PROPERTY(bool outputAfterRender MEMBER outputAfterRender)
    Q_PROPERTY(bool outputBackburnerRenders MEMBER outputBackburnerRenders)
    Q_PROPERTY(int outputFolderMode MEMBER outputFolderMode)
    Q_PROPERTY(QString outputSubFolder MEMBER outputSubFolder)
    Q_PROPERTY(QString outputPermFolder MEMBER outputPermFolder)
    Q_PROPERTY(int outputPrefixSuffixMode MEMBER outputPrefixSuffixMode)
    Q_PROPERTY(QString outputPrefixSuffix MEMBER outputPrefixSuffix)
    Q_PROPERTY(bool autoSaveTimer MEMBER autoSaveTimer)
    Q_PROPERTY(int autoSaveInterval MEMBER autoSaveInterval)
    Q_PROPERTY(bool IncludeAllElementsInPsd MEMBER IncludeAllElementsInPsd)
    Q_PROPERTY(bool PsdAlphaAsMask MEMBER PsdAlphaAsMask)
    Q_PROPERTY(bool disableHistogramOnRender MEMBER disableHistogramOnRender)
    Q_PROPERTY(bool useAdvancedOptimizations MEMBER useAdvancedOptimizations)
    Q_PROPERTY(bool autoJumpToRenderingQuon MEMBER autoJumpToRenderingQuon)
    Q_PROPERTY(bool forceLowThreadPriority MEMBER forceLowThreadPriority)
    Q_PROPERTY(int loggingMode MEMBER loggingMode)
    Q_PROPERTY(QString logFile MEMBER logFile)
    Q_PROPERTY(QRect PreferencesBounds MEMBER PreferencesBounds)
    // Properties over fields.
    Q_PROPERTY(QString XMLCustomBGColor READ XMLCustomBGColor WRITE SetXMLCustomBGColor)
    Q_PROPERTY(QString XMLCanvasColor READ XMLCanvasColor WRITE SetXMLCanvasColor)
    Q_PROPERTY(QString XMLControlsColor READ XMLControlsColor WRITE SetXMLControlsColor)
    Q_PROPERTY(QString XMLGuidesColor READ XMLGuidesColor WRITE SetXMLGuidesColor)
    Q_PROPERTY(QString XMLClampedColor READ XMLClampedColor WRITE SetXMLClampedColor)
    Q_PROPERTY(QColor ClampedColor READ ClampedColor WRITE SetClampedColor)
    Q_PROPERTY(bool StoreRTTImage READ StoreRTTImage WRITE SetStoreRTTImage)
    Q_PROPERTY(bool ShowPAR READ ShowPAR WRITE SetShowPAR)
    Q_PROPERTY(bool DisableDisplayRenderElements READ DisableDisplayRenderElements)

public:
    // The defaults; the native clamp colour and render-to-texture capture follow
    // the new object at once.
    explicit SettingsClass(QObject* parent = nullptr);

    QString username;  // null: no element in the file
    QString email;
    QColor customBGColor{0, 0, 0};
    // A new object carries the program's version, so a file saved from it is
    // not upgraded again; a file without a version element still reads as 0.
    float version;
    int lastSettingsPage = 0;
    bool enabledOnStartup = true;
    bool alwaysOnTop = false;
    bool sizeWarning = false;
    int sizeWarningSize = 1000;
    bool ShowDeleteWarning = true;
    bool checkForUpdates = false;
    Keldra2::CheckForUpdatesPeriod checkForUpdatesPeriod = Keldra2::CheckForUpdatesPeriod::Session;
    float latestVersionOnNet = 0;
    float latestVersionAskedAbout = 0;
    bool remindAboutNewVersion = false;
    QDateTime lastCheckForUpdates;
    QColor canvasColor{128, 128, 128};
    QColor controlsColor{255, 255, 255};
    QColor guidesColor{124, 252, 0};
    bool showSplitline = true;
    bool showRenderTime = true;
    int showRenderTimeLocation = 1;  // 0 top, 1 bottom
    bool showScrollbars = true;
    bool interpolatedZoom = false;
    bool showPAR = false;
    bool showClamped = false;
    bool camLink = false;
    bool saveCCinScene = true;
    bool disableCCOutput = false;
    bool disableCC_RE = false;
    bool disableFiltersDuringRender = true;
    bool disableIccOutput = true;
    int imageSaveMode = 0;
    bool disableCC_GB = false;
    bool disableGamma_GB = false;
    int gammaResetMode = 2;  // 0 linear, 1 host display gamma, 2 the image's own
    bool useMaxGammaForOutput = false;
    bool disableGamma_RE = false;
    bool disableSRGBForOutput = false;
    bool scaleLayers = false;
    bool saveStampingInScene = true;
    bool useDefaultStamp = false;
    QString defaultStampPath;
    bool showPhotoshopIfAvailable = true;
    int lastUsedApp = 0;
    QList<ExternalApplication> Apps;
    bool storeGBufferChannel = true;
    bool storeRenderElements = true;
    bool suppressDisplayElements = true;
    bool storeWhenDisabled = false;
    int maxHistorySize = 25;
    bool discardLastImage = false;
    QString historyPath;
    bool deleteHistoryOnShutdown = false;
    bool ignoreGBufferForOutput = false;
    bool vrayForce32Bit = false;
    bool vrayForceQuon = false;
    bool outputAfterRender = false;
    bool outputBackburnerRenders = false;
    int outputFolderMode = 1;  // 1 render output folder, 2 its sub-folder, 3 permanent folder
    QString outputSubFolder = QStringLiteral("Keldra/");
    QString outputPermFolder;
    int outputPrefixSuffixMode = 2;  // 1 prefix, 2 suffix
    QString outputPrefixSuffix = QStringLiteral("_Keldra");
    bool autoSaveTimer = false;
    int autoSaveInterval = 15;
    bool IncludeAllElementsInPsd = true;
    bool PsdAlphaAsMask = false;
    bool disableHistogramOnRender = true;
    bool useAdvancedOptimizations = true;
    bool autoJumpToRenderingQuon = true;
    bool forceLowThreadPriority = false;
    int loggingMode = 0;  // 0 off, 1 MAXScript Listener, 2 file
    QString logFile;
    QRect PreferencesBounds{0, 0, 0, 0};

    QString XMLCustomBGColor() const;
    void SetXMLCustomBGColor(const QString& text);
    QString XMLCanvasColor() const;
    void SetXMLCanvasColor(const QString& text);
    QString XMLControlsColor() const;
    void SetXMLControlsColor(const QString& text);
    QString XMLGuidesColor() const;
    void SetXMLGuidesColor(const QString& text);
    QString XMLClampedColor() const;
    void SetXMLClampedColor(const QString& text);
    QColor ClampedColor() const { return clampFlagColor_; }
    void SetClampedColor(const QColor& color);
    bool StoreRTTImage() const { return storeRTTImage_; }
    void SetStoreRTTImage(bool value);
    bool ShowPAR() const { return showPAR; }
    void SetShowPAR(bool value);
    bool DisableDisplayRenderElements() const { return storeRenderElements && suppressDisplayElements; }
    int CheckForUpdatesPeriodValue() const { return static_cast<int>(checkForUpdatesPeriod); }
    void SetCheckForUpdatesPeriodValue(int value);

    // Writes Root.Settings to Root.settingsFile.
    Q_INVOKABLE void Save();
    // Reads Root.settingsFile into Root.Settings, then upgrades it.
    static void Load();
    // Nothing when the file does not exist; otherwise the file's object becomes
    // Root.Settings. Throws SettingsFileError.
    static void Deserialize(const QString& fileName);
    // Written to a temporary file in the same folder and renamed into place;
    // throws std::runtime_error when that fails.
    void Serialize(const QString& fileName) const;
    void UpgradeToCurrentVersion();

    // The file's text, and a new object read from such text (throws SettingsFileError).
    QByteArray ToXml() const;
    static std::unique_ptr<SettingsClass> FromXml(const QByteArray& xml);

Q_SIGNALS:
    // The viewer recomputes its pixel aspect.
    void ShowPARChanged();

private:
    QColor clampFlagColor_{255, 0, 0};
    bool storeRTTImage_ = false;
};

// The colour text form of the settings, stamp files and scene strings: "r,g,b".
class Serialization {
public:
    static QString SerializeColor(const QColor& color);
    // Opaque; black when the text has fewer than three numbers or one is outside 0..255.
    static QColor DeSerialiazeColor(const QString& text);
};

}  // namespace Keldra2
