/*
 * Keeps, for each module handle, a table of pointers to the resource entries that module
 * registered. FindResourceW returns such a pointer as the handle, and LoadResource and
 * SizeofResource simply read from it. One mutex guards the tables. Handles are usable only as long
 * as the module's entries exist.
 */
#include "platform/sdk/resources.h"

#include <dlfcn.h>

#include <cstdint>
#include <cwchar>
#include <map>
#include <mutex>
#include <vector>

namespace {
std::mutex g_lock;
// Built on first use, so a module registering from a static initialiser finds the map ready
// whatever the initialisation order.
std::map<HMODULE, std::vector<const ResourceEntry*>>& Tables() {
    static std::map<HMODULE, std::vector<const ResourceEntry*>> t;
    return t;
}
}  // namespace

void RegisterModuleResources(HMODULE module, const ResourceEntry* entries, int count) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto& t = Tables()[module];
    for (int i = 0; i < count; ++i) t.push_back(&entries[i]);
}

void UnregisterModuleResources(HMODULE module) {
    std::lock_guard<std::mutex> lock(g_lock);
    Tables().erase(module);
}

HMODULE ModuleHandleOf(const void* address) {
    Dl_info info;
    if (!address || !dladdr(address, &info)) return nullptr;
    return info.dli_fbase;
}

HRSRC FindResourceW(HMODULE module, int id, const wchar_t* type) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = Tables().find(module);
    if (it == Tables().end() || !type) return nullptr;
    // Types compare case-sensitively, and the first entry registered wins if two share an id and
    // type.
    for (const ResourceEntry* e : it->second)
        if (e->id == id && std::wcscmp(e->type, type) == 0) return e;
    return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC res) {
    (void)module;
    return res ? const_cast<void*>(res->data) : nullptr;
}

const void* LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC res) {
    (void)module;
    return res ? static_cast<DWORD>(res->size) : 0;
}

bool IsResourceMemory(const void* data, size_t size) {
    const auto p = reinterpret_cast<uintptr_t>(data);
    std::lock_guard<std::mutex> lock(g_lock);
    for (const auto& [module, entries] : Tables())
        for (const ResourceEntry* e : entries) {
            const auto b = reinterpret_cast<uintptr_t>(e->data);
            // Compares by subtraction because p + size could wrap. For a block of 100 bytes at
            // 1000, p = 1090 leaves 10: size 10 fits, 11 does not.
            if (p >= b && p - b <= e->size && size <= e->size - (p - b)) return true;
        }
    return false;
}
