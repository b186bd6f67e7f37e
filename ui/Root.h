// The root of the user-interface module: the start-up script creates it as
// "Keldra2.Root" and calls Initialize once. All its state is process-wide.
#pragma once

#include <QBrush>
#include <QColor>
#include <QObject>
#include <QPen>
#include <QPointer>
#include <QString>
#include <memory>

#include "ui/WindowWrapper.h"

namespace Keldra2 {

class SettingsClass;
class SystemInfo;

class Root : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* settings READ SettingsObject)
    Q_PROPERTY(QObject* systemInfo READ SystemInfoObject)
    Q_PROPERTY(QObject* history READ HistoryObject)
    Q_PROPERTY(bool showTime READ GetShowTime WRITE SetShowTime)
    Q_PROPERTY(bool Initialized READ IsInitialized)
    Q_PROPERTY(bool RenderSlaveMode READ IsRenderSlaveMode)
    Q_PROPERTY(bool IsRendering READ GetIsRendering WRITE SetIsRendering NOTIFY IsRenderingChanged)
    Q_PROPERTY(bool MouseTrackingSupported READ GetMouseTrackingSupported WRITE SetMouseTrackingSupported)

public:
    static constexpr const char* KELDRADLX = "Keldra2.dlx";
    static constexpr float KeldraVersion = 2.81f;

    explicit Root(QObject* parent = nullptr);

    // `hwnd` is the host main window; `unicode` selects the wide-text exports.
    // 1 when every step succeeded, else minus the number of the failed step.
    Q_INVOKABLE int Initialize(qint64 hwnd, bool unicode);
    Q_INVOKABLE void Log(const QString& text);
    // The start-up script's and the library's calls at render end and shutdown.
    Q_INVOKABLE void PostRender() {}
    Q_INVOKABLE void OnShutdown() {}

    // The step that failed (0 when none); tests and the error box read it.
    static int LastStep() { return step; }

    static SettingsClass* Settings();
    // Takes the new settings; the old object goes when the event loop next runs.
    static void SetSettings(std::unique_ptr<SettingsClass> settings);
    static Keldra2::SystemInfo* GetSystemInfo();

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
    static bool mouseTrackingSupported;

Q_SIGNALS:
    void IsRenderingChanged();

private:
    QObject* SettingsObject() const;
    QObject* SystemInfoObject() const;
    QObject* HistoryObject() const { return nullptr; }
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
    bool GetMouseTrackingSupported() const { return mouseTrackingSupported; }
    void SetMouseTrackingSupported(bool v) { mouseTrackingSupported = v; }

    static int step;
};

}  // namespace Keldra2
