// Plug-in loading: every "*.dlx" of a folder is opened with RTLD_GLOBAL (so
// modules it loads later resolve against it) and its entry points are called:
// LibVersion, LibDescription, LibNumberClasses, LibClassDesc for each class,
// CanAutoDefer, LibInit.
#pragma once

#include <string>
#include <vector>

#include "platform/sdk/max_types.h"

// Release the host accepts in LibVersion's high word.
constexpr ULONG HOST_VERSION_RELEASE = 18000;

struct LoadedPlugin {
    std::string path;
    void* handle = nullptr;
    std::wstring description;
    ULONG version = 0;
    int numClasses = 0;
    BOOL canAutoDefer = FALSE;
};

struct PluginLoadError {
    std::string path;
    std::string message;
};

class HOST_EXPORT PluginLoader {
public:
    // Loads the folder's plug-ins in name order. Returns how many loaded; the
    // others are in Errors(). A plug-in already loaded is not loaded again.
    int LoadFolder(const std::string& folder);
    // Loads one plug-in file; false (and an entry in Errors()) when it cannot be
    // opened, lacks an entry point or was built for another release.
    bool LoadFile(const std::string& path);
    const std::vector<LoadedPlugin>& Plugins() const { return plugins_; }
    const std::vector<PluginLoadError>& Errors() const { return errors_; }

private:
    std::vector<LoadedPlugin> plugins_;
    std::vector<PluginLoadError> errors_;
};

HOST_EXPORT PluginLoader& ThePluginLoader();
