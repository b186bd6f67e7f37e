// The parser: tokens to a Program. Syntax errors are RuntimeErrors ("Syntax
// error") with the position of the offending token; nesting is bounded so
// that no input can exhaust the stack.
#pragma once

#include <memory>
#include <string>

#include "platform/maxscript/ast.h"

namespace mxs {

std::shared_ptr<Program> Parse(const std::wstring& text);

}  // namespace mxs
