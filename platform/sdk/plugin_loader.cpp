/*
 * Finds plug-in files in a folder, opens them as shared libraries and records those that pass the
 * checks. LoadFolder collects and sorts the paths, then hands them one by one to LoadFile, which
 * resolves the entry points, checks the release and calls them. A failure adds an entry to errors_
 * and the remaining files are still tried. Libraries that load stay open, with their handle kept
 * in plugins_.
 */
#include "platform/sdk/plugin_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
typedef const MCHAR* (*LibDescriptionFn)();
typedef ULONG (*LibVersionFn)();
typedef int (*LibNumberClassesFn)();
typedef void* (*LibClassDescFn)(int);
typedef ULONG (*CanAutoDeferFn)();
typedef void (*LibInitFn)();
}  // namespace

int PluginLoader::LoadFolder(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (e.path().extension() == ".dlx" && e.is_regular_file(ec)) files.push_back(e.path().string());
    }
    if (ec && files.empty()) {
        errors_.push_back({folder, "cannot read the plug-in folder: " + ec.message()});
        return 0;
    }
    // Directory iteration has no set order; sorting makes the load order repeatable.
    std::sort(files.begin(), files.end());
    int loaded = 0;
    // A file loaded earlier counts too, since LoadFile returns true for it.
    for (const auto& f : files)
        if (LoadFile(f)) ++loaded;
    return loaded;
}

bool PluginLoader::LoadFile(const std::string& path) {
    std::error_code ec;
    // Resolving the path lets two spellings of one file, such as "x/../a.dlx" and "a.dlx", match
    // the same entry.
    std::string canonical = fs::weakly_canonical(path, ec).string();
    if (ec) canonical = path;
    for (const auto& p : plugins_)
        if (p.path == canonical) return true;

    // RTLD_GLOBAL: a module the plug-in loads later (its user interface) calls
    // the plug-in's exports and must find them.
    void* h = dlopen(canonical.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!h) {
        const char* err = dlerror();
        errors_.push_back({canonical, err ? err : "cannot open"});
        return false;
    }
    auto sym = [h](const char* name) { return dlsym(h, name); };
    auto desc = reinterpret_cast<LibDescriptionFn>(sym("LibDescription"));
    auto version = reinterpret_cast<LibVersionFn>(sym("LibVersion"));
    auto numClasses = reinterpret_cast<LibNumberClassesFn>(sym("LibNumberClasses"));
    auto classDesc = reinterpret_cast<LibClassDescFn>(sym("LibClassDesc"));
    auto canDefer = reinterpret_cast<CanAutoDeferFn>(sym("CanAutoDefer"));
    auto init = reinterpret_cast<LibInitFn>(sym("LibInit"));
    // CanAutoDefer and LibInit are optional and are tested for null where they are called.
    if (!desc || !version || !numClasses || !classDesc) {
        errors_.push_back(
            {canonical,
             "not a plug-in: LibDescription, LibVersion, LibNumberClasses or LibClassDesc missing"});
        dlclose(h);
        return false;
    }
    LoadedPlugin p;
    p.path = canonical;
    p.handle = h;
    p.version = version();
    // Only the high word counts: 18000 is 0x4650, so 0x46500001 passes and 0x46510000 is refused.
    if ((p.version >> 16) != HOST_VERSION_RELEASE) {
        errors_.push_back({canonical, "built for another release of the host"});
        dlclose(h);
        return false;
    }
    const MCHAR* d = desc();
    p.description = d ? d : L"";
    p.numClasses = numClasses();
    for (int i = 0; i < p.numClasses; ++i) classDesc(i);
    p.canAutoDefer = canDefer ? static_cast<BOOL>(canDefer()) : FALSE;
    // Recorded before LibInit runs, so code called from there already finds the plug-in in the
    // list, and loading the same path again returns early.
    plugins_.push_back(p);
    if (init) init();
    return true;
}

PluginLoader& ThePluginLoader() {
    static PluginLoader loader;
    return loader;
}
