// The root of the user-interface module: the start-up script creates it as
// "Keldra2.Root" and calls Initialize once. All its state is process-wide.
#pragma once

#include <QBrush>
#include <QColor>
#include <QObject>
#include <QPen>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "ui/WindowWrapper.h"

class QWidget;

namespace Keldra2 {

class AutoSaver;
class History;
class Quon;
class SettingsClass;
class SystemInfo;
class IconProvider;
class FlyoffMenu;
class Toolbar;
class MainWindow;
class MaxWindow;
class ToggleWindow;
class FilmStrip;
class FilmStripHostForm;

// The root's static events (no sender, no arguments).
class RootEvents : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void SettingsChanged();
    void MainWindowSizeChanged();
};

class Root : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* settings READ SettingsObject)
    Q_PROPERTY(QObject* systemInfo READ SystemInfoObject)
    Q_PROPERTY(QObject* history READ HistoryObject)
    Q_PROPERTY(QObject* quon READ QuonObject)
    Q_PROPERTY(bool showTime READ GetShowTime WRITE SetShowTime)
    Q_PROPERTY(bool Initialized READ IsInitialized)
    Q_PROPERTY(bool RenderSlaveMode READ IsRenderSlaveMode)
    Q_PROPERTY(bool IsRendering READ GetIsRendering WRITE SetIsRendering NOTIFY IsRenderingChanged)
    Q_PROPERTY(bool MouseTrackingSupported READ GetMouseTrackingSupported WRITE SetMouseTrackingSupported)
    Q_PROPERTY(QObject* toolbar READ ToolbarObject)
    Q_PROPERTY(QObject* FilmStrip READ FilmStripObject)
    Q_PROPERTY(QObject* filmStripHostForm READ FilmStripHostFormObject)

public:
    static constexpr const char* KELDRADLX = "Keldra2.dlx";
    static constexpr float KeldraVersion = 2.81f;

    explicit Root(QObject* parent = nullptr);

    // `hwnd` is the host main window; `unicode` selects the wide-text exports.
    // 1 when every step succeeded, else minus the number of the failed step.
    Q_INVOKABLE int Initialize(qint64 hwnd, bool unicode);
    Q_INVOKABLE void Log(const QString& text);
    // ---- the window takeover, the library's and the start-up script's calls ----
    // The host shows a frame dialog: take it over (errors go back to the caller).
    Q_INVOKABLE void ImageViewerVisible(qint64 mainWindow);
    // After a render stopped.
    Q_INVOKABLE void PostRender();
    // After each rendered frame whose output the host saves.
    Q_INVOKABLE void PostRenderFrame();
    // Before each frame of a render: the frame number goes to image A.
    Q_INVOKABLE void SetFrame(int frame);
    // The last call before the host exits.
    Q_INVOKABLE void OnShutdown();
    Q_INVOKABLE QString GetCurrentCCString();
    Q_INVOKABLE void SetCurrentCCString(const QString& text);
    Q_INVOKABLE QString GetColorInfoByViewContainerString();
    Q_INVOKABLE void SetColorInfoByViewContainserString(const QString& text);
    // The scene slot of the global stamp: empty unless the settings keep stamps
    // in scenes or network renders carry them; a string that is no stamp is
    // logged and leaves the stamp as it was.
    Q_INVOKABLE QString GetCurrentStamperString();
    Q_INVOKABLE void SetCurrentStamperString(const QString& text);
    // The network-render output settings for the scene: empty text unless
    // network renders save their output.
    Q_INVOKABLE QString GetBackburnerOutputSettings();
    // On a render node: empty text does nothing; other text becomes the
    // settings, and text that is no such settings is an error to the caller.
    Q_INVOKABLE void SetBackburnerOutputSettings(const QString& text);

    static IconProvider* GetIconProvider();
    static Keldra2::FlyoffMenu* GetFlyoffMenu();
    static Keldra2::Toolbar* GetToolbar();
    static Keldra2::MainWindow* GetMainWindow();
    static Keldra2::MaxWindow* GetMaxWindow();
    static std::vector<std::unique_ptr<ToggleWindow>>& ToggleWindows();
    static RootEvents* Events();
    // Whether image A is a bake entry (installed with the history; none: no).
    static std::function<bool()> ImageAIsBake;
    // Tests make a step of Initialize fail here (called with each step's number).
    static std::function<void(int step)> BeforeStep;

    // Registers a window and its child windows with the host as modeless dialogs
    // (the host's keyboard handling leaves them alone), or undoes it.
    static void RegisterControl(QWidget* control);
    static void UnRegisterControl(QWidget* control);
    static void RegisterHandle(qint64 handle);
    static void UnRegisterHandle(qint64 handle);
    static void ExecuteMaxScript(const QString& script);
    static void OnSettingsChanged();
    static void OnMainWindowSizeChanged();

    // Start-up checks.
    static void CheckForOldVersion();
    static void CheckForDebugLogActive();
    static void CheckTempFolderSize();
    // ---- end of the window takeover's calls ----

    // The step that failed (0 when none); tests and the error box read it.
    static int LastStep() { return step; }

    static SettingsClass* Settings();
    // Takes the new settings; the old object goes when the event loop next runs.
    static void SetSettings(std::unique_ptr<SettingsClass> settings);
    static Keldra2::SystemInfo* GetSystemInfo();
    // The settings, or the defaults before there are any.
    static SettingsClass& CurrentSettings();
    static Keldra2::Quon* GetQuon();
    // The toolbar band above the viewer's canvas: 32 pixels at the interface's scale.
    static int ToolbarHeight();
    static Keldra2::History* GetHistory();
    static Keldra2::FilmStrip* GetFilmStrip();
    static Keldra2::FilmStripHostForm* GetFilmStripHostForm();
    static Keldra2::AutoSaver* GetAutoSaver();

    // The settings at start-up: defaults in a render slave, else the file in the
    // host's plug-in configuration folder (moved aside when unreadable).
    static void InitSettings();
    // The same with the configuration folder given.
    static void InitSettings(const QString& folder);
    // The logger's mode and file from the settings.
    static void InitLogger();
    // Forgets every shared object (tests start from here).
    static void Reset();

    // The host's interface colours and the brushes and pens made from them.
    static QColor CreateColor(int colorManId);
    static void InitColors();
    // The colours again after the host's scheme changed.
    Q_INVOKABLE void UIColorsChanged();

    static QColor ForeColor, BackColor, CheckedColor, FrameLowColor, FrameHighColor, WindowColor,
        WindowTextColor, DisabledTextColor;
    static QBrush ForeBrush, BackBrush, CheckedBrush, WindowTextBrush, DisabledTextBrush;
    static QPen ForePen, BackPen, FrameLowPen, FrameHighPen;

    static QString settingsFile;
    static WindowWrapper Wrapper;
    static bool Unicode;
    static bool RenderSlaveMode;
    static bool Initialized;
    static bool ShowTime;
    static bool isRendering;
    // Milliseconds of the last display call.
    static int processingTime;
    // The priority class a render start lowered (0: none remembered).
    static quint32 processPriority;

Q_SIGNALS:
    void IsRenderingChanged();

private:
    QObject* SettingsObject() const;
    QObject* SystemInfoObject() const;
    QObject* HistoryObject() const;
    QObject* QuonObject() const;
    bool GetShowTime() const { return ShowTime; }
    void SetShowTime(bool v) { ShowTime = v; }
    bool IsInitialized() const { return Initialized; }
    bool IsRenderSlaveMode() const { return RenderSlaveMode; }
    bool GetIsRendering() const { return isRendering; }
    void SetIsRendering(bool v) {
        if (v == isRendering) return;
        isRendering = v;
        Q_EMIT IsRenderingChanged();
    }
    QObject* ToolbarObject() const;
    QObject* FilmStripObject() const;
    QObject* FilmStripHostFormObject() const;
    bool GetMouseTrackingSupported() const;
    void SetMouseTrackingSupported(bool v);

    static int step;
};

}  // namespace Keldra2
