// The host application's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hostapp {

struct Options {
    std::string script;      // --script FILE: run after start-up
    bool quit = false;       // --quit: shut down after the script
    bool offscreen = false;  // --offscreen: no windows on screen
    std::string pluginDir;   // --plugins DIR; empty: the build tree's plug-in folder
    std::string home;        // --home DIR: the host's user folders (configuration, temp, scripts)
    bool netServer = false;  // --net-server: run as a network render server
    bool verbose = false;    // --verbose: report plug-ins and timings on stderr
    bool render = false;     // --render: a quick render after the script, as the Render button starts it
    std::string saveFrame;   // --save-frame FILE: write the frame window (PNG) after the render
    int bucketDelayMs = 0;   // --bucket-delay MS: the built-in renderer's pace (0: unpaced)
    std::string bucketLog;   // --bucket-log FILE: every render's buckets, appended in the order finished
    bool help = false;
};

// Options, or nullopt with `error` set for an unknown option or a missing value.
std::optional<Options> ParseCommandLine(const std::vector<std::string>& args, std::string& error);
const char* Usage();

}  // namespace hostapp
