// The scanner: MAXScript text to tokens. Each token records whether a line end
// or white space came before it, because MAXScript's grammar depends on both
// (a call's arguments end at the line; "f 1 -2" passes -2, "a - 2" subtracts).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/maxscript/error.h"

namespace mxs {

enum class Tok : uint8_t {
    End,
    Ident,      // text as written, lower in `lower`
    Label,      // an identifier directly followed by ':' (keyword argument, case label)
    Integer,    // ival (fits 32 bits)
    Integer64,  // ival (an L suffix, or too big for 32 bits)
    Float,      // fval
    String,     // text, escapes resolved
    Name,       // #foo: text
    PathName,   // $Box001 or $'Box 001': text, the scene node's name
    HashParen,  // #(
    LParen,
    RParen,
    LBracket,
    RBracket,
    Comma,
    Semicolon,
    Dot,
    Colon,
    DoubleColon,
    Assign,
    PlusAssign,
    MinusAssign,
    TimesAssign,
    DivAssign,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    Plus,
    Minus,
    Times,
    Div,
    Caret,
    // keywords
    KwAnd,
    KwOr,
    KwNot,
    KwIf,
    KwThen,
    KwElse,
    KwDo,
    KwWhile,
    KwFor,
    KwIn,
    KwTo,
    KwBy,
    KwWhere,
    KwCollect,
    KwTry,
    KwCatch,
    KwFn,
    KwReturn,
    KwExit,
    KwContinue,
    KwLocal,
    KwGlobal,
    KwAs,
    KwRollout,
    KwOn,
    KwOff,
    KwTrue,
    KwFalse,
    KwUndefined,
    KwOk,
    KwUnsupplied,
    KwWith,
    KwCase,
    KwOf,
};

struct Token {
    Tok type = Tok::End;
    bool nlBefore = false;     // a line end between this token and the one before
    bool spaceBefore = false;  // white space (or a line end) directly before it
    SourcePos pos;
    std::wstring text;
    std::wstring lower;
    int64_t ival = 0;
    float fval = 0;
};

// Scans the whole text; a RuntimeError ("Syntax error") for bad input, such
// as an unterminated string or comment, with the position where it began.
std::vector<Token> Scan(const std::wstring& text);
// Scans up to the first bad input: the tokens before it, then End at its
// position; the error is kept in `error` (left empty when the text is good).
std::vector<Token> ScanPrefix(const std::wstring& text, std::shared_ptr<RuntimeError>& error);

const wchar_t* TokName(Tok t);

}  // namespace mxs
