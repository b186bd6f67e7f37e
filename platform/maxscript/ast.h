// The syntax tree the parser builds and the evaluator walks. A Program owns
// all of its nodes; functions and rollouts defined by it keep it alive.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/maxscript/error.h"
#include "platform/maxscript/value.h"

namespace mxs {

enum class NodeType : uint8_t {
    Literal,
    Var,
    GlobalVar,
    PathName,  // VarNode: a scene node by name
    Block,
    ArrayLit,
    PointLit,
    Property,
    Index,
    Call,
    Unary,
    Binary,
    And,
    Or,
    As,
    Assign,
    If,
    While,
    DoWhile,
    ForTo,
    ForIn,
    Try,
    FnDef,
    Decl,
    Return,
    Exit,
    Continue,
    Rollout,
    With,
    Case,
};

struct Node {
    explicit Node(NodeType t, SourcePos p) : type(t), pos(p) {}
    virtual ~Node() = default;
    NodeType type;
    SourcePos pos;
};
using NodePtr = std::unique_ptr<Node>;

struct Ident {
    std::wstring text;   // as written
    std::wstring lower;  // for lookups
};

struct LiteralNode : Node {
    LiteralNode(SourcePos p, Value v) : Node(NodeType::Literal, p), value(std::move(v)) {}
    Value value;
    bool fresh = false;  // a string literal: each evaluation gives a new string
};

struct VarNode : Node {
    VarNode(NodeType t, SourcePos p, Ident n) : Node(t, p), name(std::move(n)) {}
    Ident name;
};

struct ListNode : Node {  // Block, ArrayLit, PointLit
    using Node::Node;
    std::vector<NodePtr> items;
};

struct PropertyNode : Node {
    PropertyNode(SourcePos p, NodePtr o, Ident n)
        : Node(NodeType::Property, p), object(std::move(o)), name(std::move(n)) {}
    NodePtr object;
    Ident name;
};

struct IndexNode : Node {
    IndexNode(SourcePos p, NodePtr o, NodePtr i)
        : Node(NodeType::Index, p), object(std::move(o)), index(std::move(i)) {}
    NodePtr object, index;
};

struct CallNode : Node {
    CallNode(SourcePos p, NodePtr f) : Node(NodeType::Call, p), callee(std::move(f)) {}
    NodePtr callee;
    std::vector<NodePtr> args;
    std::vector<std::pair<std::wstring, NodePtr>> keywords;
};

enum class Op : uint8_t { Neg, Not, Add, Sub, Mul, Div, Pow, Eq, Ne, Lt, Gt, Le, Ge };

struct UnaryNode : Node {
    UnaryNode(SourcePos p, Op o, NodePtr e) : Node(NodeType::Unary, p), op(o), operand(std::move(e)) {}
    Op op;
    NodePtr operand;
};

struct BinaryNode : Node {  // Binary, And, Or, As (rhs: the class)
    BinaryNode(NodeType t, SourcePos p, Op o, NodePtr l, NodePtr r)
        : Node(t, p), op(o), lhs(std::move(l)), rhs(std::move(r)) {}
    Op op;
    NodePtr lhs, rhs;
};

struct AssignNode : Node {  // op: Add/Sub/Mul/Div for +=, ...; Eq for plain '='
    AssignNode(SourcePos p, Op o, NodePtr t, NodePtr v)
        : Node(NodeType::Assign, p), op(o), target(std::move(t)), value(std::move(v)) {}
    Op op;
    NodePtr target, value;
};

struct IfNode : Node {
    using Node::Node;
    NodePtr cond, then, otherwise;
};

struct LoopNode : Node {  // While, DoWhile
    using Node::Node;
    NodePtr cond, body;
};

struct ForNode : Node {  // ForTo, ForIn
    using Node::Node;
    Ident var;
    NodePtr from, to, by, in, where, body;
    bool collect = false;
};

struct TryNode : Node {
    using Node::Node;
    NodePtr body, handler;
};

struct Param {
    Ident name;
    bool keyword = false;
    NodePtr def;  // keyword default; null: unsupplied
};

struct FnDefNode : Node {
    using Node::Node;
    Ident name;
    std::vector<Param> params;
    NodePtr body;
};

struct DeclNode : Node {
    using Node::Node;
    bool global = false;
    std::vector<std::pair<Ident, NodePtr>> vars;
};

struct ControlNode : Node {  // one control of a rollout
    using Node::Node;
    Ident kind, name;
    NodePtr caption;
    std::vector<std::pair<std::wstring, NodePtr>> keywords;
};

struct HandlerNode : Node {  // on <control> <event> [args] do <body>
    using Node::Node;
    Ident control, event;
    std::vector<Ident> params;
    NodePtr body;
};

struct RolloutNode : Node {
    using Node::Node;
    Ident name;
    NodePtr title;
    std::vector<std::pair<std::wstring, NodePtr>> keywords;
    std::vector<std::unique_ptr<DeclNode>> locals;
    std::vector<std::unique_ptr<FnDefNode>> functions;
    std::vector<std::unique_ptr<ControlNode>> controls;
    std::vector<std::unique_ptr<HandlerNode>> handlers;
};

struct WithNode : Node {  // with <context> <value> <body>
    using Node::Node;
    Ident context;
    NodePtr value, body;
};

struct CaseNode : Node {
    using Node::Node;
    NodePtr subject;                                 // null: the labels are conditions
    std::vector<std::pair<NodePtr, NodePtr>> items;  // label null: default
};

struct ReturnNode : Node {  // Return, Exit
    using Node::Node;
    NodePtr value;
};

struct Program {
    std::wstring source;
    std::wstring filename;  // empty for text that is not a file
    std::vector<NodePtr> body;
};

}  // namespace mxs
