// The boundary of every export: no exception ever leaves the library. An
// exception of any kind is logged with the export's name and its message, and
// the export returns its failure value.
//
//   KELDRA_API int GetDepth(int id) {
//       return ExportGuard("GetDepth", 0, [&] { ... return depth; });
//   }
//   KELDRA_API void DeleteLUT(int id) {
//       ExportGuard("DeleteLUT", [&] { ... });
//   }
#pragma once

#include <exception>
#include <utility>

namespace Keldra2 {

// Logs "<name> failed: <message>" (the message UTF-8, logged as wide text;
// "unknown error" when null). Never throws.
void LogExportFailure(const char* name, const char* message) noexcept;

template <typename R, typename F>
R ExportGuard(const char* name, R failure, F&& body) noexcept {
    try {
        return static_cast<R>(std::forward<F>(body)());
    } catch (const std::exception& e) {
        LogExportFailure(name, e.what());
    } catch (...) {
        LogExportFailure(name, nullptr);
    }
    return failure;
}

template <typename F>
void ExportGuard(const char* name, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (const std::exception& e) {
        LogExportFailure(name, e.what());
    } catch (...) {
        LogExportFailure(name, nullptr);
    }
}

}  // namespace Keldra2
