#include "ui/Root.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>

#include "ui/Format.h"
#include "ui/NativeMethods.h"
#include "ui/Prompts.h"
#include "ui/Resources.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/SystemInfo.h"
#include "ui/history/Logger.h"

namespace Keldra2 {
namespace {

std::unique_ptr<SettingsClass> g_settings;
std::unique_ptr<SystemInfo> g_systemInfo;

void Dispose(QObject* old) {
    if (!old) return;
    // Scripts may still hold the old object for the rest of their call.
    if (QCoreApplication::instance())
        old->deleteLater();
    else
        delete old;
}

// Moves `from` to `to` unless `to` exists; false when nothing was moved.
bool RenameNoReplace(const QString& from, const QString& to) {
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
    if (renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a hard link never replaces either.
    if (link(a.constData(), b.constData()) != 0) return false;
    unlink(a.constData());
    return true;
}

}  // namespace

QString Root::settingsFile;
WindowWrapper Root::Wrapper;
bool Root::Unicode = false;
bool Root::RenderSlaveMode = false;
bool Root::Initialized = false;
bool Root::ShowTime = false;
bool Root::isRendering = false;
bool Root::mouseTrackingSupported = false;
int Root::step = 0;

QColor Root::ForeColor, Root::BackColor, Root::CheckedColor, Root::FrameLowColor, Root::FrameHighColor,
    Root::WindowColor, Root::WindowTextColor, Root::DisabledTextColor(140, 140, 140);
QBrush Root::ForeBrush, Root::BackBrush, Root::CheckedBrush, Root::WindowTextBrush, Root::DisabledTextBrush;
QPen Root::ForePen, Root::BackPen, Root::FrameLowPen, Root::FrameHighPen;

Root::Root(QObject* parent) : QObject(parent) {}

QColor Root::CreateColor(int colorManId) {
    uint8_t r = 0, g = 0, b = 0;
    GetMaxUIColor(colorManId, r, g, b);
    return QColor(r, g, b);
}

void Root::InitColors() {
    // The host's ColorManID values.
    enum {
        kBackground = 0,
        kText = 1,
        kHilight = 5,
        kShadow = 6,
        kWindow = 7,
        kWindowText = 12,
        kPressedButton = 25
    };
    ForeColor = CreateColor(kText);
    BackColor = CreateColor(kBackground);
    CheckedColor = CreateColor(kPressedButton);
    FrameLowColor = CreateColor(kHilight);
    FrameHighColor = CreateColor(kShadow);
    WindowColor = CreateColor(kWindow);
    WindowTextColor = CreateColor(kWindowText);
    DisabledTextColor = QColor(140, 140, 140);
    ForeBrush = QBrush(ForeColor);
    BackBrush = QBrush(BackColor);
    CheckedBrush = QBrush(CheckedColor);
    WindowTextBrush = QBrush(WindowTextColor);
    DisabledTextBrush = QBrush(DisabledTextColor);
    ForePen = QPen(ForeColor, 1);
    BackPen = QPen(BackColor, 2);
    FrameLowPen = QPen(FrameLowColor, 1);
    FrameHighPen = QPen(FrameHighColor, 1);
}

void Root::UIColorsChanged() { InitColors(); }

SettingsClass* Root::Settings() { return g_settings.get(); }

void Root::SetSettings(std::unique_ptr<SettingsClass> settings) {
    SettingsClass* old = g_settings.release();
    g_settings = std::move(settings);
    if (old != g_settings.get()) Dispose(old);
}

SystemInfo* Root::GetSystemInfo() { return g_systemInfo.get(); }
QObject* Root::SettingsObject() const { return g_settings.get(); }
QObject* Root::SystemInfoObject() const { return g_systemInfo.get(); }

void Root::Reset() {
    SetSettings(nullptr);
    Dispose(g_systemInfo.release());
    settingsFile.clear();
    Wrapper = WindowWrapper();
    Unicode = RenderSlaveMode = Initialized = ShowTime = isRendering = mouseTrackingSupported = false;
    step = 0;
}

void Root::Log(const QString& text) { Logger::Log(text); }

void Root::InitSettings() {
    if (RenderSlaveMode) {
        SetSettings(std::make_unique<SettingsClass>());
        return;
    }
    InitSettings(NativeMethods::PlugCfgDirPath());
}

void Root::InitSettings(const QString& folder) {
    if (folder.isEmpty()) {
        // No configuration folder: nothing to read, and nowhere to write.
        settingsFile.clear();
        SetSettings(std::make_unique<SettingsClass>());
        return;
    }
    settingsFile = folder + QStringLiteral("/Keldra2.cfg");
    if (!QFileInfo::exists(settingsFile)) {
        SetSettings(std::make_unique<SettingsClass>());
        return;
    }
    try {
        SettingsClass::Load();
        if (!Settings()) SetSettings(std::make_unique<SettingsClass>());
    } catch (const std::exception& e) {
        QString message, inner;
        if (auto* file = dynamic_cast<const SettingsFileError*>(&e)) {
            message = file->Message;
            inner = file->Inner;
        } else {
            message = QString::fromStdString(e.what());
        }
        CurrentPrompts().show(Format(Resources::RootSettingsMismatchA(), message, inner),
                              Prompts::Icon::Error);
        // An earlier backup is never replaced: then the unreadable file stays.
        RenameNoReplace(settingsFile, folder + QStringLiteral("/Keldra2_BACKUP.cfg"));
        SetSettings(std::make_unique<SettingsClass>());
    }
}

void Root::InitLogger() {
    SettingsClass* s = Settings();
    if (!s) return;
    Logger::SetLoggingMode(s->loggingMode);
    if (s->loggingMode == 2) Logger::SetLoggingFile(s->logFile);
}

int Root::Initialize(qint64 hwnd, bool unicode) {
    Initialized = false;
    Unicode = unicode;
    try {
        step = 3000;
        RenderSlaveMode = NativeMethods::RenderSlave();
        step = 3010;
        Wrapper = WindowWrapper(hwnd);
        step = 3012;
        InitColors();
        step = 3020;
        InitSettings();
        step = 3030;
        InitLogger();
        step = 3170;
        Dispose(g_systemInfo.release());
        g_systemInfo = std::make_unique<SystemInfo>();
    } catch (const std::exception& e) {
        if (!RenderSlaveMode)
            CurrentPrompts().show(Format(Resources::RootFailedInit(), step, QString::fromStdString(e.what())),
                                  Prompts::Icon::Error);
        return -step;
    }
    step = 0;
    Initialized = true;
    return 1;
}

}  // namespace Keldra2
