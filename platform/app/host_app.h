// The host application without its windows: it loads the plug-ins, broadcasts
// start-up, runs a script and shuts down. The main window and the rendered-frame
// window attach to it when they exist.
#pragma once

#include <string>

#include "platform/app/command_line.h"

namespace hostapp {

class HostApp {
public:
    explicit HostApp(Options options);
    ~HostApp();

    // Loads the plug-ins and broadcasts system start-up. False when the plug-in
    // folder has none that loaded.
    bool Start();
    // Runs a MAXScript file; 0 when it ran without error, 1 otherwise.
    int RunScriptFile(const std::string& path);
    // Broadcasts system shut-down (once).
    void Shutdown();

    const Options& options() const { return options_; }
    double StartupMilliseconds() const { return startupMs_; }

private:
    Options options_;
    bool started_ = false;
    bool shutDown_ = false;
    double startupMs_ = 0;
    int listenerSink_ = 0;
};

// The folder of Keldra2.dlx in the build tree.
std::string DefaultPluginFolder();

}  // namespace hostapp
