// The system's version and the desktop-composition state, read where the
// registry keeps them, so that a machine's (or a test's) registry file decides.
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

#include "platform/win32/win32.h"

namespace {

// The string value under `root`\`path`; nothing when the key or value is missing.
std::optional<std::wstring> ReadString(HKEY root, const wchar_t* path, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    wchar_t buffer[64] = {};
    DWORD type = 0, bytes = sizeof(buffer) - sizeof(wchar_t);
    const LSTATUS s = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    if (s != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::wstring(buffer);
}

// The DWORD's value; nothing when missing, and `wrongType` when the value is there but no DWORD.
std::optional<DWORD> ReadDword(HKEY root, const wchar_t* path, const wchar_t* name,
                               bool* wrongType = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    BYTE buffer[256] = {};
    DWORD type = 0, bytes = sizeof(buffer);
    const LSTATUS s = RegQueryValueExW(key, name, nullptr, &type, buffer, &bytes);
    RegCloseKey(key);
    if (s == ERROR_MORE_DATA || (s == ERROR_SUCCESS && (type != REG_DWORD || bytes != 4))) {
        if (wrongType) *wrongType = true;
        return std::nullopt;
    }
    if (s != ERROR_SUCCESS) return std::nullopt;
    DWORD v = 0;
    std::memcpy(&v, buffer, 4);
    return v;
}

const wchar_t* kVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

}  // namespace

extern "C" {

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto major = ReadDword(HKEY_LOCAL_MACHINE, kVersionKey, L"CurrentMajorVersionNumber");
    const auto minor = ReadDword(HKEY_LOCAL_MACHINE, kVersionKey, L"CurrentMinorVersionNumber");
    const auto build = ReadString(HKEY_LOCAL_MACHINE, kVersionKey, L"CurrentBuildNumber");
    info->dwMajorVersion = major.value_or(6);
    info->dwMinorVersion = minor.value_or(major ? 0 : 1);
    info->dwBuildNumber = build ? static_cast<DWORD>(std::wcstoul(build->c_str(), nullptr, 10)) : 7601;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

HRESULT DwmIsCompositionEnabled(BOOL* enabled) {
    if (!enabled) return E_FAIL;
    bool wrongType = false;
    const auto on =
        ReadDword(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\DWM", L"Composition", &wrongType);
    if (wrongType) return E_FAIL;
    *enabled = on.value_or(0) != 0 ? TRUE : FALSE;
    return S_OK;
}

}  // extern "C"
