// Emitting a validated module as GLSL ES 3.00: one program for the vertex stage and one for the
// fragment stage, each with the structs, constants, globals and functions its entry point reaches.
// Every name is mangled so that no WGSL name meets a GLSL keyword or built-in, every loop draws on
// one iteration budget per invocation, and dynamic indices are clamped into their array.

#include "kiv-core/shader/wgsl/wgsl.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace kiv_core::shader::wgsl {

namespace {

using K = Type::Kind;

struct Unsupported {
    Error error;
};

// "k" and the name with "_" written "_0" and other bytes than ASCII letters and digits as "_1" and two
// hex digits: never two underscores in a row, never a GLSL keyword or built-in, never one of ours.
std::string mangle(std::string_view name) {
    std::string out = "k";
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) out.push_back(c);
        else if (c == '_') out += "_0";
        else out += fmt::format("_1{:02X}", u);
    }
    return out;
}

std::string float_text(double v) {
    if (!std::isfinite(v)) v = 0;
    std::string s = fmt::format("{:.9g}", v);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

class Emitter {
public:
    explicit Emitter(const Module& m) : m(m) {}

    std::string stage(int entry, Glsl& glsl, bool fragment) {
        out.clear();
        reach_functions(entry);
        const std::vector<int> globals = globals_reached(m, entry);
        out += "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n";
        for (size_t i = 0; i < m.structs.size(); ++i) emit_struct(int(i));
        emit_consts();
        out += fmt::format("int kiv_loop_budget;\n");
        out += "float kiv_fmod(float a, float b) { return a - b * trunc(a / b); }\n";
        for (int n = 2; n <= 4; ++n)
            out += fmt::format("vec{0} kiv_fmod(vec{0} a, vec{0} b) {{ return a - b * trunc(a / b); }}\n", n);
        std::vector<int> privates;
        for (int g : globals) {
            const auto& gl = m.globals[size_t(g)];
            if (gl.resolved->kind == K::Texture) {
                out += fmt::format("uniform highp sampler2D {};\n", mangle(gl.name));
                add_texture(glsl, binding(gl), mangle(gl.name));
            } else if (gl.resolved->kind == K::Sampler) {
                // Samplers join their textures: GLSL samples through the texture unit's state.
            } else if (gl.space == "uniform") {
                emit_block(gl, glsl);
            } else if (gl.space == "private") {
                out += fmt::format("{};\n", declaration(gl.resolved, mangle(gl.name), gl.at));
                privates.push_back(g);
            } else {
                unsupported(gl.at, fmt::format("`{}` in the `{}` address space is not available to OpenGL ES", gl.name, gl.space));
            }
        }
        for (int f : order) emit_function(f);
        emit_main(entry, privates, fragment);
        return out;
    }

private:
    [[noreturn]] void unsupported(size_t at, std::string message) {
        throw Unsupported{Error{std::move(message), {{at, at + 1}}, {}}};
    }

    static uint32_t number(const Expr& e) { return uint32_t(std::strtoul(e.text.c_str(), nullptr, 0)); }

    static uint32_t binding(const GlobalDecl& g) {
        for (const auto& a : g.attrs)
            if (a.name == "binding" && !a.args.empty()) return number(*a.args[0]);
        return 0;
    }

    static void add_texture(Glsl& glsl, uint32_t binding, std::string name) {
        for (const auto& t : glsl.textures)
            if (t.binding == binding) return;
        glsl.textures.push_back({binding, std::move(name)});
    }

    void reach_functions(int entry) {
        order.clear();
        std::set<int> seen;
        std::vector<std::pair<int, size_t>> stack{{entry, 0}};
        seen.insert(entry);
        while (!stack.empty()) {
            auto& [f, next] = stack.back();
            const auto& calls = m.functions[size_t(f)].calls;
            if (next < calls.size()) {
                const int c = calls[next++];
                if (seen.insert(c).second) stack.emplace_back(c, 0);
            } else {
                order.push_back(f);
                stack.pop_back();
            }
        }
    }

    // Types ---------------------------------------------------------------------------------------

    std::string type(const Type* t, size_t at) {
        switch (t->kind) {
        case K::Bool: return "bool";
        case K::I32:
        case K::AbstractInt: return "int";
        case K::U32: return "uint";
        case K::F32:
        case K::AbstractFloat: return "float";
        case K::Vec: {
            const K e = t->elem->kind;
            const char* p = e == K::Bool ? "b" : (e == K::I32 || e == K::AbstractInt) ? "i" : e == K::U32 ? "u" : "";
            return fmt::format("{}vec{}", p, t->n);
        }
        case K::Mat: return fmt::format("mat{}x{}", t->n, t->m);
        case K::Array:
            if (t->elem->kind == K::Array) unsupported(at, "arrays of arrays are not available to OpenGL ES 3.0");
            return fmt::format("{}[{}]", type(t->elem, at), t->count);
        case K::Struct: return mangle(m.structs[size_t(t->structure)].name);
        // A pointer parameter is an `inout` one of the type it points at.
        case K::Ptr: return type(t->elem, at);
        default: unsupported(at, "this type has no value in OpenGL ES");
        }
    }

    std::string declaration(const Type* t, const std::string& name, size_t at) {
        return fmt::format("{} {}", type(t, at), name);
    }

    std::string zero(const Type* t, size_t at) {
        switch (t->kind) {
        case K::Bool: return "false";
        case K::I32:
        case K::AbstractInt: return "0";
        case K::U32: return "0u";
        case K::F32:
        case K::AbstractFloat: return "0.0";
        case K::Vec:
        case K::Mat: return fmt::format("{}({})", type(t, at), zero(t->elem, at));
        case K::Array: {
            if (t->count > 256) unsupported(at, fmt::format("an array of {} elements cannot be written out as a value", t->count));
            std::string s = type(t, at) + "(";
            const std::string z = zero(t->elem, at);
            for (uint32_t i = 0; i < t->count; ++i) s += (i ? ", " : "") + z;
            return s + ")";
        }
        case K::Struct: {
            const auto& s = m.structs[size_t(t->structure)];
            std::string r = mangle(s.name) + "(";
            for (size_t i = 0; i < s.members.size(); ++i) r += (i ? ", " : "") + zero(s.members[i].type->resolved, at);
            return r + ")";
        }
        default: unsupported(at, "this type has no value in OpenGL ES");
        }
    }

    void emit_struct(int index) {
        if (emitted_structs.contains(index)) return;
        emitted_structs.insert(index);
        const auto& s = m.structs[size_t(index)];
        for (const auto& mem : s.members)
            if (mem.type->resolved->kind == K::Struct) emit_struct(mem.type->resolved->structure);
            else if (mem.type->resolved->kind == K::Array && mem.type->resolved->elem->kind == K::Struct)
                emit_struct(mem.type->resolved->elem->structure);
        std::string body;
        for (const auto& mem : s.members) {
            const Type* t = mem.type->resolved;
            if (t->kind == K::Array && t->count == 0) return;  // only storage buffers hold these
            if (t->kind == K::Array && t->elem->kind == K::Array) return;
            body += fmt::format("    {};\n", declaration(t, mangle(mem.name), mem.at));
        }
        out += fmt::format("struct {} {{\n{}}};\n", mangle(s.name), body);
    }

    // The std140 place of a type, to pad a block to the WGSL offsets.
    Layout std140(const Type* t) {
        switch (t->kind) {
        case K::Vec: return {t->n == 2 ? 8u : 16u, 4u * t->n};
        case K::Mat: return {16, 16u * t->n};
        case K::Array: {
            const Layout e = std140(t->elem);
            const uint32_t stride = (e.size + 15) / 16 * 16;
            return {16, stride * t->count};
        }
        case K::Struct: {
            const auto& s = m.structs[size_t(t->structure)];
            uint32_t offset = 0, align = 16;
            for (const auto& mem : s.members) {
                const Layout l = std140(mem.type->resolved);
                offset = (offset + l.align - 1) / l.align * l.align + l.size;
                align = std::max(align, l.align);
            }
            return {align, (offset + align - 1) / align * align};
        }
        default: return {4, 4};
        }
    }

    void emit_block(const GlobalDecl& g, Glsl& glsl) {
        const Type* t = g.resolved;
        if (t->kind != K::Struct) unsupported(g.at, fmt::format("`{}`: a uniform buffer holds a struct here", g.name));
        const auto& s = m.structs[size_t(t->structure)];
        std::string body;
        uint32_t at = 0;
        int pads = 0;
        for (const auto& mem : s.members) {
            const Layout l = std140(mem.type->resolved);
            uint32_t natural = (at + l.align - 1) / l.align * l.align;
            while (natural < mem.offset) {
                body += fmt::format("    float kiv_pad{};\n", pads++);
                at += 4;
                natural = (at + l.align - 1) / l.align * l.align;
            }
            if (natural != mem.offset)
                unsupported(s.at, fmt::format("member `{}` of `{}` cannot be placed at its offset in OpenGL ES", mem.name, s.name));
            body += fmt::format("    {};\n", declaration(mem.type->resolved, mangle(mem.name), mem.at));
            at = natural + l.size;
        }
        const std::string name = fmt::format("kiv_block{}", binding(g));
        out += fmt::format("layout(std140) uniform {} {{\n{}}} {};\n", name, body, mangle(g.name));
        for (const auto& b : glsl.blocks)
            if (b.name == name) return;
        glsl.blocks.push_back({binding(g), name});
    }

    void emit_consts() {
        std::set<int> done;
        for (size_t i = 0; i < m.globals.size(); ++i) emit_const(int(i), done);
    }

    void collect_consts(const Expr& e, std::vector<int>& used) {
        if (e.kind == Expr::Kind::Ident && e.ref == Expr::Ref::Const && e.target >= 0) used.push_back(e.target);
        for (const auto& a : e.args) collect_consts(*a, used);
    }

    void emit_const(int index, std::set<int>& done) {
        const auto& g = m.globals[size_t(index)];
        if ((g.kind != GlobalDecl::Kind::Const && g.kind != GlobalDecl::Kind::Override) || !done.insert(index).second)
            return;
        std::vector<int> used;
        collect_consts(*g.init, used);
        for (int u : used) emit_const(u, done);
        const Type* t = concrete(g.resolved);
        out += fmt::format("const {} = {};\n", declaration(t, mangle(g.name), g.at), value_as(*g.init, t));
    }

    const Type* concrete(const Type* t) {
        Types& types = *m.types;
        switch (t->kind) {
        case K::AbstractInt: return types.scalar(K::I32);
        case K::AbstractFloat: return types.scalar(K::F32);
        case K::Vec: return types.vec(t->n, concrete(t->elem));
        case K::Array: return types.get(Type{K::Array, 0, 0, concrete(t->elem), t->count});
        default: return t;
        }
    }

    // Functions and statements ----------------------------------------------------------------------

    struct Scoped {
        std::string name;
        std::string glsl;
        const Type* type;
    };

    void push_local(const std::string& name, const Type* t) {
        scopes.back().push_back({name, fmt::format("{}_9{}", mangle(name), ++locals), t});
    }

    const Scoped* local(const std::string& name) const {
        for (auto s = scopes.rbegin(); s != scopes.rend(); ++s)
            for (auto l = s->rbegin(); l != s->rend(); ++l)
                if (l->name == name) return &*l;
        return nullptr;
    }

    void emit_function(int index) {
        const auto& f = m.functions[size_t(index)];
        scopes.assign(1, {});
        const Type* r = f.result ? f.result->resolved : nullptr;
        std::string head = r ? type(r, f.at) : "void";
        head += " " + mangle(f.name) + "(";
        for (size_t i = 0; i < f.params.size(); ++i) {
            const Type* t = f.params[i].type->resolved;
            push_local(f.params[i].name, t);
            head += (i ? ", " : "") + std::string(t->kind == K::Ptr ? "inout " : "") +
                    declaration(t, scopes.back().back().glsl, f.params[i].at);
        }
        out += head + ") {\n";
        indent = 1;
        for (const auto& s : f.body) statement(*s);
        out += "}\n";
    }

    void line(const std::string& text) {
        out.append(size_t(indent) * 4, ' ');
        out += text;
        out += '\n';
    }

    void block(const Block& b) {
        scopes.emplace_back();
        ++indent;
        for (const auto& s : b) statement(*s);
        --indent;
        scopes.pop_back();
    }

    // What a `continue` runs before it leaves the iteration: the loop's continuing block or update.
    struct LoopFrame {
        const Block* continuing = nullptr;
        const Stmt* update = nullptr;
    };

    void budget() { line("if (--kiv_loop_budget < 0) break;"); }

    void statement(const Stmt& s) {
        switch (s.kind) {
        case Stmt::Kind::Block:
            line("{");
            block(s.body);
            line("}");
            break;
        case Stmt::Kind::Let:
        case Stmt::Kind::Const:
        case Stmt::Kind::Var: {
            if (s.decl_type->kind == K::Ptr) {
                // A pointer names its memory from here on: the place, with its indices taken now.
                const std::string where = place(*s.expr, true);
                scopes.back().push_back({s.name, where, s.decl_type});
                break;
            }
            const Type* t = concrete(s.decl_type);
            const std::string init = s.expr ? value_as(*s.expr, t) : zero(t, s.at);
            push_local(s.name, t);
            line(fmt::format("{} = {};", declaration(t, scopes.back().back().glsl, s.at), init));
            break;
        }
        case Stmt::Kind::Phony: line(expr(*s.expr) + ";"); break;
        case Stmt::Kind::Assign: {
            // A compound assignment names its place once: the indices it computes are taken into
            // locals first, and both sides of the written-out operation use that place.
            const bool compound = s.name != "=";
            const std::string lhs = place(*s.lhs, compound);
            const Type* t = s.lhs->type;
            if (!compound) {
                line(fmt::format("{} = {};", lhs, value_as(*s.expr, t)));
            } else {
                const std::string op = s.name.substr(0, s.name.size() - 1);
                line(fmt::format("{} = {};", lhs, binary(op, *s.lhs, *s.expr, t, &lhs)));
            }
            break;
        }
        case Stmt::Kind::Increment: line(place(*s.lhs, false) + "++;"); break;
        case Stmt::Kind::Decrement: line(place(*s.lhs, false) + "--;"); break;
        case Stmt::Kind::Call: line(expr(*s.expr) + ";"); break;
        case Stmt::Kind::If: {
            line(fmt::format("if ({}) {{", expr(*s.expr)));
            block(s.body);
            if (!s.other.empty()) {
                line("} else {");
                ++indent;
                statement(*s.other[0]);
                --indent;
            }
            line("}");
            break;
        }
        case Stmt::Kind::Loop: {
            line("for (;;) {");
            ++indent;
            budget();
            scopes.emplace_back();
            loops.push_back({&s.other, nullptr});
            for (const auto& b : s.body) statement(*b);
            loops.pop_back();
            loops.push_back({});
            for (const auto& c : s.other) statement(*c);
            loops.pop_back();
            scopes.pop_back();
            --indent;
            line("}");
            break;
        }
        case Stmt::Kind::For: {
            line("{");
            ++indent;
            scopes.emplace_back();
            if (s.init) statement(*s.init);
            line("for (;;) {");
            ++indent;
            budget();
            if (s.expr) line(fmt::format("if (!{}) break;", expr(*s.expr)));
            loops.push_back({nullptr, s.update.get()});
            line("{");
            block(s.body);
            line("}");
            loops.pop_back();
            loops.push_back({});
            if (s.update) statement(*s.update);
            loops.pop_back();
            --indent;
            line("}");
            scopes.pop_back();
            --indent;
            line("}");
            break;
        }
        case Stmt::Kind::While: {
            line("for (;;) {");
            ++indent;
            budget();
            line(fmt::format("if (!{}) break;", expr(*s.expr)));
            loops.push_back({});
            line("{");
            block(s.body);
            line("}");
            loops.pop_back();
            --indent;
            line("}");
            break;
        }
        case Stmt::Kind::Break: line("break;"); break;
        case Stmt::Kind::BreakIf: line(fmt::format("if ({}) break;", expr(*s.expr))); break;
        case Stmt::Kind::Continue: {
            const LoopFrame frame = loops.empty() ? LoopFrame{} : loops.back();
            if (frame.continuing || frame.update) {
                line("{");
                ++indent;
                loops.push_back({});
                if (frame.continuing)
                    for (const auto& c : *frame.continuing) statement(*c);
                if (frame.update) statement(*frame.update);
                loops.pop_back();
                line("continue;");
                --indent;
                line("}");
            } else {
                line("continue;");
            }
            break;
        }
        case Stmt::Kind::Return:
            if (s.expr) line(fmt::format("return {};", value_as(*s.expr, result_type(s))));
            else line("return;");
            break;
        case Stmt::Kind::Discard: line("discard;"); break;
        case Stmt::Kind::Switch: {
            line(fmt::format("switch ({}) {{", expr(*s.expr)));
            for (const auto& c : s.cases) {
                for (const auto& sel : c.selectors) line(fmt::format("case {}:", expr(*sel)));
                if (c.has_default) line("default:");
                line("{");
                // A break here leaves the switch, as in WGSL; a continue goes on to the loop.
                block(c.body);
                line("}");
                line("break;");
            }
            line("}");
            break;
        }
        }
    }

    const Type* result_type(const Stmt& s) { return s.expr->type; }

    // Expressions ----------------------------------------------------------------------------------

    // `e` as a value of type `t`: abstract constants are converted where their use gives a type.
    std::string value_as(const Expr& e, const Type* t) {
        std::string v = expr(e);
        if (e.type != t && t && e.type && concrete(e.type) != t) return fmt::format("{}({})", type(t, e.at), v);
        return v;
    }

    std::string literal(const Expr& e) {
        const Type* t = concrete(e.type);
        std::string text = e.text;
        if (text == "true" || text == "false") return text;
        const bool hex = text.starts_with("0x") || text.starts_with("0X");
        if (!hex && (text.back() == 'f' || text.back() == 'h')) text.pop_back();
        if (text.back() == 'u' || text.back() == 'i') text.pop_back();
        const bool is_float = !hex && text.find_first_of(".eE") != std::string::npos;
        const double v = is_float ? std::strtod(text.c_str(), nullptr) : double(std::strtoull(text.c_str(), nullptr, hex ? 16 : 10));
        switch (t->kind) {
        case K::F32: return float_text(v);
        case K::U32: return fmt::format("{}u", uint64_t(v));
        case K::I32: return fmt::format("{}", int64_t(v));
        default: return text;
        }
    }

    std::string ident(const Expr& e) {
        if (e.ref == Expr::Ref::Local || e.ref == Expr::Ref::Param || (e.ref == Expr::Ref::Const && e.target < 0)) {
            const Scoped* l = local(e.text);
            if (!l) unsupported(e.at, fmt::format("`{}` is not in scope", e.text));
            if (l->type != e.type && concrete(e.type) != l->type) return fmt::format("{}({})", type(concrete(e.type), e.at), l->glsl);
            return l->glsl;
        }
        const auto& g = m.globals[size_t(e.target)];
        const std::string name = mangle(g.name);
        if (e.ref == Expr::Ref::Const && concrete(g.resolved) != concrete(e.type))
            return fmt::format("{}({})", type(concrete(e.type), e.at), name);
        return name;
    }

    std::string expr(const Expr& e) {
        switch (e.kind) {
        case Expr::Kind::Literal: return literal(e);
        case Expr::Kind::Paren: return "(" + value_as(*e.args[0], e.type) + ")";
        case Expr::Kind::Ident: return ident(e);
        case Expr::Kind::Unary: {
            if (e.text == "&" || e.text == "*") return place(e, false);
            const std::string v = value_as(*e.args[0], e.type);
            if (e.text == "!" && e.type->kind == K::Vec) return fmt::format("not({})", v);
            return fmt::format("({}{})", e.text, v);
        }
        case Expr::Kind::Binary: return binary(e.text, *e.args[0], *e.args[1], e.type);
        case Expr::Kind::Member: {
            const std::string base = expr(*e.args[0]);
            if (e.swizzle) return fmt::format("{}.{}", base, e.text);
            return fmt::format("{}.{}", base, mangle(e.text));
        }
        case Expr::Kind::Index: return fmt::format("{}[{}]", expr(*e.args[0]), index_of(e));
        case Expr::Kind::Call: return call(e);
        }
        return {};
    }

    // The index of `e[i]`. Out-of-range indices read the last element, as WGSL allows, never past
    // the end.
    std::string index_of(const Expr& e) {
        const Type* base = e.args[0]->type->kind == K::Ptr ? e.args[0]->type->elem : e.args[0]->type;
        const Expr& index = *e.args[1];
        const uint32_t count = base->kind == K::Array ? base->count : base->n;
        std::string i = expr(index);
        if (index.kind == Expr::Kind::Literal) return i;
        return index.type->kind == K::U32 ? fmt::format("min({}, {}u)", i, count - 1)
                                          : fmt::format("clamp({}, 0, {})", i, count - 1);
    }

    // The memory `e` names, as an l-value: through pointers (which name their places), members and
    // indices. With `hoist` every computed index is taken into a local first, so that the place
    // stays where it was when later statements change what the index read.
    std::string place(const Expr& e, bool hoist) {
        switch (e.kind) {
        case Expr::Kind::Paren: return place(*e.args[0], hoist);
        case Expr::Kind::Unary:
            if (e.text == "&" || e.text == "*") return place(*e.args[0], hoist);
            break;
        case Expr::Kind::Ident: return ident(e);
        case Expr::Kind::Member: {
            const std::string base = place(*e.args[0], hoist);
            return e.swizzle ? fmt::format("{}.{}", base, e.text) : fmt::format("{}.{}", base, mangle(e.text));
        }
        case Expr::Kind::Index: {
            const std::string base = place(*e.args[0], hoist);
            std::string i = index_of(e);
            if (hoist && e.args[1]->kind != Expr::Kind::Literal) {
                const std::string name = fmt::format("kiv_at{}", ++locals);
                line(fmt::format("{} {} = {};", e.args[1]->type->kind == K::U32 ? "uint" : "int", name, i));
                i = name;
            }
            return fmt::format("{}[{}]", base, i);
        }
        default: break;
        }
        return expr(e);
    }

    // `a op b` in the result's type. A compound assignment hands its place already written out as
    // `a_place`, so that the left operand is not evaluated a second time.
    std::string binary(const std::string& op, const Expr& a, const Expr& b, const Type* result,
                       const std::string* a_place = nullptr) {
        static const std::map<std::string, std::string> VECTOR_COMPARE{
            {"==", "equal"}, {"!=", "notEqual"}, {"<", "lessThan"}, {"<=", "lessThanEqual"},
            {">", "greaterThan"}, {">=", "greaterThanEqual"}};
        const Type* ta = concrete(a.type);
        const Type* tb = concrete(b.type);
        if (VECTOR_COMPARE.contains(op)) {
            const Type* t = ta;
            if (a.type->abstract() && !b.type->abstract()) t = tb;
            const std::string x = value_as(a, t), y = value_as(b, t);
            if (t->kind == K::Vec) return fmt::format("{}({}, {})", VECTOR_COMPARE.at(op), x, y);
            return fmt::format("({} {} {})", x, op, y);
        }
        if (op == "<<" || op == ">>") {
            const Type* ts = tb->kind == K::Vec ? m.types->vec(tb->n, m.types->scalar(K::U32)) : m.types->scalar(K::U32);
            const std::string mask = tb->kind == K::Vec ? fmt::format("uvec{}(31u)", tb->n) : "31u";
            return fmt::format("({} {} ({} & {}))", a_place ? *a_place : value_as(a, result), op, value_as(b, ts), mask);
        }
        // The operands in the result's shape and component type.
        const Type* leaf = result->leaf();
        auto operand = [&](const Expr& x, const Type* t) {
            if (!leaf || !t->abstract()) return expr(x);
            if (t->scalar()) return value_as(x, leaf);
            return value_as(x, t->kind == K::Vec ? m.types->vec(t->n, leaf) : t);
        };
        const std::string x = a_place ? *a_place : operand(a, a.type), y = operand(b, b.type);
        if (leaf && leaf->kind == K::Bool && (op == "&" || op == "|")) {
            if (result->kind == K::Vec)
                return fmt::format("bvec{0}(ivec{0}({1}) {2} ivec{0}({3}))", result->n, x, op, y);
            return fmt::format("bool(int({}) {} int({}))", x, op, y);
        }
        if (op == "%" && leaf && leaf->kind == K::F32) {
            auto widen = [&](const std::string& v, const Type* t) {
                return t->scalar() && result->kind == K::Vec ? fmt::format("vec{}({})", result->n, v) : v;
            };
            return fmt::format("kiv_fmod({}, {})", widen(x, ta), widen(y, tb));
        }
        return fmt::format("({} {} {})", x, op, y);
    }

    std::string args(const Expr& e, size_t from = 0) {
        std::string s;
        for (size_t i = from; i < e.args.size(); ++i) s += (i > from ? ", " : "") + value_as(*e.args[i], concrete(e.args[i]->type));
        return s;
    }

    std::string call(const Expr& e) {
        if (e.ref == Expr::Ref::Function) {
            const auto& f = m.functions[size_t(e.target)];
            std::string s = mangle(f.name) + "(";
            for (size_t i = 0; i < e.args.size(); ++i)
                s += (i ? ", " : "") + value_as(*e.args[i], f.params[i].type->resolved);
            return s + ")";
        }
        const Type* t = concrete(e.type);
        if (e.ref == Expr::Ref::Constructor) {
            if (e.args.empty()) return zero(t, e.at);
            if (t->kind == K::Struct) {
                const auto& s = m.structs[size_t(t->structure)];
                std::string r = mangle(s.name) + "(";
                for (size_t i = 0; i < e.args.size(); ++i)
                    r += (i ? ", " : "") + value_as(*e.args[i], s.members[i].type->resolved);
                return r + ")";
            }
            if (t->kind == K::Array) {
                std::string r = type(t, e.at) + "(";
                for (size_t i = 0; i < e.args.size(); ++i) r += (i ? ", " : "") + value_as(*e.args[i], t->elem);
                return r + ")";
            }
            return fmt::format("{}({})", type(t, e.at), args(e));
        }
        const std::string& n = e.text;
        auto arg = [&](size_t i) { return value_as(*e.args[i], concrete(e.args[i]->type)); };
        auto as = [&](size_t i, const Type* to) { return value_as(*e.args[i], to); };
        static const std::map<std::string, std::string, std::less<>> RENAMED{
            {"inverseSqrt", "inversesqrt"}, {"atan2", "atan"}, {"round", "roundEven"}, {"dpdx", "dFdx"},
            {"dpdxCoarse", "dFdx"}, {"dpdxFine", "dFdx"}, {"dpdy", "dFdy"}, {"dpdyCoarse", "dFdy"},
            {"dpdyFine", "dFdy"}, {"fwidthCoarse", "fwidth"}, {"fwidthFine", "fwidth"}, {"faceForward", "faceforward"}};
        if (n == "bitcast") {
            const Type* from = concrete(e.args[0]->type);
            const K f = from->leaf()->kind, to = t->leaf()->kind;
            const std::string v = arg(0);
            if (f == to) return fmt::format("({})", v);
            if (f == K::F32) return fmt::format("{}({})", to == K::I32 ? "floatBitsToInt" : "floatBitsToUint", v);
            if (to == K::F32) return fmt::format("{}({})", f == K::I32 ? "intBitsToFloat" : "uintBitsToFloat", v);
            // Between `i32` and `u32` a conversion keeps the bits.
            return fmt::format("{}({})", type(t, e.at), v);
        }
        if (n == "textureSample") return fmt::format("texture({}, {})", expr(*e.args[0]), arg(2));
        if (n == "textureSampleLevel") return fmt::format("textureLod({}, {}, {})", expr(*e.args[0]), arg(2), arg(3));
        if (n == "textureDimensions")
            return fmt::format("uvec2(textureSize({}, {}))", expr(*e.args[0]), e.args.size() > 1 ? "int(" + arg(1) + ")" : "0");
        if (n == "textureLoad") return fmt::format("texelFetch({}, ivec2({}), int({}))", expr(*e.args[0]), arg(1), arg(2));
        if (n == "saturate") return fmt::format("clamp({}, 0.0, 1.0)", as(0, t));
        if (n == "fma") return fmt::format("({} * {} + {})", as(0, t), as(1, t), as(2, t));
        if (n == "abs" && t->leaf()->kind == K::U32) return fmt::format("({})", arg(0));
        if ((n == "any" || n == "all") && t->kind == K::Bool && e.args[0]->type->kind == K::Bool) return fmt::format("({})", arg(0));
        if (n == "select") {
            const Type* v = concrete(e.args[0]->type);
            if (e.args[2]->type->kind == K::Bool) return fmt::format("({} ? {} : {})", arg(2), as(1, v), as(0, v));
            if (v->leaf()->kind == K::F32) return fmt::format("mix({}, {}, {})", as(0, v), as(1, v), arg(2));
            unsupported(e.at, "`select` of integer vectors by a vector is not available to OpenGL ES 3.0");
        }
        if (n == "mix" && e.args[2]->type->scalar())
            return fmt::format("mix({}, {}, {})", as(0, t), as(1, t), as(2, t->leaf()));
        auto renamed = RENAMED.find(n);
        std::string s = (renamed == RENAMED.end() ? n : renamed->second) + "(";
        for (size_t i = 0; i < e.args.size(); ++i) s += (i ? ", " : "") + arg(i);
        return s + ")";
    }

    // The entry point ------------------------------------------------------------------------------

    static std::optional<uint32_t> location(const std::vector<Attribute>& attrs) {
        for (const auto& a : attrs)
            if (a.name == "location" && !a.args.empty()) return number(*a.args[0]);
        return std::nullopt;
    }
    static std::string builtin_of(const std::vector<Attribute>& attrs) {
        for (const auto& a : attrs)
            if (a.name == "builtin" && !a.args.empty()) return a.args[0]->text;
        return {};
    }

    // The GLSL value of an input with these attributes.
    std::string input(const std::vector<Attribute>& attrs, const Type* t, bool fragment, size_t at) {
        const std::string b = builtin_of(attrs);
        if (b == "vertex_index") return "uint(gl_VertexID)";
        if (b == "instance_index") return "uint(gl_InstanceID)";
        if (b == "position") return "gl_FragCoord";
        if (b == "front_facing") return "gl_FrontFacing";
        if (auto l = location(attrs)) {
            const std::string name = fmt::format("kiv_{}{}", fragment ? "varying" : "attribute", *l);
            const bool flat = t->leaf() && t->leaf()->kind != K::F32;
            header += fmt::format("{}in {} {};\n", fragment && flat ? "flat " : "", type(t, at), name);
            return name;
        }
        unsupported(at, fmt::format("`@builtin({})` is not available to OpenGL ES", b));
    }

    void output(const std::vector<Attribute>& attrs, const Type* t, const std::string& value, bool fragment, size_t at) {
        const std::string b = builtin_of(attrs);
        if (b == "position") {
            // Framebuffer row 0 takes the top of the picture, as the rows of pictures go.
            line(fmt::format("gl_Position = {} * vec4(1.0, -1.0, 1.0, 1.0);", value));
            return;
        }
        if (b == "frag_depth") {
            line(fmt::format("gl_FragDepth = {};", value));
            return;
        }
        if (auto l = location(attrs)) {
            const bool flat = t->leaf() && t->leaf()->kind != K::F32;
            const std::string name = fmt::format("kiv_{}{}", fragment ? "color" : "varying", *l);
            if (fragment) header += fmt::format("layout(location = {}) out {} {};\n", *l, type(t, at), name);
            else header += fmt::format("{}out {} {};\n", flat ? "flat " : "", type(t, at), name);
            line(fmt::format("{} = {};", name, value));
            return;
        }
        unsupported(at, fmt::format("`@builtin({})` is not available to OpenGL ES", b));
    }

    void emit_main(int entry, const std::vector<int>& privates, bool fragment) {
        const auto& f = m.functions[size_t(entry)];
        header.clear();
        const size_t mark = out.size();
        out += "void main() {\n";
        indent = 1;
        line(fmt::format("kiv_loop_budget = {};", LOOP_BUDGET));
        for (int g : privates) {
            const auto& gl = m.globals[size_t(g)];
            if (gl.init) {
                line(fmt::format("{} = {};", mangle(gl.name), value_as(*gl.init, gl.resolved)));
            } else if (gl.resolved->kind == K::Array && gl.resolved->count > 256) {
                line(fmt::format("for (int i = 0; i < {}; ++i) {}[i] = {};", gl.resolved->count, mangle(gl.name),
                                 zero(gl.resolved->elem, gl.at)));
            } else {
                line(fmt::format("{} = {};", mangle(gl.name), zero(gl.resolved, gl.at)));
            }
        }
        std::string call = mangle(f.name) + "(";
        for (size_t i = 0; i < f.params.size(); ++i) {
            const auto& p = f.params[i];
            const Type* t = p.type->resolved;
            std::string v;
            if (t->kind == K::Struct) {
                v = fmt::format("kiv_in{}", i);
                line(fmt::format("{} {};", type(t, p.at), v));
                for (const auto& mem : m.structs[size_t(t->structure)].members)
                    line(fmt::format("{}.{} = {};", v, mangle(mem.name), input(mem.attrs, mem.type->resolved, fragment, mem.at)));
            } else {
                v = input(p.attrs, t, fragment, p.at);
            }
            call += (i ? ", " : "") + v;
        }
        call += ")";
        const Type* r = f.result ? f.result->resolved : nullptr;
        if (!r) {
            line(call + ";");
        } else if (r->kind == K::Struct) {
            line(fmt::format("{} kiv_out = {};", type(r, f.at), call));
            for (const auto& mem : m.structs[size_t(r->structure)].members)
                output(mem.attrs, mem.type->resolved, "kiv_out." + mangle(mem.name), fragment, mem.at);
        } else {
            output(f.result_attrs, r, call, fragment, f.at);
        }
        out += "}\n";
        out.insert(mark, header);
    }

    const Module& m;
    std::string out;
    std::string header;
    std::vector<int> order;
    std::set<int> emitted_structs;
    std::vector<std::vector<Scoped>> scopes;
    std::vector<LoopFrame> loops;
    int indent = 0;
    int locals = 0;
};

}  // namespace

tl::expected<Glsl, Error> emit_glsl(const Module& module, std::string_view vertex_entry, std::string_view fragment_entry) {
    int vertex = -1, fragment = -1;
    for (size_t i = 0; i < module.functions.size(); ++i) {
        if (module.functions[i].name == vertex_entry && module.functions[i].stage == Stage::Vertex) vertex = int(i);
        if (module.functions[i].name == fragment_entry && module.functions[i].stage == Stage::Fragment) fragment = int(i);
    }
    if (vertex < 0 || fragment < 0) return tl::unexpected(Error{"the module lacks its vertex or fragment stage", {}, {}});
    Glsl glsl;
    try {
        glsl.vertex = Emitter(module).stage(vertex, glsl, false);
        glsl.fragment = Emitter(module).stage(fragment, glsl, true);
    } catch (Unsupported& u) {
        return tl::unexpected(std::move(u.error));
    }
    return glsl;
}

}  // namespace kiv_core::shader::wgsl
