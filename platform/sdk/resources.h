// Module resources: blobs linked into a plug-in (.incbin), found by type and id
// through the module's handle, as the host's resource calls find them.
#pragma once

#include <cstddef>

#include "platform/sdk/max_types.h"

struct ResourceEntry {
    const wchar_t* type;  // "BIN"
    int id;
    const void* data;
    size_t size;
};

typedef const ResourceEntry* HRSRC;

// A module announces its resources when it loads (a static initialiser);
// `module` is its handle (ModuleHandleOf an address inside it). The table is
// kept by address: it lives as long as the module.
HOST_EXPORT void RegisterModuleResources(HMODULE module, const ResourceEntry* entries, int count);
HOST_EXPORT void UnregisterModuleResources(HMODULE module);
// The handle of the module that holds `address` (its base address); null when
// the address is in no loaded module.
HOST_EXPORT HMODULE ModuleHandleOf(const void* address);

HOST_EXPORT HRSRC FindResourceW(HMODULE module, int id, const wchar_t* type);
// The Win32 handle type is not const; the block behind it is read-only all the same.
HOST_EXPORT HGLOBAL LoadResource(HMODULE module, HRSRC res);
HOST_EXPORT const void* LockResource(HGLOBAL data);
HOST_EXPORT DWORD SizeofResource(HMODULE module, HRSRC res);
// Whether the `size` bytes at `data` lie inside one resource of a loaded
// module (memory the host hands out, which scripts may copy from).
HOST_EXPORT bool IsResourceMemory(const void* data, size_t size);
