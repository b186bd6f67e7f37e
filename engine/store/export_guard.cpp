#include "engine/store/export_guard.h"

#include <string>

#include "engine/store/logger.h"
#include "engine/store/text.h"

namespace Keldra2 {

void LogExportFailure(const char* name, const char* message) noexcept {
    try {
        std::wstring wideName = WideFromUtf8(name ? name : "export");
        if (message) {
            LogFormat(L"%ls failed: %ls", wideName.c_str(), WideFromUtf8(message).c_str());
        } else {
            LogFormat(L"%ls failed: unknown error", wideName.c_str());
        }
    } catch (...) {
        // Out of memory while reporting: the export still returns its failure value.
    }
}

}  // namespace Keldra2
