// The registry store: the Win32 registry's keys and values, kept in one text file in the host's
// configuration folder. Key and value names are case-insensitive, as on
// Windows. The processor description under the machine part is read from the
// system rather than stored.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sdk/file_write.h"
#include "platform/sdk/sdk_text.h"
#include "platform/win32/hostwin.h"
#include "platform/win32/win32.h"

namespace {

// The bytes of one value as a caller would receive them. String types are held with their
// terminating zero, because both loading and setting pass them through WideBytes, so the size
// reported for a string includes the terminator.
struct Value {
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    // The map key beside this is lower-cased, so this field alone keeps the spelling that is
    // written back to the file.
    std::wstring path;                     // as first written
    std::map<std::wstring, Value> values;  // by lower-case name
};

// What a non-root HKEY points at. It holds a path rather than a pointer into g_keys, so erasing or
// reloading keys cannot leave a handle dangling; each call looks the path up again.
struct OpenKey {
    std::wstring path;
};

// Guards all the state below. The exported functions hold it for their whole body, and the helpers
// rely on that instead of locking, since a std::mutex cannot be taken twice by one thread.
std::mutex g_regMutex;
std::string g_file;
bool g_loaded = false;
std::map<std::wstring, Key> g_keys;  // by lower-case path
// The handles currently open, which also own their OpenKey objects. Membership here is what makes
// a handle valid.
std::set<OpenKey*> g_open;

// Must stay in lower case, because it is compared with lower-cased paths.
const wchar_t* kCpuKey = L"hkey_local_machine\\hardware\\description\\system\\centralprocessor\\0";

std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// Drops leading and trailing backslashes and folds repeated ones, so that one key has one
// spelling: "\\Soft\\\\App\\" and "Soft\\App" give the same path.
std::wstring Normalise(const std::wstring& p) {
    std::wstring out;
    for (wchar_t c : p) {
        if (c == L'\\' && (out.empty() || out.back() == L'\\')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == L'\\') out.pop_back();
    return out;
}

bool RootPath(HKEY k, std::wstring& out) {
    if (k == HKEY_CLASSES_ROOT)
        out = L"HKEY_CLASSES_ROOT";
    else if (k == HKEY_CURRENT_USER)
        out = L"HKEY_CURRENT_USER";
    else if (k == HKEY_LOCAL_MACHINE)
        out = L"HKEY_LOCAL_MACHINE";
    else
        return false;
    return true;
}

// Turns a handle into its full path. The pointer is looked up in g_open before it is dereferenced,
// so a closed or unknown handle is rejected without touching its memory.
bool BasePath(HKEY k, std::wstring& out) {
    if (RootPath(k, out)) return true;
    auto* ok = static_cast<OpenKey*>(k);
    if (!g_open.count(ok)) return false;
    out = ok->path;
    return true;
}

// A null or empty subkey, or one made only of backslashes, means the base key itself.
std::wstring Join(const std::wstring& base, LPCWSTR sub) {
    std::wstring s = sub ? Normalise(sub) : L"";
    return s.empty() ? base : base + L"\\" + s;
}

// Picks the first variable that is set and not empty. KELDRA_HOST_CONFIG names the folder
// directly, while the other choices get a keldra-host folder added; with none set, the path is
// relative to the working directory.
std::string DefaultFile() {
    if (const char* d = std::getenv("KELDRA_HOST_CONFIG"); d && *d) return std::string(d) + "/registry.txt";
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        base = ".";
    return base + "/keldra-host/registry.txt";
}

using hostsdk::Utf8;
using hostsdk::Wide;

// Keeps tabs and line breaks out of the fields, since those separate fields and records in the
// file. The backslash is doubled so that a path such as C:\new does not come back with a line
// break in it.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char n = s[++i];
        out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    }
    return out;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    // Starting with one field means that empty fields count, even at the end of a line. A V record
    // with an unnamed value or an empty string therefore still splits into five.
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::vector<BYTE> WideBytes(const std::wstring& s) {
    // The extra element takes the terminator that c_str() supplies.
    std::vector<BYTE> b((s.size() + 1) * sizeof(wchar_t));
    std::memcpy(b.data(), s.c_str(), b.size());
    return b;
}

std::wstring BytesWide(const std::vector<BYTE>& b) {
    // The division drops trailing bytes that do not fill a whole wchar_t.
    std::wstring s(b.size() / sizeof(wchar_t), L'\0');
    std::memcpy(s.data(), b.data(), s.size() * sizeof(wchar_t));
    while (!s.empty() && s.back() == L'\0') s.pop_back();
    return s;
}

Key& EnsureKey(const std::wstring& path) {
    auto& k = g_keys[Lower(path)];
    // Only a newly made entry has an empty path, so the first spelling of a key stays when later
    // calls use another case.
    if (k.path.empty()) k.path = path;
    return k;
}

void LoadLocked() {
    if (g_loaded) return;
    // Set before reading, so a missing file simply gives an empty store and is not tried again
    // until SetRegistryFile clears the flag.
    g_loaded = true;
    g_keys.clear();
    if (g_file.empty()) g_file = DefaultFile();
    std::ifstream in(g_file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // A carriage return inside data is escaped, so a raw one here can only belong to the line
        // ending.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Splitting has to come before unescaping, or a tab inside a name would be taken for a
        // separator.
        auto f = SplitTabs(line);
        if (f.size() == 2 && f[0] == "K") {
            EnsureKey(Wide(Unescape(f[1])));
        } else if (f.size() == 5 && f[0] == "V") {
            // Creates the key if needed, so a V record does not depend on an earlier K record.
            Key& k = EnsureKey(Wide(Unescape(f[1])));
            Value v;
            v.name = Wide(Unescape(f[2]));
            unsigned type = 0;
            std::from_chars(f[3].data(), f[3].data() + f[3].size(), type);
            v.type = type;
            const std::string& d = f[4];
            if (type == REG_SZ || type == REG_EXPAND_SZ) {
                v.data = WideBytes(Wide(Unescape(d)));
            } else if (type == REG_DWORD || type == REG_QWORD) {
                uint64_t n = 0;
                std::from_chars(d.data(), d.data() + d.size(), n);
                size_t len = type == REG_DWORD ? 4 : 8;
                v.data.resize(len);
                // Copies the low bytes of n on a little-endian host: a REG_DWORD of 258 becomes 02
                // 01 00 00.
                std::memcpy(v.data.data(), &n, len);
            } else {
                // Other types are stored as two hex digits per byte, so "0aff" gives 0x0a and
                // 0xff. An odd last digit is ignored.
                for (size_t i = 0; i + 1 < d.size(); i += 2) {
                    unsigned byte = 0;
                    std::from_chars(d.data() + i, d.data() + i + 2, byte, 16);
                    v.data.push_back(static_cast<BYTE>(byte));
                }
            }
            k.values[Lower(v.name)] = v;
        }
    }
}

// Written to a temporary file beside it and renamed into place.
bool SaveLocked() {
    std::ostringstream out;
    for (const auto& [lk, k] : g_keys) {
        out << "K\t" << Escape(Utf8(k.path)) << "\n";
        for (const auto& [ln, v] : k.values) {
            out << "V\t" << Escape(Utf8(k.path)) << "\t" << Escape(Utf8(v.name)) << "\t" << v.type << "\t";
            if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
                out << Escape(Utf8(BytesWide(v.data)));
            } else if ((v.type == REG_DWORD && v.data.size() == 4) ||
                       (v.type == REG_QWORD && v.data.size() == 8)) {
                // Zeroed first, because a REG_DWORD fills only four of the eight bytes.
                uint64_t n = 0;
                std::memcpy(&n, v.data.data(), v.data.size());
                out << n;
            } else {
                static const char* hex = "0123456789abcdef";
                for (BYTE b : v.data) out << hex[b >> 4] << hex[b & 15];
            }
            out << "\n";
        }
    }
    std::error_code ec;
    std::filesystem::path target(g_file);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    return hostsdk::ReplaceFileContents(target, out.str()) == 0;
}

bool IsCpuKey(const std::wstring& path) { return Lower(path) == kCpuKey; }

bool KeyExistsLocked(const std::wstring& path) {
    std::wstring l = Lower(path);
    if (g_keys.count(l)) return true;
    // Every key above the processor key exists too.
    std::wstring cpu = kCpuKey;
    // Accepts the processor key and its ancestors, but only at a path boundary:
    // "hkey_local_machine\\hardware" matches because a backslash follows it,
    // "hkey_local_machine\\hard" does not.
    return cpu.compare(0, l.size(), l) == 0 && (l.size() == cpu.size() || cpu[l.size()] == L'\\');
}

std::map<std::string, std::string> CpuInfo() {
    std::map<std::string, std::string> out;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) break;  // the first processor only
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        // A line such as "cpu MHz", tabs, ": 2400.000" becomes the pair "cpu MHz" and "2400.000"
        // once the padding is trimmed.
        std::string k = line.substr(0, colon), v = line.substr(colon + 1);
        while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.pop_back();
        while (!v.empty() && v.front() == ' ') v.erase(v.begin());
        out.emplace(k, v);
    }
    return out;
}

// Builds the value afresh on each query. It returns false and leaves v alone for other names, or
// when the system does not report the field.
bool CpuValue(const std::wstring& name, Value& v) {
    auto info = CpuInfo();
    std::wstring n = Lower(name);
    if (n == L"processornamestring" && info.count("model name")) {
        v = Value{L"ProcessorNameString", REG_SZ, WideBytes(Wide(info["model name"]))};
        return true;
    }
    if (n == L"~mhz" && info.count("cpu MHz")) {
        double mhz = std::atof(info["cpu MHz"].c_str());
        // Rounds to the nearest whole number, so 2399.998 becomes 2400 instead of 2399.
        DWORD d = static_cast<DWORD>(mhz + 0.5);
        v = Value{L"~MHz", REG_DWORD, std::vector<BYTE>(4)};
        std::memcpy(v.data.data(), &d, 4);
        return true;
    }
    return false;
}

// Each call gives a separate handle, even for the same path, and each must be released through
// RegCloseKey.
HKEY NewHandle(const std::wstring& path) {
    auto* k = new OpenKey{path};
    g_open.insert(k);
    return k;
}

}  // namespace

namespace hostwin {

// The new file is read on the next registry call. Open handles survive the switch and then refer
// to the same paths in the new store; an empty path selects the default file.
void SetRegistryFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_regMutex);
    g_file = path;
    g_loaded = false;
    g_keys.clear();
}

std::string RegistryFile() {
    std::lock_guard<std::mutex> lock(g_regMutex);
    if (g_file.empty()) g_file = DefaultFile();
    return g_file;
}

}  // namespace hostwin

extern "C" {

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, HKEY* result) {
    std::lock_guard<std::mutex> lock(g_regMutex);
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    LoadLocked();
    std::wstring base;
    if (!BasePath(key, base)) return ERROR_INVALID_HANDLE;
    std::wstring path = Join(base, subKey);
    // The processor key and its ancestors pass this test without having an entry in g_keys, so
    // later calls must cope with a valid handle whose path is not found there.
    if (!KeyExistsLocked(path)) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(path);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, void*, HKEY* result,
                        DWORD* disposition) {
    std::lock_guard<std::mutex> lock(g_regMutex);
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    LoadLocked();
    std::wstring base;
    if (!BasePath(key, base)) return ERROR_INVALID_HANDLE;
    std::wstring path = Join(base, subKey);
    bool existed = KeyExistsLocked(path);
    if (!existed) {
        // Registers each ancestor before the key itself. For HKEY_CURRENT_USER\A\B that is
        // HKEY_CURRENT_USER, then HKEY_CURRENT_USER\A, then the full path, all written by one
        // save.
        for (size_t i = path.find(L'\\'); i != std::wstring::npos; i = path.find(L'\\', i + 1))
            if (i > 0) EnsureKey(path.substr(0, i));
        EnsureKey(path);
        if (!SaveLocked()) return ERROR_ACCESS_DENIED;
    }
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = NewHandle(path);
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* bytes) {
    std::lock_guard<std::mutex> lock(g_regMutex);
    LoadLocked();
    std::wstring path;
    if (!BasePath(key, path)) return ERROR_INVALID_HANDLE;
    std::wstring n = name ? name : L"";
    Value v;
    auto k = g_keys.find(Lower(path));
    // A stored value wins over the one read from the system.
    if (k != g_keys.end() && k->second.values.count(Lower(n)))
        v = k->second.values.at(Lower(n));
    else if (!(IsCpuKey(path) && CpuValue(n, v)))
        return ERROR_FILE_NOT_FOUND;
    if (type) *type = v.type;
    DWORD size = static_cast<DWORD>(v.data.size());
    // Without a size pointer the call can still report the type or test that the value exists, but
    // it cannot fill a buffer of unknown length.
    if (!bytes) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (!data) {
        *bytes = size;
        return ERROR_SUCCESS;
    }
    // Nothing is copied into a short buffer; the caller gets the needed size and can call again.
    if (*bytes < size) {
        *bytes = size;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, v.data.data(), size);
    *bytes = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD bytes) {
    std::lock_guard<std::mutex> lock(g_regMutex);
    LoadLocked();
    std::wstring path;
    if (!BasePath(key, path)) return ERROR_INVALID_HANDLE;
    // Null data with a zero length is allowed and stores an empty value, which for string types is
    // just the terminator.
    if (!data && bytes) return ERROR_INVALID_PARAMETER;
    Value v;
    v.name = name ? name : L"";
    v.type = type;
    v.data.assign(data, data + bytes);
    if (type == REG_SZ || type == REG_EXPAND_SZ) v.data = WideBytes(BytesWide(v.data));  // always terminated
    // Replaces a value whose name differs only in case, and brings the key back if it was deleted
    // while this handle was open.
    EnsureKey(path).values[Lower(v.name)] = v;
    return SaveLocked() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
    std::lock_guard<std::mutex> lock(g_regMutex);
    LoadLocked();
    std::wstring path;
    if (!BasePath(key, path)) return ERROR_INVALID_HANDLE;
    auto k = g_keys.find(Lower(path));
    // A null name means the key's unnamed value, which is stored under the empty string.
    if (k == g_keys.end() || !k->second.values.erase(Lower(name ? name : L""))) return ERROR_FILE_NOT_FOUND;
    return SaveLocked() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    std::lock_guard<std::mutex> lock(g_regMutex);
    LoadLocked();
    std::wstring base;
    if (!BasePath(key, base)) return ERROR_INVALID_HANDLE;
    std::wstring l = Lower(Join(base, subKey));
    if (!g_keys.count(l)) return ERROR_FILE_NOT_FOUND;
    // The backslash test separates children from siblings: when deleting a\b, the key a\b\c blocks
    // it but a\bc does not.
    for (const auto& [p, k] : g_keys)
        if (p.size() > l.size() && p.compare(0, l.size(), l) == 0 && p[l.size()] == L'\\')
            return ERROR_ACCESS_DENIED;  // subkeys first, as on Windows
    g_keys.erase(l);
    return SaveLocked() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegCloseKey(HKEY key) {
    std::lock_guard<std::mutex> lock(g_regMutex);
    std::wstring root;
    // Root handles are constants with nothing allocated behind them, so closing one succeeds and
    // has no effect.
    if (RootPath(key, root)) return ERROR_SUCCESS;
    auto* ok = static_cast<OpenKey*>(key);
    // Removing the handle from the set first proves it is ours to delete, and a second close of it
    // finds nothing and returns an error.
    if (!g_open.erase(ok)) return ERROR_INVALID_HANDLE;
    delete ok;
    return ERROR_SUCCESS;
}

}  // extern "C"
