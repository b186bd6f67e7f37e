// The parser: tokens to a Program. Syntax errors are RuntimeErrors ("Syntax
// error") with the position of the offending token; nesting is bounded so
// that no input can exhaust the stack.
#pragma once

#include <memory>
#include <string>

#include "platform/maxscript/ast.h"

namespace mxs {

std::shared_ptr<Program> Parse(const std::wstring& text);

// Reads a text one top-level expression at a time, as a file is evaluated:
// what comes before a syntax error can run before the error is reported.
class ProgramReader {
public:
    explicit ProgramReader(const std::wstring& text);
    ~ProgramReader();
    // The next expression, or null at the end; a syntax error throws.
    NodePtr Next();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace mxs
