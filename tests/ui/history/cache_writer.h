// Cache files written by the library's own writer, for the history's fixtures
// (kept apart: the library's record header and the history's element kinds
// share a namespace).
#pragma once

#include <string>

namespace history_test {

void WriteTestCache(const std::string& path, int elementType, const char* name, int w, int h);

}  // namespace history_test
