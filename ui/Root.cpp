/*
 * Owns the shared objects of the user-interface module, builds them in numbered steps and passes
 * the host's calls on to them. Initialize creates settings, windows, viewer, history, film strip
 * and auto-saver in an order where later objects use earlier ones; a std::exception on the way
 * becomes the negative step number. Afterwards the render, scene and shutdown calls reach those
 * objects through the file's global pointers, mostly checking for null because a call may come
 * before start-up or after Reset. Scene strings are serialised with retries on the way out, and
 * the colour and stamp loaders log a failure instead of raising it.
 */
#include "ui/Root.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>

#include <QDirIterator>
#include <QFile>

#include "engine/exports.h"
#include "platform/win32/hostwin.h"
#include "ui/AutoSaver.h"
#include "ui/BackburnerOutputSettings.h"
#include "ui/ColorCorrection/ColorInfo.h"
#include "ui/Dpi.h"
#include "ui/FilmStrip/FilmStrip.h"
#include "ui/FilmStrip/FilmStripHostForm.h"
#include "ui/Format.h"
#include "ui/MouseTracking.h"
#include "ui/NativeMethods.h"
#include "ui/Prompts.h"
#include "ui/Quon.h"
#include "ui/Resources.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Stamper/DefaultStamp.h"
#include "ui/Stamper/StampingInfo.h"
#include "ui/SystemInfo.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/Takeover/MaxWindow.h"
#include "ui/Takeover/ToggleWindow.h"
#include "ui/Takeover/WindowGrabber.h"
#include "ui/Toolbar/FlyoffMenu.h"
#include "ui/Toolbar/IconProvider.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/history/BakeImageEntry.h"
#include "ui/history/History.h"
#include "ui/history/ImageEntry.h"
#include "ui/history/Logger.h"

namespace Keldra2 {
namespace {

// These pointers own their objects. The accessors further down hand out raw pointers that are null
// before creation and after Reset, and callers must not delete them.
std::unique_ptr<SettingsClass> g_settings;
std::unique_ptr<SystemInfo> g_systemInfo;
// The window takeover's objects.
std::unique_ptr<IconProvider> g_iconProvider;
std::unique_ptr<FlyoffMenu> g_flyoffMenu;
std::unique_ptr<Toolbar> g_toolbar;
std::unique_ptr<MainWindow> g_mainWindow;
std::unique_ptr<MaxWindow> g_maxWindow;
std::vector<std::unique_ptr<ToggleWindow>> g_toggleWindows;

// Lets go of every host window the takeover hooked, toggle windows first.
void UnhookWindows() {
    g_toggleWindows.clear();
    if (g_toolbar) g_toolbar->SetHwnd(nullptr);
    // The qualified name calls the base class's SetHwnd directly, bypassing any override in
    // MainWindow.
    if (g_mainWindow) g_mainWindow->OverridenWindow::SetHwnd(nullptr);
    if (g_maxWindow) g_maxWindow->SetHwnd(nullptr);
}

// Unhooks everything while all the objects still exist, and only then destroys them one by one.
// Safe to repeat, since each pointer is tested or simply reset.
void ForgetWindows() {
    UnhookWindows();
    g_toolbar.reset();
    g_mainWindow.reset();
    g_maxWindow.reset();
    g_iconProvider.reset();
    g_flyoffMenu.reset();
}
std::unique_ptr<Quon> g_quon;
std::unique_ptr<History> g_history;
std::unique_ptr<AutoSaver> g_autoSaver;
// The strip may live in a host dialog bar, which deletes it with itself.
QPointer<FilmStrip> g_filmStrip;
std::unique_ptr<FilmStripHostForm> g_filmStripHostForm;

void ForgetFilmStrip() {
    // The strip goes before the form that was built around it. Deleting a widget takes it out of
    // its parent, so the form cannot delete it a second time, and the QPointer turns null by
    // itself, also when a host dialog bar deleted the strip earlier.
    delete g_filmStrip.data();
    g_filmStripHostForm.reset();
}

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
    // The kernel checks the target and renames in one step, so a file created at `to` in the
    // meantime is not overwritten. An existing target gives EEXIST, which ends in false below;
    // only EINVAL and ENOSYS lead on to the hard link.
    if (renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a hard link never replaces either.
    if (link(a.constData(), b.constData()) != 0) return false;
    // Until this call the file has both names, so an interruption in between loses no data.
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
int Root::processingTime = 0;
quint32 Root::processPriority = 0;
int Root::step = 0;
std::function<bool()> Root::ImageAIsBake;
std::function<void(int)> Root::BeforeStep;

// Apart from the fixed grey for disabled text, these are invalid colours until InitColors has run.
QColor Root::ForeColor, Root::BackColor, Root::CheckedColor, Root::FrameLowColor, Root::FrameHighColor,
    Root::WindowColor, Root::WindowTextColor, Root::DisabledTextColor(140, 140, 140);
QBrush Root::ForeBrush, Root::BackBrush, Root::CheckedBrush, Root::WindowTextBrush, Root::DisabledTextBrush;
QPen Root::ForePen, Root::BackPen, Root::FrameLowPen, Root::FrameHighPen;

Root::Root(QObject* parent) : QObject(parent) {}

QColor Root::CreateColor(int colorManId) {
    // Starts from black, which stays the result for any component the host call leaves unwritten.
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
    // Brushes and pens hold copies of the colours, so they have to be rebuilt after every colour
    // has its new value; changing a colour alone does not reach them.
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

void Root::UIColorsChanged() {
    // The shared colours are renewed first, so that the form and the toolbars below are refreshed
    // from the new values.
    InitColors();
    if (g_filmStripHostForm) g_filmStripHostForm->InitColors();
    // The forms of later parts recolour themselves through their own InitColors.
    if (g_toolbar) g_toolbar->Invalidate();
    for (auto& t : g_toggleWindows)
        if (t->toggleBar()) t->toggleBar()->Invalidate();
}

SettingsClass* Root::Settings() { return g_settings.get(); }

void Root::SetSettings(std::unique_ptr<SettingsClass> settings) {
    // The new object is installed before the old one is disposed of, so Settings() does not return
    // an object that is already on its way out. The comparison covers a caller that passes in the
    // very object already held, which must survive. A null argument is allowed and leaves no
    // settings, as Reset does.
    SettingsClass* old = g_settings.release();
    g_settings = std::move(settings);
    if (old != g_settings.get()) Dispose(old);
}

SystemInfo* Root::GetSystemInfo() { return g_systemInfo.get(); }
QObject* Root::SettingsObject() const { return g_settings.get(); }
QObject* Root::SystemInfoObject() const { return g_systemInfo.get(); }
QObject* Root::HistoryObject() const { return g_history.get(); }
QObject* Root::QuonObject() const { return g_quon.get(); }
Quon* Root::GetQuon() { return g_quon.get(); }
int Root::ToolbarHeight() {
    // Computed on the first call and then kept for the whole process, so a later change of scale
    // has no effect. A factor of 1.5 gives 48, and fractions are cut off.
    static const int height = static_cast<int>(32 * Dpi::DpiScalingFactor());
    return height;
}
History* Root::GetHistory() { return g_history.get(); }
FilmStrip* Root::GetFilmStrip() { return g_filmStrip.data(); }
FilmStripHostForm* Root::GetFilmStripHostForm() { return g_filmStripHostForm.get(); }
QObject* Root::FilmStripObject() const { return g_filmStrip.data(); }
QObject* Root::FilmStripHostFormObject() const { return g_filmStripHostForm.get(); }
AutoSaver* Root::GetAutoSaver() { return g_autoSaver.get(); }

SettingsClass& Root::CurrentSettings() {
    if (SettingsClass* s = g_settings.get()) return *s;
    // Made once and never deleted, so a reference handed out stays valid until the process ends.
    // Changes made to this object do not carry over to the settings installed later.
    static SettingsClass* defaults = new SettingsClass;
    return *defaults;
}

// Tears down in dependency order: the strip, which was built on the history, then the windows,
// then the title callback and the auto-saver, and finally history before viewer. History, viewer,
// settings and system information may only be queued for deletion, so they can outlive this call
// until the event loop runs. ImageAIsBake stays installed but answers false once g_quon is null.
// BeforeStep is left alone too.
void Root::Reset() {
    ForgetFilmStrip();
    ForgetWindows();
    MainWindow::TitleSource() = nullptr;
    g_autoSaver.reset();
    // The history first: its entries reach the viewer.
    Dispose(g_history.release());
    Dispose(g_quon.release());
    SetSettings(nullptr);
    Dispose(g_systemInfo.release());
    settingsFile.clear();
    Wrapper = WindowWrapper();
    Unicode = RenderSlaveMode = Initialized = ShowTime = isRendering = false;
    MouseTracking::SetActive(false);
    MouseTracking::SetSupported(false);
    processingTime = 0;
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
    // The path is recorded even when no file exists yet, so settingsFile names the place for a
    // first save while the defaults are in use.
    settingsFile = folder + QStringLiteral("/Keldra2.cfg");
    if (!QFileInfo::exists(settingsFile)) {
        SetSettings(std::make_unique<SettingsClass>());
        return;
    }
    try {
        SettingsClass::Load();
        // Covers a Load that returns normally without having installed any settings; later steps
        // of Initialize dereference Settings() unchecked.
        if (!Settings()) SetSettings(std::make_unique<SettingsClass>());
    } catch (const std::exception& e) {
        QString message, inner;
        // A SettingsFileError carries its message and inner text separately. Any other exception
        // has just what(), and the inner text stays empty in the box.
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

// Runs at start-up and again from OnSettingsChanged, so it has to cope with repeated calls. The
// file is passed on in mode 2 only; in other modes the logger keeps the file it had.
void Root::InitLogger() {
    SettingsClass* s = Settings();
    if (!s) return;
    Logger::SetLoggingMode(s->loggingMode);
    if (s->loggingMode == 2) Logger::SetLoggingFile(s->logFile);
}

// May be called again: the objects of an earlier run are replaced step by step. Initialized stays
// false until the very end, so a failed run leaves it false, while objects built before the
// failure remain in place.
int Root::Initialize(qint64 hwnd, bool unicode) {
    Initialized = false;
    Unicode = unicode;
    // Records the number before the work of that step and before the hook, so an exception from
    // either is reported under it. If loading the default stamp throws, for example, the result is
    // -3160.
    auto at = [](int n) {
        step = n;
        if (BeforeStep) BeforeStep(n);
    };
    try {
        at(3000);
        // Has to be known first: it decides whether the prompts below may appear and whether the
        // settings come from the file or are plain defaults.
        RenderSlaveMode = NativeMethods::RenderSlave();
        at(3010);
        Wrapper = WindowWrapper(hwnd);
        at(3012);
        InitColors();
        if (!RenderSlaveMode) CheckForOldVersion();
        at(3020);
        InitSettings();
        at(3023);
        // Comes after the settings are loaded and before InitLogger, so a user who turns logging
        // off here has it off before the logger is set up from the settings.
        if (!RenderSlaveMode) CheckForDebugLogActive();
        at(3030);
        InitLogger();
        // ---- the window takeover's steps ----
        at(3038);
        g_iconProvider = std::make_unique<IconProvider>();
        at(3040);
        g_flyoffMenu = std::make_unique<FlyoffMenu>();
        // ---- end of the window takeover's steps ----
        at(3050);
        // On a second run the old strip, history and viewer must go in this order, because the
        // strip was built on the history and the history's entries reach the viewer.
        ForgetFilmStrip();
        Dispose(g_history.release());
        Dispose(g_quon.release());
        g_quon = std::make_unique<Quon>();
        connect(this, &Root::IsRenderingChanged, g_quon.get(), &Quon::OnIsRenderingChanged);
        // ---- the window takeover's steps ----
        at(3060);
        g_toolbar = std::make_unique<Toolbar>();
        at(3065);
        g_toggleWindows.clear();
        at(3070);
        g_mainWindow = std::make_unique<MainWindow>();
        at(3080);
        g_maxWindow = std::make_unique<MaxWindow>();
        at(3090);
        // From here on the host's main window is attached, which is why the catch block has to
        // call UnhookWindows.
        g_maxWindow->SetHwnd(reinterpret_cast<HWND>(hwnd));
        at(3100);
        g_maxWindow->SetActive(true);
        // ---- end of the window takeover's steps ----
        at(3110);
        g_history = std::make_unique<History>(g_quon.get());
        // History and viewer know each other: the history receives the viewer in its constructor,
        // and the viewer is told of the history only now that it exists.
        g_quon->RegisterHistory(g_history.get());
        // Reads g_quon at each call instead of capturing the pointer, so it stays usable after the
        // viewer is replaced or gone. A null image A makes the cast null and the answer false.
        ImageAIsBake = [] {
            return qobject_cast<BakeImageEntry*>(g_quon ? g_quon->ImageA() : nullptr) != nullptr;
        };
        // Returns nothing unless both history and viewer exist. Without an image A the title text
        // stays empty, but index, count and zoom are still filled in.
        MainWindow::TitleSource() = []() -> std::optional<MainWindow::TitleInfo> {
            if (!g_history || !g_quon) return std::nullopt;
            MainWindow::TitleInfo info{g_history->IndexA(), g_history->Count(), QString(), 1.0};
            if (ImageEntry* a = g_quon->ImageA()) info.imageTitle = a->TitleString();
            info.zoom = g_quon->Zoom();
            return info;
        };
        at(3140);
        g_filmStrip = new FilmStrip(g_history.get());
        at(3150);
        // Starts hidden; the toolbar shows it.
        g_filmStripHostForm = std::make_unique<FilmStripHostForm>(g_filmStrip.data());
        at(3160);
        // The stamper window is built here when it comes; the default stamp already loads.
        Stamper::LoadDefaultStamp(Stamper::StampingInfo::Global(), *Settings());
        at(3170);
        // Only a repeated run finds an old object here; disposing of it through the event loop
        // keeps it usable for a script that still holds it.
        Dispose(g_systemInfo.release());
        g_systemInfo = std::make_unique<SystemInfo>();
        at(3172);
        g_autoSaver = std::make_unique<AutoSaver>();
        // ---- the window takeover's steps ----
        at(3180);
        // Left until now because switching the toolbar on may need the viewer, history and film
        // strip, which all exist at this point.
        g_toolbar->SetKeldraActive(Settings()->enabledOnStartup);
        at(3190);
        // Must precede LoadExistingHistory: it can delete files in the history folder, and loading
        // first could leave entries whose files are gone.
        CheckTempFolderSize();
        // ---- end of the window takeover's steps ----
        at(3210);
        // A history that is deleted at each shutdown is not read back either, and a render slave
        // starts with an empty one.
        if (!RenderSlaveMode && !Settings()->deleteHistoryOnShutdown) g_history->LoadExistingHistory();
    } catch (const std::exception& e) {
        // A failed start-up leaves no host window hooked.
        UnhookWindows();
        // A render slave has nobody to answer a message box, so there the negative return value
        // alone reports the failure. The step keeps its number, and LastStep can still be read
        // afterwards.
        if (!RenderSlaveMode)
            CurrentPrompts().show(Format(Resources::RootFailedInit(), step, QString::fromStdString(e.what())),
                                  Prompts::Icon::Error);
        return -step;
    }
    // Cleared on success, so LastStep gives 0 when nothing failed.
    step = 0;
    Initialized = true;
    return 1;
}

// ---- the window takeover and the root's services ----

IconProvider* Root::GetIconProvider() { return g_iconProvider.get(); }
FlyoffMenu* Root::GetFlyoffMenu() { return g_flyoffMenu.get(); }
Toolbar* Root::GetToolbar() { return g_toolbar.get(); }
MainWindow* Root::GetMainWindow() { return g_mainWindow.get(); }
MaxWindow* Root::GetMaxWindow() { return g_maxWindow.get(); }
std::vector<std::unique_ptr<ToggleWindow>>& Root::ToggleWindows() { return g_toggleWindows; }
QObject* Root::ToolbarObject() const { return g_toolbar.get(); }

bool Root::GetMouseTrackingSupported() const { return MouseTracking::Supported(); }

void Root::SetMouseTrackingSupported(bool v) {
    // Setting the value already in force does nothing, which spares the toolbar an update.
    if (v == MouseTracking::Supported()) return;
    MouseTracking::SetSupported(v);
    if (g_toolbar) g_toolbar->Update();
}

RootEvents* Root::Events() {
    // Created on the first call and kept until the process ends, so connections to it survive
    // Reset and a second Initialize.
    static RootEvents events;
    return &events;
}

void Root::ImageViewerVisible(qint64 mainWindow) {
    Log(QStringLiteral("Entered ImageViewerVisible"));
    // An exception from here goes to the caller and skips the second log line, so an "Entered"
    // without its "Leaving" marks a failed takeover.
    WindowGrabber::GetQuonHandles(reinterpret_cast<HWND>(mainWindow));
    Log(QStringLiteral("Leaving ImageViewerVisible"));
}

void Root::PostRender() {
    if (g_autoSaver) g_autoSaver->RenderStopped();
}

void Root::SetFrame(int frame) {
    if (g_quon && g_quon->ImageA()) g_quon->ImageA()->SetFrame(frame);
}

void Root::PostRenderFrame() {
    if (g_autoSaver) g_autoSaver->FrameComplete();
    const SettingsClass& s = CurrentSettings();
    // The two settings apply differently: outputAfterRender saves on any machine,
    // outputBackburnerRenders in a render slave only. With just the latter on, a workstation
    // render saves nothing here.
    if ((RenderSlaveMode && s.outputBackburnerRenders) || s.outputAfterRender) {
        if (g_quon && g_quon->ImageA()) g_quon->ImageA()->SaveToFileAfterRender();
    }
}

void Root::OnShutdown() {
    // Entries are deleted while the viewer still has its windows, which are released last. The
    // shared objects themselves are not destroyed here.
    if (g_history && CurrentSettings().deleteHistoryOnShutdown) g_history->DeleteAllEntries(true);
    // Releasing the lens sources comes with their parts.
    if (g_autoSaver) g_autoSaver->Dispose();
    if (g_quon) g_quon->ReleaseWindows();
}

namespace {

// Up to three attempts at serialising; empty text when all fail.
QString SerialiseWithRetries(const std::function<QString()>& serialise, const QString& retryMessage) {
    // Each attempt calls the function afresh. Callers get the same empty text for three failures
    // as for a feature switched off in the settings; only the log tells them apart.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            return serialise();
        } catch (const std::exception&) {
            Logger::Log(Format(retryMessage, attempt));
        }
    }
    return QString();
}

}  // namespace

QString Root::GetCurrentCCString() {
    SettingsClass* s = Settings();
    // Either setting is enough: with saveCCinScene off and outputBackburnerRenders on, the text is
    // still produced.
    if (!s || !(s->saveCCinScene || s->outputBackburnerRenders)) return QString();
    return SerialiseWithRetries([] { return ColorCorrection::ColorInfo::Global().Serialize(); },
                                QStringLiteral("Failed to serialize currentCC settings. Retrying {0}/3..."));
}

// Unlike GetCurrentCCString, this one asks no setting, so it returns the text even before any
// settings exist.
QString Root::GetColorInfoByViewContainerString() {
    return SerialiseWithRetries([] { return ColorCorrection::ColorInfo::ViewColorInfos().Serialize(); },
                                QStringLiteral("Failed to serialize currentCC settings. Retrying {0}/3..."));
}

void Root::SetCurrentCCString(const QString& text) {
    Log(QStringLiteral("Loading CC settings from scene..."));
    try {
        ColorCorrection::ColorInfo::Global().LoadFromString(text);
    } catch (const std::exception& e) {
        Log(QStringLiteral("Failed to load global color correction settings from file. Exception: ") +
            QString::fromStdString(e.what()));
        return;
    }
    // Reached only after a successful load, so the icons follow the new values; after a failure
    // they stay as they were.
    if (g_toolbar) g_toolbar->UpdateStamperandCCIcons();
    Log(QStringLiteral("CC settings loaded."));
}

void Root::SetColorInfoByViewContainserString(const QString& text) {
    Log(QStringLiteral("Loading CC settings from scene..."));
    try {
        ColorCorrection::ColorInfo::ViewColorInfos().LoadFromString(text);
    } catch (const std::exception& e) {
        Log(QStringLiteral("Failed to load CamLink color correction settings from file. Exception: ") +
            QString::fromStdString(e.what()));
        return;
    }
    // The toolbar may not exist yet when a scene is loaded early; the values are in place all the
    // same.
    if (g_toolbar) g_toolbar->UpdateStamperandCCIcons();
    Log(QStringLiteral("CC settings loaded."));
}

QString Root::GetCurrentStamperString() {
    SettingsClass* s = Settings();
    // Network render jobs always carry the stamp.
    if (!s || !(s->saveStampingInScene || s->outputBackburnerRenders)) return QString();
    return SerialiseWithRetries([] { return Stamper::StampingInfo::Global().Serialize(); },
                                QStringLiteral("Failed to serialize Stamper settings. Retrying {0}/3..."));
}

void Root::SetCurrentStamperString(const QString& text) {
    // Empty text is not filtered out here but handed to LoadFromString like any other.
    Log(QStringLiteral("Loading Stamper settings from scene..."));
    try {
        // Until the stamper window comes there is no layer list to refresh.
        Stamper::StampingInfo::Global().LoadFromString(text);
    } catch (const std::exception& e) {
        Log(QStringLiteral("Failed to load Stamper settings from file. Exception: ") +
            QString::fromStdString(e.what()));
        return;
    }
    Log(QStringLiteral("Stamper settings loaded."));
}

QString Root::GetBackburnerOutputSettings() {
    SettingsClass* s = Settings();
    if (!s || !s->outputBackburnerRenders) return QString();
    // Taken once, outside the retries, so every attempt serialises the same snapshot. An exception
    // from this line is not caught and goes to the caller.
    const BackburnerOutputSettings settings = BackburnerOutputSettings::CreateFromGeneralSettings();
    return SerialiseWithRetries(
        [&] { return settings.Serialize(); },
        QStringLiteral("Failed to serialize backburner output settings. Retrying {0}/3..."));
}

void Root::SetBackburnerOutputSettings(const QString& text) {
    if (text.isEmpty()) return;
    // Parsing finishes before anything is applied, so text that makes LoadFromString throw never
    // reaches ApplyToGeneralSettings.
    BackburnerOutputSettings::LoadFromString(text).ApplyToGeneralSettings();
}

void Root::RegisterHandle(qint64 handle) { RegisterDialog(reinterpret_cast<void*>(handle)); }
void Root::UnRegisterHandle(qint64 handle) { UnregisterDialog(reinterpret_cast<void*>(handle)); }

void Root::RegisterControl(QWidget* control) {
    if (!control) return;
    // The window itself, then every child that is a window of the host's registry.
    if (control->isWindow()) RegisterDialog(hostwin::Adopt(control, L"WindowsForms10.Window.8.app"));
    // findChildren searches all levels below the control but leaves out the control itself.
    // Children without a handle are skipped; none is created for them.
    for (QWidget* c : control->findChildren<QWidget*>())
        if (HWND h = hostwin::HandleOf(c)) RegisterDialog(h);
}

void Root::UnRegisterControl(QWidget* control) {
    if (!control) return;
    // Asks for an existing handle instead of calling Adopt, so undoing the registration does not
    // create a handle for a window that never had one.
    if (HWND h = hostwin::HandleOf(control)) UnregisterDialog(h);
    for (QWidget* c : control->findChildren<QWidget*>())
        if (HWND h = hostwin::HandleOf(c)) UnregisterDialog(h);
}

// The leading :: reaches the global function; without it the name would resolve to this method.
// The UTF-8 copy lives until the end of the statement, so the pointer holds for the length of the
// call.
void Root::ExecuteMaxScript(const QString& script) { ::ExecuteMaxScript(script.toUtf8().constData()); }

void Root::OnSettingsChanged() {
    // Directly connected listeners run before the logger is set up again, so what they log still
    // goes by the old mode.
    Q_EMIT Events()->SettingsChanged();
    InitLogger();
}

void Root::OnMainWindowSizeChanged() { Q_EMIT Events()->MainWindowSizeChanged(); }

void Root::CheckForOldVersion() {
    const QString folder = NativeMethods::StartupScriptDirPath();
    if (folder.isEmpty() || !QDir(folder).exists()) return;
    QStringList found;
    // The pattern wants a dot right after the name: "keldra.ms" matches in any subfolder,
    // "keldra2.ms" does not. The whole list is gathered before the question and before any removal
    // changes the folders.
    QDirIterator it(folder, {QStringLiteral("keldra.*")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    if (found.isEmpty()) return;
    if (!CurrentPrompts().ask(Resources::RootOlderVersionInstalled(), Prompts::Icon::Warning)) return;
    // Stops at the first file that cannot be removed. Those already deleted stay deleted, and the
    // script callbacks below are then left registered.
    for (const QString& f : found)
        if (!QFile::remove(f)) {
            CurrentPrompts().show(Resources::RoolOldVerUninstallFailed(), Prompts::Icon::Warning);
            return;
        }
    // Deleting the files does not undo callbacks already registered in the running session, so
    // they are removed by their id.
    ExecuteMaxScript(QStringLiteral("callbacks.RemoveScripts id:#Keldra"));
    CurrentPrompts().show(Resources::RootOldVerUninstallSuccess(), Prompts::Icon::Information);
}

void Root::CheckForDebugLogActive() {
    SettingsClass* s = Settings();
    if (!s || s->loggingMode == 0) return;
    if (!CurrentPrompts().ask(Resources::RootDebugLogActiveWarning(), Prompts::Icon::Information)) return;
    // Changes the setting in memory, in the saved settings and in the running logger, so the
    // choice counts both now and after the next start. Declining the question leaves all three
    // untouched.
    s->loggingMode = 0;
    s->Save();
    Logger::SetLoggingMode(0);
}

void Root::CheckTempFolderSize() {
    SettingsClass* s = Settings();
    if (!s || !s->sizeWarning || s->historyPath.isEmpty()) return;
    // Looks at the folder itself, without subfolders, and takes only names that begin with
    // "Keldra2_" and contain a dot.
    const QFileInfoList files =
        QDir(s->historyPath).entryInfoList({QStringLiteral("Keldra2_*.*")}, QDir::Files | QDir::Hidden);
    qint64 sum = 0;
    for (const QFileInfo& f : files) sum += f.size();
    // The limit is in units of 1048576 bytes: 500 means 524288000, and a sum exactly equal to it
    // still passes. The cast comes before the multiplication because in 32-bit int the product
    // would overflow from 2048 on.
    if (sum <= static_cast<qint64>(s->sizeWarningSize) * 1048576) return;
    // A render slave skips the question and goes straight to deleting; elsewhere the files are
    // removed only after a yes.
    if (!RenderSlaveMode && !CurrentPrompts().ask(Format(Resources::RootTempFolderSize(), s->sizeWarningSize),
                                                  Prompts::Icon::Warning))
        return;
    // A file another program holds or that may not be deleted stays; start-up goes on.
    for (const QFileInfo& f : files)
        if (!QFile::remove(f.absoluteFilePath()))
            Logger::Log(QStringLiteral("Could not delete temporary file ") + f.absoluteFilePath());
}

}  // namespace Keldra2
