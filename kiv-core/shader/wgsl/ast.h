#pragma once
// The syntax tree of a WGSL module as the parser builds it, with the slots the checker fills in
// (resolved types, what each name refers to). Offsets are bytes into the parsed text.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::shader::wgsl {

// A resolved type. Types are interned by the module (`Types`), so two equal types are one pointer.
struct Type {
    enum class Kind : uint8_t {
        Void, Bool, I32, U32, F32, AbstractInt, AbstractFloat, Vec, Mat, Array, Struct, Sampler, Texture, Ptr
    };
    Kind kind = Kind::Void;
    uint8_t n = 0;  // vector size, a matrix's column count, or a pointer's address space
    uint8_t m = 0;  // a matrix's row count, or a pointer's access mode
    const Type* elem = nullptr;  // vector, matrix (its column vector's scalar) and array element; what a pointer points at
    uint32_t count = 0;          // array length; 0 for a runtime-sized array
    int structure = -1;          // index of the struct declaration

    bool scalar() const { return kind >= Kind::Bool && kind <= Kind::AbstractFloat; }
    bool abstract() const;
    // The scalar a scalar, vector or matrix is made of; null for others.
    const Type* leaf() const { return scalar() ? this : (kind == Kind::Vec || kind == Kind::Mat) ? elem : nullptr; }
};

class Types {
public:
    const Type* get(const Type& t);
    const Type* scalar(Type::Kind k) { return get(Type{k}); }
    const Type* vec(uint8_t n, const Type* e) { return get(Type{Type::Kind::Vec, n, 0, e}); }

private:
    std::deque<Type> m_all;
};

// Where a pointer's memory lives, and what the pointer may do with it.
enum class Space : uint8_t { None, Function, Private, Workgroup, Uniform, Storage };
enum class Access : uint8_t { None, Read, Write, ReadWrite };

// The variable a reference or pointer reaches memory through: none, a function's `var`, a
// module-scope variable, or a pointer parameter of the function.
struct Root {
    enum class Kind : uint8_t { None, Local, Global, Param } kind = Kind::None;
    intptr_t id = 0;  // the declaring statement, the global's index, or the parameter's index
    bool operator==(const Root&) const = default;
};

// A type as written: a name with its template arguments (types or expressions).
struct Expr;
struct TypeSpec {
    std::string name;
    size_t at = 0;
    std::vector<std::unique_ptr<TypeSpec>> args;  // template arguments that are types
    std::unique_ptr<Expr> count;                  // array<T, count>
    const Type* resolved = nullptr;
};

struct Attribute {
    std::string name;
    size_t at = 0;
    std::vector<std::unique_ptr<Expr>> args;
};

struct Expr {
    enum class Kind : uint8_t { Literal, Ident, Call, Member, Index, Unary, Binary, Paren };
    Kind kind = Kind::Literal;
    size_t at = 0;
    size_t end = 0;
    std::string text;  // identifier, member, operator or literal text
    std::vector<std::unique_ptr<Expr>> args;
    std::unique_ptr<TypeSpec> callee;  // Call: the function or type called, with its template list

    // Filled by the checker.
    const Type* type = nullptr;
    enum class Ref : uint8_t { None, Local, Param, Global, Const, Function, Builtin, Constructor } ref = Ref::None;
    int target = -1;      // Global: global index; Function: function index
    bool mutable_ref = false;  // names a `var` (assignable)
    bool swizzle = false;      // Member on a vector
    bool reference = false;    // names memory: a variable, a part of one, or what a pointer points at
    Space space = Space::None; // the address space of that memory
    Root root;                 // the variable that memory belongs to
};

struct Stmt;
using Block = std::vector<std::unique_ptr<Stmt>>;

struct SwitchCase {
    std::vector<std::unique_ptr<Expr>> selectors;
    bool has_default = false;
    Block body;
};

struct Stmt {
    enum class Kind : uint8_t {
        Block, Let, Var, Const, Assign, Increment, Decrement, Call, If, Loop, For, While, Break, BreakIf,
        Continue, Return, Discard, Switch, Phony
    };
    Kind kind = Kind::Block;
    size_t at = 0;
    std::string name;  // declared name; the operator of a compound assignment ("=" or "+=" …)
    std::unique_ptr<TypeSpec> type;
    std::unique_ptr<Expr> lhs;   // assignment target
    std::unique_ptr<Expr> expr;  // initializer, value, condition, call
    Block body;
    Block other;        // else branch (one statement: an if or a block); loop's continuing
    std::unique_ptr<Stmt> init, update;  // for
    std::vector<SwitchCase> cases;
    const Type* decl_type = nullptr;  // a declaration's resolved type
};

struct Member {
    std::string name;
    size_t at = 0;
    std::unique_ptr<TypeSpec> type;
    std::vector<Attribute> attrs;
    uint32_t offset = 0;  // filled by the layout
};

struct StructDecl {
    std::string name;
    size_t at = 0;
    std::vector<Member> members;
    uint32_t align = 0, size = 0;  // filled by the layout
};

struct GlobalDecl {
    enum class Kind : uint8_t { Var, Const, Override, Alias };
    Kind kind = Kind::Var;
    std::string name;
    size_t at = 0;
    std::string space;    // the address space of a var, empty when not written
    std::string access;   // its access mode
    std::unique_ptr<TypeSpec> type;
    std::unique_ptr<Expr> init;
    std::vector<Attribute> attrs;
    const Type* resolved = nullptr;
};

struct Param {
    std::string name;
    size_t at = 0;
    std::unique_ptr<TypeSpec> type;
    std::vector<Attribute> attrs;
};

enum class Stage : uint8_t { None, Vertex, Fragment, Compute };

struct FunctionDecl {
    std::string name;
    size_t at = 0;
    std::vector<Attribute> attrs;
    Stage stage = Stage::None;
    std::vector<Param> params;
    std::unique_ptr<TypeSpec> result;
    std::vector<Attribute> result_attrs;
    Block body;

    // Filled by the checker: the globals used directly and the functions called.
    std::vector<int> globals_used;
    std::vector<int> calls;
};

struct Module {
    std::vector<StructDecl> structs;
    std::vector<GlobalDecl> globals;
    std::vector<FunctionDecl> functions;
    // Every declaration in source order: (0 struct, 1 global, 2 function; index).
    std::vector<std::pair<uint8_t, int>> order;
    std::unique_ptr<Types> types = std::make_unique<Types>();

    const FunctionDecl* function(std::string_view name) const;
    const StructDecl* structure(std::string_view name) const;
};

}  // namespace kiv_core::shader::wgsl
