/*
 * Turns MAXScript text into tokens in one forward pass. Scan and ScanPrefix each set a Scanner on
 * the caller's text; its loop skips blanks and comments, stamps the token with its position and
 * spacing flags, and lets the first character choose the routine that reads the rest. The routines
 * share one cursor, and the line and column move along with it. Bad input raises a RuntimeError,
 * which Scan lets through and ScanPrefix turns into a closing End token and a stored error.
 */
#include "platform/maxscript/lexer.h"

#include <cmath>
#include <cwctype>
#include <unordered_map>

namespace mxs {

namespace {

// Keys are lower case and Identifier looks up the lowered spelling, so keywords match in any case.
// "fn" and "function" give the same token, so later stages can't tell them apart.
const std::unordered_map<std::wstring, Tok>& Keywords() {
    static const std::unordered_map<std::wstring, Tok> k = {
        {L"and", Tok::KwAnd},
        {L"or", Tok::KwOr},
        {L"not", Tok::KwNot},
        {L"if", Tok::KwIf},
        {L"then", Tok::KwThen},
        {L"else", Tok::KwElse},
        {L"do", Tok::KwDo},
        {L"while", Tok::KwWhile},
        {L"for", Tok::KwFor},
        {L"in", Tok::KwIn},
        {L"to", Tok::KwTo},
        {L"by", Tok::KwBy},
        {L"where", Tok::KwWhere},
        {L"collect", Tok::KwCollect},
        {L"try", Tok::KwTry},
        {L"catch", Tok::KwCatch},
        {L"fn", Tok::KwFn},
        {L"function", Tok::KwFn},
        {L"return", Tok::KwReturn},
        {L"exit", Tok::KwExit},
        {L"continue", Tok::KwContinue},
        {L"local", Tok::KwLocal},
        {L"global", Tok::KwGlobal},
        {L"as", Tok::KwAs},
        {L"rollout", Tok::KwRollout},
        {L"on", Tok::KwOn},
        {L"off", Tok::KwOff},
        {L"true", Tok::KwTrue},
        {L"false", Tok::KwFalse},
        {L"undefined", Tok::KwUndefined},
        {L"ok", Tok::KwOk},
        {L"unsupplied", Tok::KwUnsupplied},
        {L"with", Tok::KwWith},
        {L"case", Tok::KwCase},
        {L"of", Tok::KwOf},
    };
    return k;
}

// A digit can't start an identifier but may follow in one. Number also uses this test to decide
// whether a period after digits belongs to the number.
bool IdentStart(wchar_t c) { return c == L'_' || std::iswalpha(c); }
bool IdentChar(wchar_t c) { return c == L'_' || std::iswalnum(c); }

// Good for one pass: the cursor never moves back, so a second Run would yield just End.
class Scanner {
public:
    explicit Scanner(const std::wstring& text) : s_(text) {}

    std::vector<Token> Run() {
        std::vector<Token> out;
        Run(out);
        return out;
    }
    // As Run, but bad input ends the tokens (with End where the bad token began).
    std::vector<Token> RunPrefix(std::shared_ptr<RuntimeError>& error) {
        std::vector<Token> out;
        try {
            Run(out);
        } catch (const RuntimeError& e) {
            // The exception is copied because the caught object dies with the handler.
            error = std::make_shared<RuntimeError>(e);
            Token t;
            // End is marked as following a line end, whatever really stood before it.
            t.nlBefore = true;
            t.pos = out.empty() ? SourcePos{0, 1, 1} : e.pos();
            // A negative offset means the error carries no position; the cursor's place is used
            // instead.
            if (t.pos.offset < 0) t.pos = Pos();
            out.push_back(std::move(t));
        }
        return out;
    }

private:
    // Appends to the caller's vector rather than returning one, so the tokens read before a throw
    // survive for RunPrefix. A normal return always leaves End as the last token.
    void Run(std::vector<Token>& out) {
        bool nl = false, space = false;
        for (;;) {
            SkipBlank(nl, space);
            Token t;
            t.nlBefore = nl;
            // The first token counts as having space before it, even at offset 0, so the start of
            // the text acts like white space.
            t.spaceBefore = space || out.empty();
            t.pos = Pos();
            // SkipBlank only ever sets these flags, so they must be cleared here or one line end
            // would mark every later token.
            nl = space = false;
            if (i_ >= s_.size()) {
                t.type = Tok::End;
                out.push_back(std::move(t));
                return;
            }
            // The token is pushed only after Next succeeds; a half-read one never reaches the
            // output.
            Next(t);
            out.push_back(std::move(t));
        }
    }

public:
private:
    SourcePos Pos() const { return SourcePos{static_cast<int>(i_), line_, col_}; }
    // Gives 0 past the end, so callers can look ahead without checking bounds.
    wchar_t At(size_t k) const { return i_ + k < s_.size() ? s_[i_ + k] : 0; }
    // Every move of the cursor must go through here, or line_ and col_ drift from i_. It stops at
    // the end of the text, so asking for too many characters does no harm. Columns count from 1 in
    // wchar_t units, a tab being one.
    void Advance(size_t n = 1) {
        for (size_t k = 0; k < n && i_ < s_.size(); ++k) {
            if (s_[i_] == L'\n') {
                ++line_;
                col_ = 1;
            } else {
                ++col_;
            }
            ++i_;
        }
    }
    [[noreturn]] void Fail(const std::wstring& msg, SourcePos p) { Throw(L"Syntax error", msg, p); }

    // Consumes everything that separates tokens. A "--" comment stops before its line end, which
    // the next turn then reads as an ordinary one and records in nl.
    void SkipBlank(bool& nl, bool& space) {
        while (i_ < s_.size()) {
            wchar_t c = s_[i_];
            if (c == L'\n') {
                nl = space = true;
                Advance();
            } else if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\f' || c == L'\v') {
                space = true;
                Advance();
            } else if (c == L'-' && At(1) == L'-') {
                while (i_ < s_.size() && s_[i_] != L'\n') Advance();
            } else if (c == L'/' && At(1) == L'*') {
                SourcePos p = Pos();
                Advance(2);
                while (i_ < s_.size() && !(s_[i_] == L'*' && At(1) == L'/')) {
                    // A line end inside a block comment still counts, so a comment over two lines
                    // separates statements as a bare line end would.
                    if (s_[i_] == L'\n') nl = true;
                    Advance();
                }
                if (i_ >= s_.size()) Fail(L"unterminated comment", p);
                Advance(2);
                space = true;
            } else if (c == L'\\') {
                // A backslash before the line end continues the line.
                size_t k = 1;
                while (At(k) == L' ' || At(k) == L'\t' || At(k) == L'\r') ++k;
                // A "--" comment may stand between the backslash and the line end; it is skipped
                // along with them.
                if (At(k) == L'-' && At(k + 1) == L'-') {
                    while (i_ + k < s_.size() && s_[i_ + k] != L'\n') ++k;
                }
                // Not a continuation: the backslash stays unread, and Next then rejects it as an
                // unexpected character.
                if (At(k) != L'\n') return;
                // Passes the backslash, the k - 1 characters after it and the line end. Advance
                // counts the new line, but nl stays unset, so the next token reads as being on the
                // same line.
                Advance(k + 1);
                space = true;
            } else {
                return;
            }
        }
    }

    // Needs at least one unread character, which Run has checked. The order matters: numbers are
    // tried before punctuation, so ".5" is a Float while a period with no digit after it is a Dot.
    void Next(Token& t) {
        wchar_t c = s_[i_];
        if (IdentStart(c)) return Identifier(t);
        if (std::iswdigit(c) || (c == L'.' && std::iswdigit(At(1)))) return Number(t);
        if (c == L'"') return QuotedString(t);
        if (c == L'@' && At(1) == L'"') return Verbatim(t);
        if (c == L'$') {
            // A scene node by name: $Box001, or $'Box 001' for names with blanks.
            Advance();
            t.type = Tok::PathName;
            if (i_ < s_.size() && s_[i_] == L'\'') {
                Advance();
                size_t b = i_;
                while (i_ < s_.size() && s_[i_] != L'\'' && s_[i_] != L'\n') Advance();
                if (i_ >= s_.size() || s_[i_] != L'\'') Fail(L"unterminated path name", t.pos);
                // The text between the quotes is taken as it stands, with no escapes, and may be
                // empty. The closing quote must be on the same line.
                t.text = s_.substr(b, i_ - b);
                Advance();
                return;
            }
            size_t b = i_;
            while (i_ < s_.size() && IdentChar(s_[i_])) Advance();
            if (i_ == b) Fail(L"a path name needs a node's name after '$'", t.pos);
            t.text = s_.substr(b, i_ - b);
            return;
        }
        // Nothing may stand between '#' and what follows: "#(" is a single token, and "# (" fails.
        // A name may begin with a digit here, since IdentChar is the test, and only `text` is
        // filled, not `lower`.
        if (c == L'#') {
            if (At(1) == L'(') {
                t.type = Tok::HashParen;
                Advance(2);
                return;
            }
            if (IdentChar(At(1))) {
                Advance();
                size_t b = i_;
                while (i_ < s_.size() && IdentChar(s_[i_])) Advance();
                t.type = Tok::Name;
                t.text = s_.substr(b, i_ - b);
                return;
            }
            Fail(L"unexpected '#'", t.pos);
        }
        // From here the first character is consumed and n is the one after it; `two` consumes n as
        // well when the pair forms one operator.
        Advance();
        wchar_t n = i_ < s_.size() ? s_[i_] : 0;
        auto two = [&](Tok ty) {
            t.type = ty;
            Advance();
        };
        switch (c) {
            case L'(': t.type = Tok::LParen; return;
            case L')': t.type = Tok::RParen; return;
            case L'[': t.type = Tok::LBracket; return;
            case L']': t.type = Tok::RBracket; return;
            case L',': t.type = Tok::Comma; return;
            case L';': t.type = Tok::Semicolon; return;
            case L'.': t.type = Tok::Dot; return;
            case L':':
                if (n == L':') return two(Tok::DoubleColon);
                t.type = Tok::Colon;
                return;
            case L'=':
                if (n == L'=') return two(Tok::Eq);
                t.type = Tok::Assign;
                return;
            // '!' means something only in "!="; alone it leaves the switch and fails.
            case L'!':
                if (n == L'=') return two(Tok::Ne);
                break;
            case L'<':
                if (n == L'=') return two(Tok::Le);
                t.type = Tok::Lt;
                return;
            case L'>':
                if (n == L'=') return two(Tok::Ge);
                t.type = Tok::Gt;
                return;
            case L'+':
                if (n == L'=') return two(Tok::PlusAssign);
                t.type = Tok::Plus;
                return;
            case L'-':
                if (n == L'=') return two(Tok::MinusAssign);
                t.type = Tok::Minus;
                return;
            case L'*':
                if (n == L'=') return two(Tok::TimesAssign);
                t.type = Tok::Times;
                return;
            case L'/':
                if (n == L'=') return two(Tok::DivAssign);
                t.type = Tok::Div;
                return;
            case L'^': t.type = Tok::Caret; return;
            default: break;
        }
        Fail(std::wstring(L"unexpected character '") + c + L"'", t.pos);
    }

    // Keeps the spelling in `text` and a lowered copy in `lower`. The label test comes before the
    // keyword lookup, so "in:" is a Label, not KwIn, while "a::b" gives Ident, DoubleColon, Ident.
    void Identifier(Token& t) {
        size_t b = i_;
        while (i_ < s_.size() && IdentChar(s_[i_])) Advance();
        t.text = s_.substr(b, i_ - b);
        t.lower = t.text;
        for (auto& ch : t.lower) ch = static_cast<wchar_t>(std::towlower(ch));
        // name: (not name::) is a keyword argument or a case label
        if (i_ < s_.size() && s_[i_] == L':' && At(1) != L':') {
            // The colon becomes part of the Label and no Colon token follows.
            Advance();
            t.type = Tok::Label;
            return;
        }
        auto& kw = Keywords();
        auto it = kw.find(t.lower);
        t.type = it == kw.end() ? Tok::Ident : it->second;
    }

    // Reads an unsigned literal; a leading minus is a token of its own. Any identifier character
    // left directly behind the literal is an error, so "12ab" doesn't split into a number and a
    // name.
    void Number(Token& t) {
        size_t b = i_;
        if (s_[i_] == L'0' && (At(1) == L'x' || At(1) == L'X')) {
            Advance(2);
            uint64_t v = 0;
            size_t digits = 0;
            while (i_ < s_.size() && std::iswxdigit(s_[i_])) {
                wchar_t c = s_[i_];
                int d = std::iswdigit(c) ? c - L'0' : (std::towlower(c) - L'a' + 10);
                // If any of the top four bits is in use, another digit would shift it out. Sixteen
                // significant digits fit, a seventeenth fails, and leading zeros don't count.
                if (v >> 60) Fail(L"hex number too big", t.pos);
                v = v * 16 + static_cast<uint64_t>(d);
                ++digits;
                Advance();
            }
            if (!digits) Fail(L"bad hex number", t.pos);
            bool l = false;
            if (i_ < s_.size() && (s_[i_] == L'L' || s_[i_] == L'l')) {
                l = true;
                Advance();
            }
            if (i_ < s_.size() && IdentChar(s_[i_])) Fail(L"bad number", t.pos);
            // A value with the top bit set turns negative: sixteen F digits give -1.
            t.ival = static_cast<int64_t>(v);
            // Without L a hex literal of up to 32 bits is an Integer (0xFFFFFFFF is -1).
            if (!l && v <= 0xFFFFFFFFull) {
                t.type = Tok::Integer;
                // Narrowing to 32 bits first makes the sign come from bit 31. With an L,
                // 0xFFFFFFFF keeps its value 4294967295.
                t.ival = static_cast<int32_t>(static_cast<uint32_t>(v));
            } else {
                t.type = Tok::Integer64;
            }
            return;
        }
        bool isFloat = false;
        while (i_ < s_.size() && std::iswdigit(s_[i_])) Advance();
        // A period before a letter or underscore is left for member access: "1.x" gives Integer,
        // Dot, Ident. "1." and "1.5" are floats.
        if (i_ < s_.size() && s_[i_] == L'.' && !IdentStart(At(1))) {
            isFloat = true;
            Advance();
            while (i_ < s_.size() && std::iswdigit(s_[i_])) Advance();
        }
        // The exponent is taken only when a digit follows, after an optional sign. In "2e" the
        // letter stays unread and the literal fails as a bad number.
        if (i_ < s_.size() && (s_[i_] == L'e' || s_[i_] == L'E') &&
            (std::iswdigit(At(1)) || ((At(1) == L'-' || At(1) == L'+') && std::iswdigit(At(2))))) {
            isFloat = true;
            // Passes the 'e' and the sign or first digit; the loop takes the rest.
            Advance(2);
            while (i_ < s_.size() && std::iswdigit(s_[i_])) Advance();
        }
        std::string digits(s_.begin() + b, s_.begin() + i_);
        if (isFloat) {
            // The L suffix belongs to whole numbers, so "1.5L" fails here.
            if (i_ < s_.size() && IdentChar(s_[i_])) Fail(L"bad number", t.pos);
            t.type = Tok::Float;
            ParseFloat(digits, t.fval);
            return;
        }
        bool l = false;
        if (i_ < s_.size() && (s_[i_] == L'L' || s_[i_] == L'l')) {
            l = true;
            Advance();
        }
        if (i_ < s_.size() && IdentChar(s_[i_])) Fail(L"bad number", t.pos);
        uint64_t v = 0;
        for (char c : digits) {
            // The limit is 1844674407370955160: ten times that plus 9 is 18446744073709551609,
            // which still fits, so the next step can't wrap around.
            if (v > (UINT64_MAX - 9) / 10) Fail(L"number too big", t.pos);
            v = v * 10 + static_cast<uint64_t>(c - '0');
        }
        // 9223372036854775807 is the largest accepted. One more fails even after a minus sign,
        // which isn't seen here.
        if (v > static_cast<uint64_t>(INT64_MAX)) Fail(L"number too big", t.pos);
        t.ival = static_cast<int64_t>(v);
        // 2147483647 is an Integer; 2147483648 becomes Integer64 without needing the L.
        t.type = (l || v > 2147483647u) ? Tok::Integer64 : Tok::Integer;
    }

    static void ParseFloat(const std::string& digits, float& out);

    // Builds the text character by character, since an escape is two characters in the source and
    // one in the result. A raw line end is kept, so a string may span lines; only the end of the
    // text makes it unterminated.
    void QuotedString(Token& t) {
        SourcePos p = t.pos;
        Advance();
        t.type = Tok::String;
        for (;;) {
            if (i_ >= s_.size()) Fail(L"unterminated string", p);
            wchar_t c = s_[i_];
            if (c == L'"') {
                Advance();
                return;
            }
            if (c == L'\\') {
                wchar_t e = At(1);
                Advance(2);
                switch (e) {
                    case L'n': t.text += L'\n'; break;
                    case L't': t.text += L'\t'; break;
                    case L'r': t.text += L'\r'; break;
                    case L'"': t.text += L'"'; break;
                    case L'\\': t.text += L'\\'; break;
                    case L'%': t.text += L'%'; break;
                    case L'\'': t.text += L'\''; break;
                    // At gives 0 when the backslash is the last character. Fail doesn't return, so
                    // nothing falls into the default case.
                    case 0: Fail(L"unterminated string", p);
                    // An unknown escape keeps its backslash: "\d" stays two characters, while "\n"
                    // becomes a line end.
                    default:
                        t.text += L'\\';
                        t.text += e;
                        break;
                }
                continue;
            }
            t.text += c;
            Advance();
        }
    }

    // @"..." ends at its first double quote; a backslash stands for itself.
    void Verbatim(Token& t) {
        // The token starts at the '@', and that is the place an unterminated string reports. Line
        // ends inside are kept.
        SourcePos p = t.pos;
        Advance(2);
        size_t b = i_;
        while (i_ < s_.size() && s_[i_] != L'"') Advance();
        if (i_ >= s_.size()) Fail(L"unterminated string", p);
        t.type = Tok::String;
        t.text = s_.substr(b, i_ - b);
        Advance();
    }

    // Refers to the caller's string without copying it, so the string must outlive the Scanner.
    // Tokens hold their own copies.
    const std::wstring& s_;
    size_t i_ = 0;
    int line_ = 1, col_ = 1;
};

}  // namespace

}  // namespace mxs

#include <charconv>

namespace mxs {
namespace {
// from_chars ignores the locale, so the decimal point is always a period. It leaves v alone when
// the value is out of range, so the result is chosen here: "1e-50" gives 0 and "1e50" gives
// infinity.
void Scanner::ParseFloat(const std::string& digits, float& out) {
    float v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec == std::errc())
        out = v;
    else if (r.ec == std::errc::result_out_of_range)
        out = digits.find("e-") != std::string::npos || digits.find("E-") != std::string::npos ? 0.0f
                                                                                               : HUGE_VALF;
}
}  // namespace

std::vector<Token> Scan(const std::wstring& text) { return Scanner(text).Run(); }

std::vector<Token> ScanPrefix(const std::wstring& text, std::shared_ptr<RuntimeError>& error) {
    // Drops an error left from an earlier call, so a set pointer afterwards means this text
    // failed.
    error.reset();
    return Scanner(text).RunPrefix(error);
}

// Gives the wording for messages; the strings are literals and need no freeing. A Tok without a
// case of its own reads as "a keyword", so a new punctuation token needs one here.
const wchar_t* TokName(Tok t) {
    switch (t) {
        case Tok::End: return L"end of script";
        case Tok::PathName: return L"a path name";
        case Tok::Ident: return L"a name";
        case Tok::Label: return L"a keyword argument";
        case Tok::Integer:
        case Tok::Integer64:
        case Tok::Float: return L"a number";
        case Tok::String: return L"a string";
        case Tok::Name: return L"a #name";
        case Tok::HashParen: return L"'#('";
        case Tok::LParen: return L"'('";
        case Tok::RParen: return L"')'";
        case Tok::LBracket: return L"'['";
        case Tok::RBracket: return L"']'";
        case Tok::Comma: return L"','";
        case Tok::Semicolon: return L"';'";
        case Tok::Dot: return L"'.'";
        case Tok::Colon: return L"':'";
        case Tok::DoubleColon: return L"'::'";
        case Tok::Assign: return L"'='";
        case Tok::PlusAssign: return L"'+='";
        case Tok::MinusAssign: return L"'-='";
        case Tok::TimesAssign: return L"'*='";
        case Tok::DivAssign: return L"'/='";
        case Tok::Eq: return L"'=='";
        case Tok::Ne: return L"'!='";
        case Tok::Lt: return L"'<'";
        case Tok::Gt: return L"'>'";
        case Tok::Le: return L"'<='";
        case Tok::Ge: return L"'>='";
        case Tok::Plus: return L"'+'";
        case Tok::Minus: return L"'-'";
        case Tok::Times: return L"'*'";
        case Tok::Div: return L"'/'";
        case Tok::Caret: return L"'^'";
        case Tok::KwThen: return L"then";
        case Tok::KwDo: return L"do";
        case Tok::KwOf: return L"of";
        case Tok::KwCatch: return L"catch";
        case Tok::KwTo: return L"to";
        case Tok::KwWhile: return L"while";
        default: return L"a keyword";
    }
}

}  // namespace mxs
