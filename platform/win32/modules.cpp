// Loaded modules by file name and their exports, over the dynamic loader.
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <cwctype>
#include <string>

#include "platform/sdk/sdk_text.h"
#include "platform/win32/win32.h"

namespace {

// Finds a module that is already loaded by its bare file name and looks up symbols in it.
// GetModuleHandleW walks the loader's list with VisitModule, which compares names without regard
// to case and leaves the path of the first match in a Search. That path yields the dlopen handle
// which GetProcAddress passes to dlsym.
bool SameFileName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

struct Search {
    std::wstring name;
    std::string path;
};

// Nonzero ends dl_iterate_phdr, so the first match wins; zero moves on to the next module. Just
// the part after the last slash is compared: /usr/lib/libFoo.so matches libfoo.so.
int VisitModule(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    const char* path = info->dlpi_name;
    if (!path || !*path) return 0;  // the program itself
    const char* slash = std::strrchr(path, '/');
    if (!SameFileName(hostsdk::Wide(slash ? slash + 1 : path), search->name)) return 0;
    search->path = path;
    return 1;
}

}  // namespace

extern "C" {

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (!moduleName || !*moduleName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Search search{moduleName, {}};
    dl_iterate_phdr(VisitModule, &search);
    if (search.path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // A handle of the loaded module without keeping a reference of our own.
    void* handle = dlopen(search.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    // RTLD_NOLOAD still counts a reference on the module it finds, which is given back here. The
    // handle stays good only while something else keeps the module loaded.
    if (handle) dlclose(handle);
    if (!handle) SetLastError(ERROR_MOD_NOT_FOUND);
    return handle;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!module || !procName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* address = dlsym(module, procName);
    if (!address) SetLastError(ERROR_PROC_NOT_FOUND);
    return address;
}

}  // extern "C"
