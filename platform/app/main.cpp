// keldra-host: the host application.
#include <QApplication>
#include <QMetaObject>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "platform/app/app_windows.h"
#include "platform/app/command_line.h"
#include "platform/app/host_app.h"
#include "platform/app/host_builtins.h"
#include "platform/app/qt_dialogs.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/notify.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = hostapp::ParseCommandLine(args, error);
    if (!options) {
        std::fprintf(stderr, "keldra-host: %s\n%s", error.c_str(), hostapp::Usage());
        return 2;
    }
    if (options->help) {
        std::fputs(hostapp::Usage(), stdout);
        return 0;
    }
    bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
    if (options->offscreen || noDisplay) {
        options->offscreen = true;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Offscreen there is no window to close: say how this session ends.
        if (!options->quit)
            std::fprintf(stderr,
                         "keldra-host: %s: running offscreen, no windows are shown. The host keeps running "
                         "until a script calls quitMax() or it is interrupted (Ctrl+C); --quit ends it "
                         "after start-up and the script.\n",
                         noDisplay ? "no display (DISPLAY is not set)" : "--offscreen");
    }

    QApplication app(argc, argv);
    // Qt takes the whole locale from the environment; numbers in logs, files and
    // MAXScript commands must not turn into "2,200000" under a comma locale.
    std::setlocale(LC_NUMERIC, "C");
    // Broadcasts from other threads run on this one.
    SetMainThreadRunner(
        [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection); });

    hostapp::AppWindows windows(!options->offscreen);
    // Offscreen keeps the scripted dialogs: nothing may wait for a user there.
    hostapp::ScopedQtDialogs dialogs(!options->offscreen);
    hostapp::HostApp host(*options);
    if (!host.Start()) std::fprintf(stderr, "keldra-host: no plug-in loaded\n");
    int status = 0;
    if (!options->script.empty()) status = host.RunScriptFile(options->script);
    if (options->render) {
        Interface* ip = GetCOREInterface();
        ip->SetRendShowVFB(TRUE);
        if (!ip->QuickRender()) status = status ? status : 1;
        if (!options->saveFrame.empty() && !windows.SaveFrameWindow(options->saveFrame)) {
            std::fprintf(stderr, "keldra-host: cannot write %s\n", options->saveFrame.c_str());
            status = status ? status : 1;
        }
    }
    int quitCode = 0;
    if (hostapp::QuitRequested(&quitCode)) {
        options->quit = true;
        if (status == 0) status = quitCode;
    }
    if (options->quit) {
        host.Shutdown();
        SetMainThreadRunner(nullptr);
        return status;
    }
    int rc = app.exec();
    host.Shutdown();
    SetMainThreadRunner(nullptr);
    return rc;
}
