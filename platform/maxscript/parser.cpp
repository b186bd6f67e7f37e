/*
 * Turns script text into syntax trees by recursive descent. The lexer supplies the whole token
 * list first; ParseExpr then picks a keyword form or goes down through assignment, the operator
 * levels, calls and postfix forms to ParsePrimary, with one method for each precedence level. Line
 * ends matter throughout: a token's nlBefore flag ends an expression where an operator or argument
 * could otherwise continue it. Parse builds a whole Program at once, while ProgramReader hands out
 * one top-level expression at a time, so a caller can run the first ones before a later error
 * shows up. Errors leave as exceptions.
 */
#include "platform/maxscript/parser.h"

#include "platform/maxscript/lexer.h"

namespace mxs {

namespace {

// Limits recursion so that deeply nested text ends in a syntax error and not in an exhausted
// stack. A parenthesis costs two levels, one for itself and one for the expression inside: a
// number in 59 pairs reaches 119 and passes, in 60 pairs it reaches 121 and fails.
constexpr int kMaxDepth = 120;

// A cursor over a token list that must not be empty and whose last token is Tok::End, since the
// loops stop on that type. The list does not change after construction, so a Token reference stays
// valid after Take moves on; many methods rely on this.
class Parser {
public:
    explicit Parser(std::vector<Token> toks) : t_(std::move(toks)) {}

    void Run(Program& prog) {
        ParseSequence(prog.body, Tok::End);
        Expect(Tok::End, L"end of script");
    }

    // The next top-level expression, or null at the end of the text.
    NodePtr Next() {
        // The separator is checked when the next expression is asked for, not when the last one is
        // returned. With "1 2" the first call gives 1, which the caller may already have run, and
        // the second call fails at 2.
        if (!first_) {
            if (Type() != Tok::End && !Accept(Tok::Semicolon) && !Peek().nlBefore)
                Fail(L"expected end of expression, got " + Describe(Peek()));
        }
        first_ = false;
        while (Accept(Tok::Semicolon)) {}
        if (Type() == Tok::End) return nullptr;
        return ParseExpr();
    }

private:
    // ---- tokens ----
    const Token& Peek(size_t k = 0) const {
        size_t i = p_ + k;
        // Looking past the end gives the last token again, so lookahead such as Peek(1) needs no
        // bounds check by its callers.
        return i < t_.size() ? t_[i] : t_.back();
    }
    Tok Type() const { return Peek().type; }
    const Token& Take() {
        const Token& t = Peek();
        // The cursor stays on the last token however often it is taken. A loop that consumes
        // tokens must therefore test for Tok::End or fail on it, or it would never finish.
        if (p_ < t_.size() - 1) ++p_;
        return t;
    }
    bool Accept(Tok ty) {
        if (Type() != ty) return false;
        Take();
        return true;
    }
    // Reports the position of the current token, so it has to be called before the offending token
    // is taken. Where the fault lies further back, the code calls Throw with a saved position.
    [[noreturn]] void Fail(const std::wstring& msg) { Throw(L"Syntax error", msg, Peek().pos); }
    const Token& Expect(Tok ty, const wchar_t* what) {
        if (Type() != ty) {
            Fail(std::wstring(L"expected ") + what + L", got " + Describe(Peek()));
        }
        return Take();
    }
    static std::wstring Describe(const Token& t) {
        switch (t.type) {
            case Tok::Ident: return L"\"" + t.text + L"\"";
            case Tok::Label: return L"\"" + t.text + L":\"";
            default:
                // Relies on the keywords standing together from KwAnd to the end of the Tok
                // enumeration; a new token that is no keyword belongs before KwAnd.
                if (t.type >= Tok::KwAnd) return t.text;
                return TokName(t.type);
        }
    }
    Ident TakeIdent(const wchar_t* what) {
        const Token& t = Expect(Tok::Ident, what);
        return Ident{t.text, t.lower};
    }

    // Counts one level of recursion for its lifetime. A method that can call itself without
    // passing through ParseExpr, such as ParseNot on "not not x", needs a guard of its own.
    struct DepthGuard {
        explicit DepthGuard(Parser& p) : p_(p) {
            if (++p_.depth_ > kMaxDepth) p_.Fail(L"expression nested too deeply");
        }
        ~DepthGuard() { --p_.depth_; }
        Parser& p_;
    };

    // Expressions of a block or program, separated by line ends or ';'.
    void ParseSequence(std::vector<NodePtr>& out, Tok end) {
        while (Accept(Tok::Semicolon)) {}
        // Also stops at the end of the text, leaving the missing closing token to the caller's
        // Expect, which names it in the error.
        while (Type() != end && Type() != Tok::End) {
            out.push_back(ParseExpr());
            if (Type() == end || Type() == Tok::End) break;
            if (Accept(Tok::Semicolon)) {
                while (Accept(Tok::Semicolon)) {}
                continue;
            }
            // Two expressions on one line need a ';'. "(1 2)" fails here because a number cannot
            // be called, while in "(f 2)" the 2 has already been taken as an argument.
            if (!Peek().nlBefore) Fail(L"expected end of expression, got " + Describe(Peek()));
        }
    }

    // ---- expressions ----
    NodePtr ParseExpr() {
        DepthGuard g(*this);
        const Token& t = Peek();
        SourcePos pos = t.pos;
        switch (t.type) {
            case Tok::KwIf: {
                Take();
                auto n = std::make_unique<IfNode>(NodeType::If, pos);
                n->cond = ParseExpr();
                // The do form takes no else. In the then form the else may stand on a later line,
                // since its line flag is not tested, and it belongs to the nearest open if.
                if (Accept(Tok::KwDo)) {
                    n->then = ParseExpr();
                    return n;
                }
                Expect(Tok::KwThen, L"then");
                n->then = ParseExpr();
                if (Accept(Tok::KwElse)) n->otherwise = ParseExpr();
                return n;
            }
            case Tok::KwWhile: {
                Take();
                auto n = std::make_unique<LoopNode>(NodeType::While, pos);
                n->cond = ParseExpr();
                Expect(Tok::KwDo, L"do");
                n->body = ParseExpr();
                return n;
            }
            case Tok::KwDo: {
                Take();
                auto n = std::make_unique<LoopNode>(NodeType::DoWhile, pos);
                n->body = ParseExpr();
                Expect(Tok::KwWhile, L"while");
                n->cond = ParseExpr();
                return n;
            }
            case Tok::KwFor: return ParseFor();
            case Tok::KwTry: {
                Take();
                auto n = std::make_unique<TryNode>(NodeType::Try, pos);
                n->body = ParseExpr();
                Expect(Tok::KwCatch, L"catch");
                n->handler = ParseExpr();
                return n;
            }
            case Tok::KwFn: return ParseFn();
            case Tok::KwLocal:
            case Tok::KwGlobal: return ParseDecl();
            case Tok::KwReturn:
            case Tok::KwExit: {
                bool isReturn = t.type == Tok::KwReturn;
                Take();
                auto n = std::make_unique<ReturnNode>(isReturn ? NodeType::Return : NodeType::Exit, pos);
                if (isReturn) {
                    // The value must start on the same line: a return at the end of a line has
                    // none, and the next line is a separate expression.
                    if (!EndsExpression()) n->value = ParseExpr();
                } else if (Accept(Tok::KwWith)) {
                    n->value = ParseExpr();
                }
                return n;
            }
            case Tok::KwContinue: Take(); return std::make_unique<Node>(NodeType::Continue, pos);
            case Tok::KwRollout: return ParseRollout();
            case Tok::KwWith: {
                Take();
                auto n = std::make_unique<WithNode>(NodeType::With, pos);
                n->context = TakeIdent(L"a context name");
                // An operand and not a full expression, because the body follows with no
                // separator. In "with undo x (y)" a full expression would take "(y)" as an
                // argument of x and leave no body.
                n->value = ParseOperand();
                n->body = ParseExpr();
                return n;
            }
            case Tok::KwCase: return ParseCase();
            default: return ParseAssignment();
        }
    }

    // Tells whether a bare return stops here. Besides line ends and closing tokens it knows else
    // and catch, so "if a then return else 2" parses.
    bool EndsExpression() const {
        const Token& t = Peek();
        return t.nlBefore || t.type == Tok::RParen || t.type == Tok::End || t.type == Tok::Semicolon ||
               t.type == Tok::KwElse || t.type == Tok::KwCatch;
    }

    NodePtr ParseAssignment() {
        // The left side is parsed as an ordinary expression before it is known to be a target,
        // which is why its node type is checked afterwards. "a + 1 = 2" yields a Binary node and
        // is refused at the operator's position.
        NodePtr lhs = ParseOr();
        Op op;
        switch (Type()) {
            // Op::Eq stands for plain assignment here; the other operators mean a compound one, so
            // "a += 2" is stored as Add with the right side 2.
            case Tok::Assign: op = Op::Eq; break;
            case Tok::PlusAssign: op = Op::Add; break;
            case Tok::MinusAssign: op = Op::Sub; break;
            case Tok::TimesAssign: op = Op::Mul; break;
            case Tok::DivAssign: op = Op::Div; break;
            default: return lhs;
        }
        if (Peek().nlBefore) return lhs;
        SourcePos pos = Take().pos;
        if (lhs->type != NodeType::Var && lhs->type != NodeType::GlobalVar &&
            lhs->type != NodeType::Property && lhs->type != NodeType::Index)
            Throw(L"Syntax error", L"cannot assign to this expression", pos);
        // Going back to ParseExpr makes assignment group to the right: "a = b = 3" is a = (b = 3).
        NodePtr rhs = ParseExpr();
        return std::make_unique<AssignNode>(pos, op, std::move(lhs), std::move(rhs));
    }

    // The loosest operator level. In this method and those below it, an operator must stand on the
    // line where its left operand ends, but its right operand may start on the next: "a or" and
    // then "b" is one expression, while a line starting with "or" does not continue the one
    // before. Op::Eq merely fills the operator field of Or, And and As nodes, whose node type says
    // what they are.
    NodePtr ParseOr() {
        NodePtr l = ParseAnd();
        while (Type() == Tok::KwOr && !Peek().nlBefore) {
            SourcePos pos = Take().pos;
            NodePtr r = ParseAnd();
            l = std::make_unique<BinaryNode>(NodeType::Or, pos, Op::Eq, std::move(l), std::move(r));
        }
        return l;
    }

    NodePtr ParseAnd() {
        NodePtr l = ParseNot();
        while (Type() == Tok::KwAnd && !Peek().nlBefore) {
            SourcePos pos = Take().pos;
            NodePtr r = ParseNot();
            l = std::make_unique<BinaryNode>(NodeType::And, pos, Op::Eq, std::move(l), std::move(r));
        }
        return l;
    }

    // Sits above the comparisons, so "not a == b" is not (a == b).
    NodePtr ParseNot() {
        if (Type() == Tok::KwNot) {
            DepthGuard g(*this);
            SourcePos pos = Take().pos;
            return std::make_unique<UnaryNode>(pos, Op::Not, ParseNot());
        }
        return ParseCompare();
    }

    // Comparisons group to the left without special chaining: "1 < 2 == true" is (1 < 2) == true.
    NodePtr ParseCompare() {
        NodePtr l = ParseAdd();
        for (;;) {
            Op op;
            switch (Type()) {
                case Tok::Eq: op = Op::Eq; break;
                case Tok::Ne: op = Op::Ne; break;
                case Tok::Lt: op = Op::Lt; break;
                case Tok::Gt: op = Op::Gt; break;
                case Tok::Le: op = Op::Le; break;
                case Tok::Ge: op = Op::Ge; break;
                default: return l;
            }
            if (Peek().nlBefore) return l;
            SourcePos pos = Take().pos;
            NodePtr r = ParseAdd();
            l = std::make_unique<BinaryNode>(NodeType::Binary, pos, op, std::move(l), std::move(r));
        }
    }

    NodePtr ParseAdd() {
        NodePtr l = ParseMul();
        while ((Type() == Tok::Plus || Type() == Tok::Minus) && !Peek().nlBefore) {
            Op op = Type() == Tok::Plus ? Op::Add : Op::Sub;
            SourcePos pos = Take().pos;
            NodePtr r = ParseMul();
            l = std::make_unique<BinaryNode>(NodeType::Binary, pos, op, std::move(l), std::move(r));
        }
        return l;
    }

    NodePtr ParseMul() {
        NodePtr l = ParsePow();
        while ((Type() == Tok::Times || Type() == Tok::Div) && !Peek().nlBefore) {
            Op op = Type() == Tok::Times ? Op::Mul : Op::Div;
            SourcePos pos = Take().pos;
            NodePtr r = ParsePow();
            l = std::make_unique<BinaryNode>(NodeType::Binary, pos, op, std::move(l), std::move(r));
        }
        return l;
    }

    // Calls itself for the right side, so powers group to the right: 2^3^2 is 2^(3^2), or 2^9 =
    // 512. A leading minus binds tighter than the power, which makes -2^2 the square of -2, that
    // is 4.
    NodePtr ParsePow() {
        NodePtr l = ParseAs();
        if (Type() == Tok::Caret && !Peek().nlBefore) {
            DepthGuard g(*this);
            SourcePos pos = Take().pos;
            NodePtr r = ParsePow();
            return std::make_unique<BinaryNode>(NodeType::Binary, pos, Op::Pow, std::move(l), std::move(r));
        }
        return l;
    }

    // Binds tighter than the arithmetic operators: "a * b as string" converts b alone, and "x as
    // integer + 1" adds 1 to the converted value.
    NodePtr ParseAs() {
        NodePtr l = ParseUnary();
        while (Type() == Tok::KwAs && !Peek().nlBefore) {
            SourcePos pos = Take().pos;
            NodePtr r = ParseUnary();
            l = std::make_unique<BinaryNode>(NodeType::As, pos, Op::Eq, std::move(l), std::move(r));
        }
        return l;
    }

    // The minus covers a whole call, so "-f x" negates the result of f x.
    NodePtr ParseUnary() {
        if (Type() == Tok::Minus) {
            DepthGuard g(*this);
            SourcePos pos = Take().pos;
            NodePtr e = ParseUnary();
            return Negate(pos, std::move(e));
        }
        return ParseCall();
    }

    // Folds "-literal" so that -2147483648 and friends are literals.
    static NodePtr Negate(SourcePos pos, NodePtr e) {
        if (e->type == NodeType::Literal) {
            auto* lit = static_cast<LiteralNode*>(e.get());
            const Value& v = lit->value;
            // INT32_MIN has no positive counterpart in 32 bits, so negating it would overflow. It
            // falls through to a run-time Neg node, as in "- -2147483648"; INT64_MIN is held back
            // in the same way below.
            if (v.is(Kind::Integer) && v.AsIntRaw() != INT32_MIN) {
                lit->value = Value::Int(-v.AsIntRaw());
                return e;
            }
            if (v.is(Kind::Integer64) && v.AsInt64Raw() != INT64_MIN) {
                int64_t n = -v.AsInt64Raw();
                // Written without L, -2147483648 is still an Integer.
                lit->value = n == INT32_MIN ? Value::Int(INT32_MIN) : Value::Int64(n);
                return e;
            }
            if (v.is(Kind::Float)) {
                lit->value = Value::Float(-v.AsFloatRaw());
                return e;
            }
        }
        return std::make_unique<UnaryNode>(pos, Op::Neg, std::move(e));
    }

    // Lists what may stand before arguments. A finished call is not among them, so "f() 3" does
    // not pass 3 on; "(f()) 3" does, because a block counts.
    static bool Callable(const Node& n) {
        switch (n.type) {
            case NodeType::Var:
            case NodeType::GlobalVar:
            case NodeType::Property:
            case NodeType::Index:
            case NodeType::Block: return true;
            default: return false;
        }
    }

    // Whether the current token starts an argument of a call "f a b c".
    bool StartsArgument() const {
        const Token& t = Peek();
        if (t.nlBefore) return false;
        switch (t.type) {
            case Tok::Integer:
            case Tok::Integer64:
            case Tok::Float:
            case Tok::String:
            case Tok::Name:
            case Tok::PathName:
            case Tok::HashParen:
            case Tok::Ident:
            case Tok::LParen:
            // Only a '[' after a blank arrives here as a point argument, as in "f [1,2]";
            // ParsePostfix has already taken "f[1]" as an index.
            case Tok::LBracket:
            case Tok::DoubleColon:
            case Tok::Label:
            case Tok::KwTrue:
            case Tok::KwFalse:
            case Tok::KwOn:
            case Tok::KwOff:
            case Tok::KwUndefined:
            case Tok::KwOk:
            case Tok::KwUnsupplied: return true;
            case Tok::Minus: {
                // "f 1 -2": a minus after a blank, written against a number.
                const Token& n = Peek(1);
                // The blank decides between argument and subtraction: "f -2" calls f with -2,
                // while "f - 2" and "f-2" subtract. After a number, "1 -2" still subtracts, since
                // a literal cannot be called.
                return t.spaceBefore && !n.spaceBefore &&
                       (n.type == Tok::Integer || n.type == Tok::Integer64 || n.type == Tok::Float);
            }
            default: return false;
        }
    }

    // Arguments are operands, not expressions, so the call ends at the first binary operator: "f x
    // + 1" is (f x) + 1. For the same reason "f g x" passes both g and x to f. Labelled and
    // positional arguments may come in any mix, and each kind keeps its written order.
    NodePtr ParseCall() {
        NodePtr callee = ParsePostfix();
        if (!Callable(*callee) || !StartsArgument()) return callee;
        auto call = std::make_unique<CallNode>(callee->pos, std::move(callee));
        while (StartsArgument()) {
            if (Type() == Tok::Label) {
                std::wstring name = Take().text;
                call->keywords.emplace_back(std::move(name), ParseOperand());
            } else {
                call->args.push_back(ParseOperand());
            }
        }
        return call;
    }

    // An argument or keyword value: a postfix operand, or a negative number.
    NodePtr ParseOperand() {
        if (Type() == Tok::Minus) {
            DepthGuard g(*this);
            SourcePos pos = Take().pos;
            return Negate(pos, ParseOperand());
        }
        return ParsePostfix();
    }

    // Applies suffixes from left to right, each one wrapping the node so far: "a.b[2]" is an index
    // into the property b of a.
    NodePtr ParsePostfix() {
        NodePtr e = ParsePrimary();
        for (;;) {
            const Token& t = Peek();
            if (t.type == Tok::Dot && !t.nlBefore) {
                Take();
                const Token& n = Peek();
                // A keyword is accepted after the dot as well, so a property may be called "on" or
                // "by" without ending the expression.
                if (n.type != Tok::Ident && !(n.type >= Tok::KwAnd && !n.text.empty()))
                    Fail(L"expected a property name after '.', got " + Describe(n));
                Take();
                e = std::make_unique<PropertyNode>(t.pos, std::move(e), Ident{n.text, n.lower});
            } else if (t.type == Tok::LBracket && !t.spaceBefore) {
                Take();
                NodePtr idx = ParseExpr();
                Expect(Tok::RBracket, L"']'");
                e = std::make_unique<IndexNode>(t.pos, std::move(e), std::move(idx));
            } else if (t.type == Tok::LParen && !t.nlBefore && Peek(1).type == Tok::RParen && Callable(*e)) {
                Take();
                Take();
                e = std::make_unique<CallNode>(t.pos, std::move(e));
            } else {
                return e;
            }
        }
    }

    NodePtr ParsePrimary() {
        const Token& t = Peek();
        SourcePos pos = t.pos;
        switch (t.type) {
            case Tok::Integer: Take(); return Lit(pos, Value::Int(static_cast<int32_t>(t.ival)));
            case Tok::Integer64: Take(); return Lit(pos, Value::Int64(t.ival));
            case Tok::Float: Take(); return Lit(pos, Value::Float(t.fval));
            case Tok::String: {
                Take();
                auto n = std::make_unique<LiteralNode>(pos, Value::String(t.text));
                n->fresh = true;
                return n;
            }
            case Tok::Name: Take(); return Lit(pos, Value::Name(t.text));
            case Tok::PathName: {
                Take();
                return std::make_unique<VarNode>(NodeType::PathName, pos, Ident{t.text, t.text});
            }
            case Tok::KwTrue:
            case Tok::KwOn: Take(); return Lit(pos, Value::Bool(true));
            case Tok::KwFalse:
            case Tok::KwOff: Take(); return Lit(pos, Value::Bool(false));
            case Tok::KwUndefined: Take(); return Lit(pos, Value());
            case Tok::KwOk: Take(); return Lit(pos, Value::Ok());
            case Tok::KwUnsupplied: Take(); return Lit(pos, Value::Unsupplied());
            case Tok::Ident: {
                Take();
                return std::make_unique<VarNode>(NodeType::Var, pos, Ident{t.text, t.lower});
            }
            case Tok::DoubleColon: {
                Take();
                return std::make_unique<VarNode>(NodeType::GlobalVar, pos, TakeIdent(L"a global name"));
            }
            case Tok::LParen: {
                DepthGuard g(*this);
                Take();
                auto n = std::make_unique<ListNode>(NodeType::Block, pos);
                ParseSequence(n->items, Tok::RParen);
                Expect(Tok::RParen, L"')'");
                return n;
            }
            case Tok::HashParen: {
                DepthGuard g(*this);
                Take();
                auto n = std::make_unique<ListNode>(NodeType::ArrayLit, pos);
                // The empty array is settled first because the loop demands a value each time
                // round. That also rules out a trailing comma: "#(1,)" fails at the ')'.
                if (!Accept(Tok::RParen)) {
                    do {
                        n->items.push_back(ParseExpr());
                    } while (Accept(Tok::Comma));
                    Expect(Tok::RParen, L"')'");
                }
                return n;
            }
            case Tok::LBracket: {
                DepthGuard g(*this);
                Take();
                auto n = std::make_unique<ListNode>(NodeType::PointLit, pos);
                do {
                    n->items.push_back(ParseExpr());
                } while (Accept(Tok::Comma));
                Expect(Tok::RBracket, L"']'");
                // Both "[5]" and five values are refused. The error points at the opening '[',
                // since the cursor has already passed the closing one.
                if (n->items.size() < 2 || n->items.size() > 4)
                    Throw(L"Syntax error", L"a point needs 2 to 4 values", pos);
                return n;
            }
            default: Fail(L"unexpected " + Describe(t));
        }
    }

    static NodePtr Lit(SourcePos p, Value v) { return std::make_unique<LiteralNode>(p, std::move(v)); }

    // ---- forms ----
    NodePtr ParseFor() {
        SourcePos pos = Take().pos;
        Ident var = TakeIdent(L"a loop variable");
        std::unique_ptr<ForNode> n;
        if (Accept(Tok::Assign)) {
            n = std::make_unique<ForNode>(NodeType::ForTo, pos);
            n->from = ParseOr();
            Expect(Tok::KwTo, L"to");
            n->to = ParseOr();
            if (Accept(Tok::KwBy)) n->by = ParseOr();
        } else {
            Expect(Tok::KwIn, L"in or '='");
            n = std::make_unique<ForNode>(NodeType::ForIn, pos);
            n->in = ParseOr();
        }
        n->var = std::move(var);
        if (Accept(Tok::KwWhere)) n->where = ParseOr();
        if (Accept(Tok::KwCollect))
            n->collect = true;
        else
            Expect(Tok::KwDo, L"do or collect");
        n->body = ParseExpr();
        return n;
    }

    std::unique_ptr<FnDefNode> ParseFn() {
        SourcePos pos = Take().pos;
        auto n = std::make_unique<FnDefNode>(NodeType::FnDef, pos);
        n->name = TakeIdent(L"a function name");
        // An empty pair before the '=' is optional and adds no parameter: "fn f() = 1" equals "fn
        // f = 1".
        if (Type() == Tok::LParen && Peek(1).type == Tok::RParen) {
            Take();
            Take();
        }
        // No separate test for the end of the text is needed: Tok::End is neither a name nor a
        // label and so reaches Fail.
        while (Type() != Tok::Assign) {
            if (Type() == Tok::Ident) {
                const Token& t = Take();
                n->params.push_back(Param{Ident{t.text, t.lower}, false, nullptr});
            } else if (Type() == Tok::Label) {
                const Token& t = Take();
                Param p{Ident{t.text, t.lower}, true, nullptr};
                // A label followed by '=', a name or another label has no default. In "fn f a:2 b:
                // c = c" a defaults to 2, b has none and c is a positional parameter, so a bare
                // name cannot serve as a default.
                if (Type() != Tok::Assign && Type() != Tok::Ident && Type() != Tok::Label)
                    p.def = ParseOperand();
                n->params.push_back(std::move(p));
            } else {
                Fail(L"expected a parameter or '=', got " + Describe(Peek()));
            }
        }
        Take();
        n->body = ParseExpr();
        return n;
    }

    // Each variable has its own optional initial value, null when none is written: "local a = 1,
    // b" gives a the literal 1 and b null.
    std::unique_ptr<DeclNode> ParseDecl() {
        const Token& kw = Take();
        auto n = std::make_unique<DeclNode>(NodeType::Decl, kw.pos);
        n->global = kw.type == Tok::KwGlobal;
        do {
            Ident name = TakeIdent(L"a variable name");
            NodePtr init;
            if (Accept(Tok::Assign)) init = ParseExpr();
            n->vars.emplace_back(std::move(name), std::move(init));
        } while (Accept(Tok::Comma));
        return n;
    }

    NodePtr ParseCase() {
        SourcePos pos = Take().pos;
        auto n = std::make_unique<CaseNode>(NodeType::Case, pos);
        // "case of (...)" has no subject, which leaves the field null.
        if (Type() != Tok::KwOf) n->subject = ParseOr();
        Expect(Tok::KwOf, L"of");
        Expect(Tok::LParen, L"'('");
        while (Accept(Tok::Semicolon)) {}
        while (Type() != Tok::RParen) {
            NodePtr label;
            // The lexer joins a word and its colon into one Label token, so "true:" and "off:"
            // must be turned back into literals here or they would be looked up as variables.
            // "default:" leaves the label null, which marks the default item. Labels such as "3:"
            // come as an operand and a separate colon.
            if (Type() == Tok::Label) {
                const Token& t = Take();
                if (t.lower == L"true" || t.lower == L"on")
                    label = Lit(t.pos, Value::Bool(true));
                else if (t.lower == L"false" || t.lower == L"off")
                    label = Lit(t.pos, Value::Bool(false));
                else if (t.lower != L"default")
                    label = std::make_unique<VarNode>(NodeType::Var, t.pos, Ident{t.text, t.lower});
            } else {
                label = ParseOperand();
                Expect(Tok::Colon, L"':'");
            }
            NodePtr body = ParseExpr();
            n->items.emplace_back(std::move(label), std::move(body));
            while (Accept(Tok::Semicolon)) {}
            // Checked here so that an unclosed case reports the missing ')' and not a bad label on
            // the next turn.
            if (Type() == Tok::End) Fail(L"expected ')'");
        }
        Take();
        return n;
    }

    NodePtr ParseRollout() {
        SourcePos pos = Take().pos;
        auto n = std::make_unique<RolloutNode>(NodeType::Rollout, pos);
        n->name = TakeIdent(L"a rollout name");
        // Anything other than '(' or a label is taken as the title, which is optional.
        if (Type() != Tok::LParen && Type() != Tok::Label) n->title = ParseOperand();
        while (Type() == Tok::Label) {
            std::wstring k = Take().text;
            n->keywords.emplace_back(std::move(k), ParseOperand());
        }
        Expect(Tok::LParen, L"'('");
        ParseRolloutClauses(*n);
        Expect(Tok::RParen, L"')'");
        return n;
    }

    // Sorts the clauses into the rollout's lists by kind. A group calls this method again with the
    // same node, so its controls join the others in written order and neither its caption nor its
    // extent is kept.
    void ParseRolloutClauses(RolloutNode& r) {
        DepthGuard g(*this);
        for (;;) {
            while (Accept(Tok::Semicolon)) {}
            const Token& t = Peek();
            if (t.type == Tok::RParen || t.type == Tok::End) return;
            if (t.type == Tok::KwLocal || t.type == Tok::KwGlobal) {
                r.locals.push_back(ParseDecl());
            } else if (t.type == Tok::KwFn) {
                r.functions.push_back(ParseFn());
            } else if (t.type == Tok::KwOn) {
                auto h = std::make_unique<HandlerNode>(NodeType::Rollout, Take().pos);
                h->control = TakeIdent(L"a control name");
                h->event = TakeIdent(L"an event name");
                // The words between the event name and do are the handler's parameters: "on b
                // changed v do x" has the one parameter v.
                while (Type() == Tok::Ident) {
                    const Token& p = Take();
                    h->params.push_back(Ident{p.text, p.lower});
                }
                Expect(Tok::KwDo, L"do");
                h->body = ParseExpr();
                r.handlers.push_back(std::move(h));
            } else if (t.type == Tok::Ident && t.lower == L"group" && Peek(1).type == Tok::String) {
                Take();
                Take();
                Expect(Tok::LParen, L"'('");
                ParseRolloutClauses(r);
                Expect(Tok::RParen, L"')'");
            } else if (t.type == Tok::Ident) {
                auto c = std::make_unique<ControlNode>(NodeType::Rollout, t.pos);
                c->kind = TakeIdent(L"a control type");
                c->name = TakeIdent(L"a control name");
                // A caption must stand on the control's own line and not be a label, so in "button
                // b width:50" the caption stays null and width becomes a keyword.
                if (StartsArgument() && Type() != Tok::Label) c->caption = ParseOperand();
                while (Type() == Tok::Label && !Peek().nlBefore) {
                    std::wstring k = Take().text;
                    c->keywords.emplace_back(std::move(k), ParseOperand());
                }
                r.controls.push_back(std::move(c));
            } else {
                Fail(L"unexpected " + Describe(t) + L" in rollout");
            }
            const Token& n = Peek();
            // Each clause must end at a line end, a ';' or the closing ')', which catches
            // leftovers after a control or handler.
            if (n.type != Tok::RParen && n.type != Tok::Semicolon && !n.nlBefore)
                Fail(L"expected end of rollout clause, got " + Describe(n));
        }
    }

    std::vector<Token> t_;
    size_t p_ = 0;
    int depth_ = 0;
    bool first_ = true;
};

}  // namespace

struct ProgramReader::State {
    explicit State(const std::wstring& text) : parser(ScanPrefix(text, scanError)) {}
    // Must stay declared before parser. Members are built in this order, and ScanPrefix receives
    // this pointer while parser is being initialised; declared later, it would be constructed
    // afterwards and lose the scan error.
    std::shared_ptr<RuntimeError> scanError;
    Parser parser;
};

ProgramReader::ProgramReader(const std::wstring& text) : state_(std::make_unique<State>(text)) {}
// Defined here and not in the header because the unique_ptr needs the complete State type to
// delete it.
ProgramReader::~ProgramReader() = default;

NodePtr ProgramReader::Next() {
    try {
        NodePtr n = state_->parser.Next();
        // Expressions before the bad input are handed out first; its error is raised only once the
        // scanned tokens run out. The handler below catches this throw too and, as the offsets are
        // equal, throws the same error again.
        if (!n && state_->scanError) throw *state_->scanError;
        return n;
    } catch (const RuntimeError& e) {
        // An expression cut short by bad input fails where the input went bad.
        const auto& bad = state_->scanError;
        // With bad input at offset 10, a syntax error at offset 3 is kept, while one at offset 10
        // or later gives way to the scan error.
        if (bad && e.pos().offset >= bad->pos().offset) throw *bad;
        throw;
    }
}

// Parses everything before it returns, so a syntax error anywhere leaves the caller without a
// Program. ProgramReader would by then have handed over the expressions before it.
std::shared_ptr<Program> Parse(const std::wstring& text) {
    auto prog = std::make_shared<Program>();
    prog->source = text;
    Parser p(Scan(text));
    p.Run(*prog);
    return prog;
}

}  // namespace mxs
