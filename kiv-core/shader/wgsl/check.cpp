// Validating a parsed module: names resolve, expressions type, statements fit their places, globals
// sit in address spaces that allow them, entry points carry their inputs and outputs, and uniform
// types obey the layout rules. Abstract literals take the concrete type their use gives them.

#include "kiv-core/shader/wgsl/wgsl.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace kiv_core::shader::wgsl {

using K = Type::Kind;

std::string type_name(const Module& module, const Type* t) {
    if (!t) return "?";
    switch (t->kind) {
    case K::Void: return "void";
    case K::Bool: return "bool";
    case K::I32: return "i32";
    case K::U32: return "u32";
    case K::F32: return "f32";
    case K::AbstractInt: return "abstract-int";
    case K::AbstractFloat: return "abstract-float";
    case K::Vec: return fmt::format("vec{}<{}>", t->n, type_name(module, t->elem));
    case K::Mat: return fmt::format("mat{}x{}<{}>", t->n, t->m, type_name(module, t->elem));
    case K::Array:
        return t->count ? fmt::format("array<{}, {}>", type_name(module, t->elem), t->count)
                        : fmt::format("array<{}>", type_name(module, t->elem));
    case K::Struct: return module.structs[size_t(t->structure)].name;
    case K::Sampler: return "sampler";
    case K::Texture: return "texture_2d<f32>";
    case K::Ptr: {
        const std::string space(space_name(Space(t->n)));
        if (Space(t->n) == Space::Storage)
            return fmt::format("ptr<{}, {}, {}>", space, type_name(module, t->elem), Access(t->m) == Access::Read ? "read" : "read_write");
        return fmt::format("ptr<{}, {}>", space, type_name(module, t->elem));
    }
    }
    return "?";
}

std::string_view space_name(Space space) {
    switch (space) {
    case Space::Function: return "function";
    case Space::Private: return "private";
    case Space::Workgroup: return "workgroup";
    case Space::Uniform: return "uniform";
    case Space::Storage: return "storage";
    case Space::None: break;
    }
    return "?";
}

Space space_named(std::string_view name) {
    if (name == "function") return Space::Function;
    if (name == "private") return Space::Private;
    if (name == "workgroup") return Space::Workgroup;
    if (name == "uniform") return Space::Uniform;
    if (name == "storage") return Space::Storage;
    return Space::None;
}

namespace {

uint32_t round_up(uint32_t n, uint32_t to) { return (n + to - 1) / to * to; }

}  // namespace

Layout layout_of(const Module& module, const Type& t) {
    switch (t.kind) {
    case K::Bool:
    case K::I32:
    case K::U32:
    case K::F32: return {4, 4};
    case K::Vec: return {t.n == 2 ? 8u : 16u, 4u * t.n};
    case K::Mat: {
        const uint32_t align = t.m == 2 ? 8 : 16;
        return {align, t.n * align};
    }
    case K::Array: {
        const Layout e = layout_of(module, *t.elem);
        return {e.align, std::max<uint32_t>(t.count, 1) * round_up(e.size, e.align)};
    }
    case K::Struct: {
        const auto& s = module.structs[size_t(t.structure)];
        return {s.align, s.size};
    }
    default: return {4, 4};
    }
}

std::vector<int> globals_reached(const Module& module, int function) {
    std::set<int> globals;
    std::set<int> seen;
    std::vector<int> todo{function};
    while (!todo.empty()) {
        const int f = todo.back();
        todo.pop_back();
        if (!seen.insert(f).second) continue;
        const auto& fn = module.functions[size_t(f)];
        globals.insert(fn.globals_used.begin(), fn.globals_used.end());
        todo.insert(todo.end(), fn.calls.begin(), fn.calls.end());
    }
    return {globals.begin(), globals.end()};
}

namespace {

struct Failure {
    Error error;
};

class Checker {
public:
    explicit Checker(Module& m) : m(m), types(*m.types) {}

    void run() {
        struct_done.assign(m.structs.size(), false);
        declare_names();
        for (auto [kind, index] : m.order) {
            if (kind == 0) check_struct(index);
        }
        for (auto [kind, index] : m.order) {
            if (kind == 1) check_global(index);
        }
        check_bindings();
        param_written.resize(m.functions.size());
        global_writes.resize(m.functions.size());
        for (size_t i = 0; i < m.functions.size(); ++i) {
            check_signature(int(i));
            param_written[i].assign(m.functions[i].params.size(), false);
        }
        for (size_t i = 0; i < m.functions.size(); ++i) check_function(int(i));
        check_call_graph();
        check_pointer_arguments();
    }

private:
    [[noreturn]] void fail(size_t at, size_t end, std::string message, std::vector<std::string> causes = {}) {
        Error e = Error::at(at, std::max(end, at + 1), std::move(message));
        e.causes = std::move(causes);
        throw Failure{std::move(e)};
    }
    [[noreturn]] void fail(const Expr& e, std::string message) { fail(e.at, e.end, std::move(message)); }

    std::string name(const Type* t) const { return type_name(m, t); }

    // Names -------------------------------------------------------------------------------------

    struct Named {
        uint8_t kind;  // 0 struct, 1 global, 2 function
        int index;
    };

    static bool predeclared(std::string_view n) {
        static const std::set<std::string_view> NAMES{
            "bool", "i32", "u32", "f32", "f16", "vec2", "vec3", "vec4", "vec2f", "vec3f", "vec4f", "vec2i", "vec3i",
            "vec4i", "vec2u", "vec3u", "vec4u", "array", "sampler", "texture_2d"};
        return NAMES.contains(n);
    }

    void declare_names() {
        for (auto [kind, index] : m.order) {
            std::string_view n;
            size_t at = 0;
            if (kind == 0) n = m.structs[size_t(index)].name, at = m.structs[size_t(index)].at;
            if (kind == 1) n = m.globals[size_t(index)].name, at = m.globals[size_t(index)].at;
            if (kind == 2) n = m.functions[size_t(index)].name, at = m.functions[size_t(index)].at;
            if (!names.emplace(std::string(n), Named{kind, index}).second)
                fail(at, at + 1, fmt::format("redefinition of `{}`", n));
        }
    }

    // Types -------------------------------------------------------------------------------------

    const Type* scalar_named(std::string_view n) {
        if (n == "bool") return types.scalar(K::Bool);
        if (n == "i32") return types.scalar(K::I32);
        if (n == "u32") return types.scalar(K::U32);
        if (n == "f32") return types.scalar(K::F32);
        return nullptr;
    }

    const Type* pointer(Space space, const Type* target, Access access) {
        return types.get(Type{K::Ptr, uint8_t(space), uint8_t(access), target});
    }

    // A type memory can hold: not a pointer, a handle, void or an abstract value.
    static bool storable(const Type* t) {
        return t->kind != K::Ptr && t->kind != K::Sampler && t->kind != K::Texture && t->kind != K::Void && !t->abstract();
    }

    std::optional<uint32_t> const_int(const Expr& e, int depth = 0) {
        if (depth > NESTING_LIMIT) return std::nullopt;
        if (e.kind == Expr::Kind::Literal) {
            std::string_view t = e.text;
            if (!t.empty() && (t.back() == 'u' || t.back() == 'i')) t.remove_suffix(1);
            int base = 10;
            if (t.starts_with("0x") || t.starts_with("0X")) t.remove_prefix(2), base = 16;
            uint64_t v = 0;
            auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
            if (ec != std::errc() || end != t.data() + t.size() || v > UINT32_MAX) return std::nullopt;
            return uint32_t(v);
        }
        if (e.kind == Expr::Kind::Paren) return const_int(*e.args[0], depth + 1);
        if (e.kind == Expr::Kind::Ident) {
            auto found = names.find(e.text);
            if (found == names.end() || found->second.kind != 1) return std::nullopt;
            const auto& g = m.globals[size_t(found->second.index)];
            if (g.kind != GlobalDecl::Kind::Const || !g.init) return std::nullopt;
            return const_int(*g.init, depth + 1);
        }
        if (e.kind == Expr::Kind::Binary) {
            auto a = const_int(*e.args[0], depth + 1);
            auto b = const_int(*e.args[1], depth + 1);
            if (!a || !b) return std::nullopt;
            const uint64_t x = *a, y = *b;
            uint64_t r = 0;
            if (e.text == "+") r = x + y;
            else if (e.text == "-") r = x >= y ? x - y : UINT64_MAX;
            else if (e.text == "*") r = x * y;
            else if (e.text == "/" && y) r = x / y;
            else return std::nullopt;
            if (r > UINT32_MAX) return std::nullopt;
            return uint32_t(r);
        }
        return std::nullopt;
    }

    const Type* resolve(TypeSpec& spec, int depth = 0) {
        if (spec.resolved) return spec.resolved;
        const Type* t = resolve_uncached(spec, depth);
        spec.resolved = t;
        return t;
    }

    const Type* resolve_uncached(TypeSpec& spec, int depth) {
        const size_t at = spec.at, end = spec.at + spec.name.size();
        if (depth > NESTING_LIMIT) fail(at, end, fmt::format("types nest deeper than {} levels", NESTING_LIMIT));
        const std::string& n = spec.name;
        auto no_args = [&] {
            if (!spec.args.empty() || spec.count) fail(at, end, fmt::format("`{}` takes no template list", n));
        };
        if (auto s = scalar_named(n)) {
            no_args();
            return s;
        }
        if (n == "f16" || n == "vec2h" || n == "vec3h" || n == "vec4h")
            fail(at, end, fmt::format("`{}` needs the `f16` extension, which shaders do not enable", n));
        if (n.size() == 5 && n.starts_with("vec") && n[3] >= '2' && n[3] <= '4' && std::string_view("fiu").find(n[4]) != std::string_view::npos) {
            no_args();
            const K k = n[4] == 'f' ? K::F32 : n[4] == 'i' ? K::I32 : K::U32;
            return types.vec(uint8_t(n[3] - '0'), types.scalar(k));
        }
        if (n.size() == 4 && n.starts_with("vec") && n[3] >= '2' && n[3] <= '4') {
            if (spec.args.size() != 1) fail(at, end, fmt::format("`{}` takes one component type", n));
            const Type* e = resolve(*spec.args[0], depth + 1);
            if (!e->scalar()) fail(at, end, fmt::format("a vector's components are scalars, not `{}`", name(e)));
            return types.vec(uint8_t(n[3] - '0'), e);
        }
        if (n.size() >= 6 && n.starts_with("mat") && n[3] >= '2' && n[3] <= '4' && n[4] == 'x' && n[5] >= '2' &&
            n[5] <= '4' && (n.size() == 6 || (n.size() == 7 && (n[6] == 'f' || n[6] == 'h')))) {
            if (n.size() == 7) {
                if (n[6] == 'h') fail(at, end, fmt::format("`{}` needs the `f16` extension, which shaders do not enable", n));
                no_args();
            } else {
                if (spec.args.size() != 1) fail(at, end, fmt::format("`{}` takes one component type", n));
                const Type* e = resolve(*spec.args[0], depth + 1);
                if (e->kind != K::F32) fail(at, end, fmt::format("a matrix's components are `f32`, not `{}`", name(e)));
            }
            return types.get(Type{K::Mat, uint8_t(n[3] - '0'), uint8_t(n[5] - '0'), types.scalar(K::F32)});
        }
        if (n == "array") {
            if (spec.args.size() != 1) fail(at, end, "`array` takes an element type and a count");
            const Type* e = resolve(*spec.args[0], depth + 1);
            if (!storable(e)) fail(at, end, fmt::format("an array cannot hold `{}`", name(e)));
            if (e->kind == K::Array && e->count == 0) fail(at, end, "a runtime-sized array cannot be an array's element");
            if (!spec.count) return types.get(Type{K::Array, 0, 0, e, 0});
            auto c = const_int(*spec.count);
            if (!c || *c == 0)
                fail(spec.count->at, spec.count->end, "an array's count is a positive constant integer");
            if (*c > (1u << 20)) fail(spec.count->at, spec.count->end, fmt::format("an array's count is at most {}", 1u << 20));
            return types.get(Type{K::Array, 0, 0, e, *c});
        }
        if (n == "sampler") {
            no_args();
            return types.scalar(K::Sampler);
        }
        if (n == "texture_2d") {
            if (spec.args.size() != 1 || spec.args[0]->name != "f32")
                fail(at, end, "shaders read textures as `texture_2d<f32>`");
            return types.scalar(K::Texture);
        }
        if (n == "ptr") {
            if (spec.args.size() != 2 && spec.args.size() != 3)
                fail(at, end, "`ptr` takes an address space, a type and an optional access mode");
            const Space space = space_named(spec.args[0]->name);
            if (space == Space::None || !spec.args[0]->args.empty())
                fail(spec.args[0]->at, spec.args[0]->at + spec.args[0]->name.size(),
                     fmt::format("unknown address space `{}`", spec.args[0]->name));
            const Type* target = resolve(*spec.args[1], depth + 1);
            if (!storable(target))
                fail(spec.args[1]->at, spec.args[1]->at + spec.args[1]->name.size(),
                     fmt::format("a pointer cannot point at a `{}`", name(target)));
            Access access = space == Space::Uniform || space == Space::Storage ? Access::Read : Access::ReadWrite;
            if (spec.args.size() == 3) {
                const std::string& mode = spec.args[2]->name;
                const Access written = mode == "read" ? Access::Read : mode == "write" ? Access::Write
                                       : mode == "read_write" ? Access::ReadWrite : Access::None;
                if (written == Access::None || !spec.args[2]->args.empty())
                    fail(spec.args[2]->at, spec.args[2]->at + mode.size(), fmt::format("unknown access mode `{}`", mode));
                if (space != Space::Storage)
                    fail(spec.args[2]->at, spec.args[2]->at + mode.size(),
                         fmt::format("only pointers into `storage` take an access mode, not `{}`", space_name(space)));
                if (written == Access::Write) fail(spec.args[2]->at, spec.args[2]->at + mode.size(), "`storage` is `read` or `read_write`");
                access = written;
            }
            return pointer(space, target, access);
        }
        if (n.starts_with("texture_") || n == "sampler_comparison" || n == "atomic")
            fail(at, end, fmt::format("`{}` is not available to shaders", n));
        auto found = names.find(n);
        if (found == names.end()) fail(at, end, fmt::format("no type named `{}`", n));
        no_args();
        if (found->second.kind == 0) {
            Type t{K::Struct};
            t.structure = found->second.index;
            if (!struct_done[size_t(found->second.index)])
                fail(at, end, fmt::format("`{}` is used before its layout is known (structs may not contain themselves)", n));
            return types.get(t);
        }
        if (found->second.kind == 1) {
            auto& g = m.globals[size_t(found->second.index)];
            if (g.kind == GlobalDecl::Kind::Alias) {
                if (alias_busy.contains(found->second.index)) fail(at, end, fmt::format("`{}` is defined by itself", n));
                alias_busy.insert(found->second.index);
                const Type* t = resolve(*g.type, depth + 1);
                alias_busy.erase(found->second.index);
                return t;
            }
        }
        fail(at, end, fmt::format("`{}` is not a type", n));
    }

    // Structs -----------------------------------------------------------------------------------

    std::optional<uint32_t> attr_int(const Attribute& a) {
        if (a.args.size() != 1) fail(a.at, a.at + 1, fmt::format("`@{}` takes one value", a.name));
        auto v = const_int(*a.args[0]);
        if (!v) fail(a.args[0]->at, a.args[0]->end, fmt::format("`@{}` takes a constant integer", a.name));
        return v;
    }

    void check_struct(int index) { visit_struct(index, 0); }

    void visit_struct(int index, int depth) {
        if (struct_done[size_t(index)]) return;
        auto& s = m.structs[size_t(index)];
        if (struct_busy.contains(index)) fail(s.at, s.at + 6, fmt::format("`{}` contains itself", s.name));
        if (depth > NESTING_LIMIT) fail(s.at, s.at + 6, fmt::format("structs nest deeper than {} levels", NESTING_LIMIT));
        struct_busy.insert(index);
        // Structs used by members are laid out first, whatever their place in the text.
        for (auto& mem : s.members) visit_struct_refs(*mem.type, depth);
        if (s.members.empty()) fail(s.at, s.at + 6, fmt::format("`{}` has no members", s.name));
        uint32_t offset = 0, align = 1;
        std::set<std::string> seen;
        for (size_t i = 0; i < s.members.size(); ++i) {
            auto& mem = s.members[i];
            if (!seen.insert(mem.name).second) fail(mem.at, mem.at + mem.name.size(), fmt::format("`{}` has two members named `{}`", s.name, mem.name));
            const Type* t = resolve(*mem.type);
            if (!storable(t))
                fail(mem.at, mem.at + mem.name.size(), fmt::format("a struct member cannot be a `{}`", name(t)));
            if (t->kind == K::Array && t->count == 0 && i + 1 != s.members.size())
                fail(mem.at, mem.at + mem.name.size(), "only a struct's last member may be a runtime-sized array");
            Layout l = layout_of(m, *t);
            uint32_t a = l.align, size = l.size;
            for (const auto& attr : mem.attrs) {
                if (attr.name == "align") {
                    const uint32_t v = *attr_int(attr);
                    if (v == 0 || (v & (v - 1)) != 0 || v < l.align)
                        fail(attr.at, attr.at + 1, fmt::format("`@align({})` is not a power of two at least {}", v, l.align));
                    a = v;
                } else if (attr.name == "size") {
                    const uint32_t v = *attr_int(attr);
                    if (v < l.size) fail(attr.at, attr.at + 1, fmt::format("`@size({})` is smaller than the member's {} bytes", v, l.size));
                    size = v;
                } else if (attr.name == "location" || attr.name == "builtin" || attr.name == "interpolate" ||
                           attr.name == "invariant") {
                } else {
                    fail(attr.at, attr.at + 1, fmt::format("`@{}` does not apply to a struct member", attr.name));
                }
            }
            offset = round_up(offset, a);
            mem.offset = offset;
            offset += size;
            align = std::max(align, a);
        }
        s.align = align;
        s.size = round_up(offset, align);
        struct_busy.erase(index);
        struct_done[size_t(index)] = true;
    }

    void visit_struct_refs(const TypeSpec& spec, int depth) {
        for (const auto& a : spec.args) visit_struct_refs(*a, depth);
        auto found = names.find(spec.name);
        if (found != names.end() && found->second.kind == 0) visit_struct(found->second.index, depth + 1);
        if (found != names.end() && found->second.kind == 1) {
            const auto& g = m.globals[size_t(found->second.index)];
            if (g.kind == GlobalDecl::Kind::Alias && g.type && !alias_busy.contains(found->second.index)) {
                alias_busy.insert(found->second.index);
                visit_struct_refs(*g.type, depth + 1);
                alias_busy.erase(found->second.index);
            }
        }
    }

    // Uniform buffers: every array's stride and every struct's members are aligned to 16.
    void check_uniform_layout(const Type* t, size_t at, size_t end, int depth) {
        if (depth > NESTING_LIMIT) return;
        if (t->kind == K::Bool) fail(at, end, "`bool` cannot be in a uniform buffer");
        if (t->kind == K::Array) {
            if (t->count == 0) fail(at, end, "a uniform buffer cannot hold a runtime-sized array");
            const Layout e = layout_of(m, *t->elem);
            if (round_up(e.size, e.align) % 16 != 0)
                fail(at, end, fmt::format("in a uniform buffer an array's stride is a multiple of 16; `{}` has {}",
                                          name(t), round_up(e.size, e.align)));
            check_uniform_layout(t->elem, at, end, depth + 1);
        }
        if (t->kind == K::Struct) {
            const auto& s = m.structs[size_t(t->structure)];
            for (size_t i = 0; i < s.members.size(); ++i) {
                const Type* mt = s.members[i].type->resolved;
                if ((mt->kind == K::Struct || mt->kind == K::Array) && s.members[i].offset % 16 != 0)
                    fail(at, end, fmt::format("in a uniform buffer, member `{}` of `{}` is aligned to 16 bytes",
                                              s.members[i].name, s.name));
                if (i > 0) {
                    const Type* pt = s.members[i - 1].type->resolved;
                    if (pt->kind == K::Struct && s.members[i].offset % 16 != 0)
                        fail(at, end, fmt::format("in a uniform buffer, member `{}` of `{}` follows a struct and "
                                                  "starts at a multiple of 16 bytes",
                                                  s.members[i].name, s.name));
                }
                check_uniform_layout(mt, at, end, depth + 1);
            }
        }
    }

    // Globals -----------------------------------------------------------------------------------

    void check_global(int index) {
        auto& g = m.globals[size_t(index)];
        const size_t at = g.at, end = g.at + 3;
        if (g.kind == GlobalDecl::Kind::Alias) {
            resolve(*g.type);
            return;
        }
        const Type* declared = g.type ? resolve(*g.type) : nullptr;
        if (declared && declared->kind == K::Ptr)
            fail(at, end, fmt::format("`{}`: pointers live in functions, not at module scope", g.name));
        if (g.kind == GlobalDecl::Kind::Const || g.kind == GlobalDecl::Kind::Override) {
            if (!g.init) fail(at, end, fmt::format("`{}` needs a value", g.name));
            if (global_busy.contains(index)) fail(at, end, fmt::format("`{}` is defined by itself", g.name));
            global_busy.insert(index);
            Scope scope(*this);
            const Type* t = expr(*g.init);
            global_busy.erase(index);
            if (!constant(*g.init)) fail(*g.init, fmt::format("the value of `{}` is not a constant", g.name));
            if (declared) {
                settle_to(*g.init, declared, fmt::format("`{}`", g.name));
                t = declared;
            } else if (g.kind == GlobalDecl::Kind::Override) {
                t = settle_default(*g.init);
            }
            g.resolved = t;
            return;
        }
        // var
        for (const auto& a : g.attrs) {
            if (a.name != "group" && a.name != "binding")
                fail(a.at, a.at + 1, fmt::format("`@{}` does not apply to a variable", a.name));
            attr_int(a);
        }
        if (!declared && !g.init) fail(at, end, fmt::format("`{}` needs a type or a value", g.name));
        const Type* t = declared;
        if (g.init) {
            Scope scope(*this);
            const Type* v = expr(*g.init);
            if (!constant(*g.init)) fail(*g.init, fmt::format("the initial value of `{}` is not a constant", g.name));
            if (declared) settle_to(*g.init, declared, fmt::format("`{}`", g.name));
            else t = settle_default(*g.init);
            (void)v;
        }
        g.resolved = t;
        const bool handle = t->kind == K::Sampler || t->kind == K::Texture;
        const bool bound = binding_of(g).has_value() || group_of(g).has_value();
        if (handle) {
            if (!g.space.empty()) fail(at, end, fmt::format("`{}` is a handle: it has no address space", g.name));
            if (!binding_of(g) || !group_of(g)) fail(at, end, fmt::format("`{}` needs `@group` and `@binding`", g.name));
            return;
        }
        if (g.space.empty()) fail(at, end, fmt::format("module-scope `var` `{}` needs an address space", g.name));
        if (g.space == "uniform" || g.space == "storage") {
            if (!binding_of(g) || !group_of(g)) fail(at, end, fmt::format("`{}` needs `@group` and `@binding`", g.name));
            if (g.init) fail(at, end, fmt::format("`{}` in the `{}` address space has no initial value", g.name, g.space));
            if (g.space == "uniform") check_uniform_layout(t, at, end, 0);
            if (g.space == "storage" && t->kind == K::Bool) fail(at, end, "`bool` cannot be in a storage buffer");
        } else if (g.space == "private" || g.space == "workgroup") {
            if (bound) fail(at, end, fmt::format("`{}` in the `{}` address space has no binding", g.name, g.space));
            if (g.space == "workgroup" && g.init) fail(at, end, fmt::format("`{}` in the `workgroup` address space has no initial value", g.name));
            if (t->kind == K::Array && t->count == 0) fail(at, end, fmt::format("`{}` cannot be a runtime-sized array", g.name));
        } else if (g.space == "function") {
            fail(at, end, "the `function` address space is for variables inside functions");
        } else {
            fail(at, end, fmt::format("unknown address space `{}`", g.space));
        }
        if (!g.access.empty() && g.space != "storage")
            fail(at, end, fmt::format("only storage buffers take an access mode, not `{}`", g.space));
    }

    std::optional<uint32_t> binding_of(const GlobalDecl& g) {
        for (const auto& a : g.attrs)
            if (a.name == "binding") return const_int(*a.args[0]);
        return std::nullopt;
    }
    std::optional<uint32_t> group_of(const GlobalDecl& g) {
        for (const auto& a : g.attrs)
            if (a.name == "group") return const_int(*a.args[0]);
        return std::nullopt;
    }

    void check_bindings() {
        std::map<std::pair<uint32_t, uint32_t>, int> seen;
        for (size_t i = 0; i < m.globals.size(); ++i) {
            const auto& g = m.globals[i];
            if (g.kind != GlobalDecl::Kind::Var) continue;
            auto b = binding_of(g), gr = group_of(g);
            if (!b || !gr) continue;
            if (!seen.emplace(std::pair{*gr, *b}, int(i)).second)
                fail(g.at, g.at + 3, fmt::format("`{}` shares group {} binding {} with `{}`", g.name, *gr, *b,
                                                  m.globals[size_t(seen[{*gr, *b}])].name));
        }
    }

    // Functions ---------------------------------------------------------------------------------

    void check_io(const std::vector<Attribute>& attrs, const Type* t, size_t at, size_t end, const std::string& what,
                  Stage stage, bool output) {
        bool has = false;
        for (const auto& a : attrs) {
            if (a.name == "location") {
                attr_int(a);
                has = true;
                if (!(t->kind == K::F32 || t->kind == K::I32 || t->kind == K::U32 ||
                      (t->kind == K::Vec && t->elem->kind != K::Bool)))
                    fail(at, end, fmt::format("{} at a location is a number or a vector of numbers, not `{}`", what, name(t)));
            } else if (a.name == "builtin") {
                has = true;
                if (a.args.size() != 1 || a.args[0]->kind != Expr::Kind::Ident)
                    fail(a.at, a.at + 1, "`@builtin` names a built-in value");
                const std::string& b = a.args[0]->text;
                struct Builtin {
                    std::string_view name;
                    Stage stage;
                    bool output;
                    const Type* type;
                };
                const Type* u = types.scalar(K::U32);
                const Type* v4 = types.vec(4, types.scalar(K::F32));
                const Builtin known[] = {
                    {"position", Stage::Vertex, true, v4},        {"position", Stage::Fragment, false, v4},
                    {"vertex_index", Stage::Vertex, false, u},    {"instance_index", Stage::Vertex, false, u},
                    {"front_facing", Stage::Fragment, false, types.scalar(K::Bool)},
                    {"frag_depth", Stage::Fragment, true, types.scalar(K::F32)},
                    {"sample_index", Stage::Fragment, false, u},
                };
                bool ok = false;
                for (const auto& k : known)
                    if (k.name == b && k.stage == stage && k.output == output) {
                        if (t != k.type)
                            fail(at, end, fmt::format("`@builtin({})` is a `{}`, not `{}`", b, name(k.type), name(t)));
                        ok = true;
                    }
                if (!ok) fail(a.at, a.at + 1, fmt::format("`@builtin({})` is not an {} of this stage", b, output ? "output" : "input"));
            } else if (a.name == "interpolate" || a.name == "invariant") {
            } else {
                fail(a.at, a.at + 1, fmt::format("`@{}` does not apply here", a.name));
            }
        }
        if (has) return;
        if (t->kind == K::Struct) {
            const auto& s = m.structs[size_t(t->structure)];
            for (const auto& mem : s.members) {
                if (mem.type->resolved->kind == K::Struct)
                    fail(mem.at, mem.at + mem.name.size(), "entry point structs do not nest");
                check_io(mem.attrs, mem.type->resolved, mem.at, mem.at + mem.name.size(),
                         fmt::format("member `{}`", mem.name), stage, output);
            }
            return;
        }
        fail(at, end, fmt::format("{} of an entry point needs `@location` or `@builtin`", what));
    }

    void check_signature(int index) {
        auto& f = m.functions[size_t(index)];
        for (const auto& a : f.attrs) {
            if (a.name == "vertex") f.stage = Stage::Vertex;
            else if (a.name == "fragment") f.stage = Stage::Fragment;
            else if (a.name == "compute") f.stage = Stage::Compute;
            else if (a.name == "workgroup_size") {
                if (a.args.empty() || a.args.size() > 3) fail(a.at, a.at + 1, "`@workgroup_size` takes one to three sizes");
                for (const auto& arg : a.args)
                    if (!const_int(*arg) || *const_int(*arg) == 0) fail(arg->at, arg->end, "a workgroup size is a positive constant integer");
            } else if (a.name == "must_use") {
            } else {
                fail(a.at, a.at + 1, fmt::format("`@{}` does not apply to a function", a.name));
            }
        }
        std::set<std::string> seen;
        for (auto& p : f.params) {
            const Type* t = resolve(*p.type);
            if (!seen.insert(p.name).second) fail(p.at, p.at + p.name.size(), fmt::format("two parameters named `{}`", p.name));
            if (t->kind == K::Sampler || t->kind == K::Texture)
                fail(p.at, p.at + p.name.size(), "shaders pass textures and samplers by their globals");
            if (t->kind == K::Array && t->count == 0) fail(p.at, p.at + p.name.size(), "a parameter cannot be a runtime-sized array");
            if (t->kind == K::Ptr && Space(t->n) != Space::Function && Space(t->n) != Space::Private)
                fail(p.at, p.at + p.name.size(),
                     fmt::format("a pointer parameter points into `function` or `private` memory, not `{}`", space_name(Space(t->n))));
            if (f.stage != Stage::None) check_io(p.attrs, t, p.at, p.at + p.name.size(), fmt::format("parameter `{}`", p.name), f.stage, false);
            else if (!p.attrs.empty()) fail(p.attrs[0].at, p.attrs[0].at + 1, fmt::format("`@{}` applies to entry points only", p.attrs[0].name));
        }
        const Type* r = f.result ? resolve(*f.result) : types.scalar(K::Void);
        if (r->kind == K::Sampler || r->kind == K::Texture || r->kind == K::Ptr || (r->kind == K::Array && r->count == 0))
            fail(f.at, f.at + 2, fmt::format("a function cannot return a `{}`", name(r)));
        if (f.stage == Stage::Vertex) {
            if (r->kind == K::Void) fail(f.at, f.at + 2, fmt::format("the vertex stage `{}` returns a position", f.name));
            bool position = false;
            auto has_position = [](const std::vector<Attribute>& attrs) {
                for (const auto& a : attrs)
                    if (a.name == "builtin" && !a.args.empty() && a.args[0]->text == "position") return true;
                return false;
            };
            position = has_position(f.result_attrs);
            if (r->kind == K::Struct)
                for (const auto& mem : m.structs[size_t(r->structure)].members) position |= has_position(mem.attrs);
            if (!position) fail(f.at, f.at + 2, fmt::format("the vertex stage `{}` returns `@builtin(position)`", f.name));
        }
        if (f.stage == Stage::Compute) {
            bool sized = false;
            for (const auto& a : f.attrs) sized |= a.name == "workgroup_size";
            if (!sized) fail(f.at, f.at + 2, fmt::format("the compute stage `{}` needs `@workgroup_size`", f.name));
            if (r->kind != K::Void) fail(f.at, f.at + 2, "a compute stage returns nothing");
        }
        if (f.stage != Stage::None && r->kind != K::Void)
            check_io(f.result_attrs, r, f.at, f.at + 2, "the result", f.stage, true);
        else if (!f.result_attrs.empty())
            fail(f.result_attrs[0].at, f.result_attrs[0].at + 1, fmt::format("`@{}` applies to entry points only", f.result_attrs[0].name));
    }

    struct Local {
        std::string name;
        const Type* type;
        Expr::Ref ref;
        bool is_var;
        const Stmt* decl;
        Root root;                  // a `var`'s own, or the memory a pointer reaches
        Space space = Space::None;  // where that memory lives
    };

    struct Scope {
        Checker& c;
        explicit Scope(Checker& c) : c(c) { c.scopes.emplace_back(); }
        ~Scope() { c.scopes.pop_back(); }
    };

    Local& declare(const std::string& n, const Type* t, Expr::Ref ref, bool is_var, size_t at, const Stmt* decl = nullptr) {
        for (const auto& l : scopes.back())
            if (l.name == n) fail(at, at + n.size(), fmt::format("redefinition of `{}`", n));
        return scopes.back().emplace_back(Local{n, t, ref, is_var, decl});
    }

    void check_function(int index) {
        current = index;
        auto& f = m.functions[size_t(index)];
        result = f.result ? f.result->resolved : types.scalar(K::Void);
        Scope scope(*this);
        for (size_t i = 0; i < f.params.size(); ++i) {
            const auto& p = f.params[i];
            Local& l = declare(p.name, p.type->resolved, Expr::Ref::Param, false, p.at);
            if (l.type->kind == K::Ptr) l.root = {Root::Kind::Param, intptr_t(i)}, l.space = Space(l.type->n);
        }
        loops = 0;
        switches = 0;
        in_continuing = 0;
        block(f.body, false);
        if (result->kind != K::Void && !returns(f.body))
            fail(f.at, f.at + 2, fmt::format("`{}` does not return a value on every path", f.name));
        current = -1;
    }

    static bool returns(const Block& b) {
        for (const auto& s : b)
            if (returns(*s)) return true;
        return false;
    }
    static bool breaks(const Block& b) {
        for (const auto& s : b) {
            if (s->kind == Stmt::Kind::Break || s->kind == Stmt::Kind::BreakIf) return true;
            if ((s->kind == Stmt::Kind::If || s->kind == Stmt::Kind::Block) && (breaks(s->body) || breaks(s->other)))
                return true;
            if (s->kind == Stmt::Kind::Switch) {
                // A break inside a switch leaves the switch only.
            }
        }
        return false;
    }
    static bool returns(const Stmt& s) {
        switch (s.kind) {
        case Stmt::Kind::Return:
        case Stmt::Kind::Discard: return true;
        case Stmt::Kind::Block: return returns(s.body);
        case Stmt::Kind::If: return !s.other.empty() && returns(s.body) && returns(*s.other[0]);
        case Stmt::Kind::Loop: return !breaks(s.body) && !breaks(s.other);
        case Stmt::Kind::Switch: {
            bool def = false;
            for (const auto& c : s.cases) {
                def |= c.has_default;
                if (!returns(c.body)) return false;
            }
            return def;
        }
        default: return false;
        }
    }

    void block(Block& b, bool new_scope = true) {
        std::optional<Scope> scope;
        if (new_scope) scope.emplace(*this);
        for (auto& s : b) statement(*s);
    }

    void condition(Expr& e, std::string_view what) {
        const Type* t = expr(e);
        if (t->kind != K::Bool) fail(e, fmt::format("{} is a `bool`, not `{}`", what, name(t)));
    }

    void statement(Stmt& s) {
        switch (s.kind) {
        case Stmt::Kind::Block: block(s.body); break;
        case Stmt::Kind::Let:
        case Stmt::Kind::Var:
        case Stmt::Kind::Const: {
            const Type* declared = s.type ? resolve(*s.type) : nullptr;
            if (declared && (declared->kind == K::Sampler || declared->kind == K::Texture))
                fail(s.at, s.at + 3, "textures and samplers stay in their globals");
            const Type* t = declared;
            // As for a global: a local's type comes from its declaration or its value.
            if (!declared && !s.expr) fail(s.at, s.at + 3, fmt::format("`{}` needs a type or a value", s.name));
            if (s.expr) {
                const Type* v = expr(*s.expr);
                if (v->kind == K::Sampler || v->kind == K::Texture)
                    fail(*s.expr, "textures and samplers stay in their globals");
                if (v->kind == K::Void) fail(*s.expr, "this call has no value");
                if (s.kind == Stmt::Kind::Const && !constant(*s.expr))
                    fail(*s.expr, fmt::format("the value of `{}` is not a constant", s.name));
                if (declared) settle_to(*s.expr, declared, fmt::format("`{}`", s.name));
                else if (s.kind == Stmt::Kind::Const) t = v;
                else t = settle_default(*s.expr);
            }
            if (t->kind == K::Array && t->count == 0) fail(s.at, s.at + 3, "a local cannot be a runtime-sized array");
            if (t->kind == K::Ptr && s.kind != Stmt::Kind::Let)
                fail(s.at, s.at + 3, fmt::format("`{}`: a pointer is named by `let`; no variable holds one", s.name));
            s.decl_type = t;
            Local& l = declare(s.name, t, s.kind == Stmt::Kind::Const ? Expr::Ref::Const : Expr::Ref::Local,
                               s.kind == Stmt::Kind::Var, s.at, &s);
            if (s.kind == Stmt::Kind::Var) l.root = {Root::Kind::Local, intptr_t(&s)}, l.space = Space::Function;
            else if (t->kind == K::Ptr) l.root = s.expr->root, l.space = s.expr->space;
            break;
        }
        case Stmt::Kind::Phony: {
            const Type* t = expr(*s.expr);
            if (t->kind == K::Void) fail(*s.expr, "this call has no value");
            if (t->abstract()) settle_default(*s.expr);
            break;
        }
        case Stmt::Kind::Assign: {
            const Type* target = expr(*s.lhs);
            if (!s.lhs->mutable_ref) fail(*s.lhs, "this is not a `var`: it cannot be assigned");
            note_write(*s.lhs);
            if (s.name == "=") {
                expr(*s.expr);
                settle_to(*s.expr, target, "the assignment");
            } else {
                const std::string op = s.name.substr(0, s.name.size() - 1);
                const Type* v = expr(*s.expr);
                const Type* r = binary_type(op, target, v, *s.lhs, *s.expr, s.at);
                if (r != target) fail(s.at, s.at + 1, fmt::format("`{}` gives a `{}`, not the `{}` it assigns", s.name, name(r), name(target)));
            }
            break;
        }
        case Stmt::Kind::Increment:
        case Stmt::Kind::Decrement: {
            const Type* t = expr(*s.lhs);
            if (!s.lhs->mutable_ref) fail(*s.lhs, "this is not a `var`: it cannot be changed");
            note_write(*s.lhs);
            if (t->kind != K::I32 && t->kind != K::U32) fail(*s.lhs, fmt::format("only `i32` and `u32` count up and down, not `{}`", name(t)));
            break;
        }
        case Stmt::Kind::Call: {
            const Type* t = expr(*s.expr);
            if (s.expr->ref == Expr::Ref::Constructor || (s.expr->ref == Expr::Ref::Builtin && t->kind != K::Void))
                fail(*s.expr, fmt::format("the value of `{}` is unused", s.expr->text));
            break;
        }
        case Stmt::Kind::If:
            condition(*s.expr, "an `if` condition");
            block(s.body);
            if (!s.other.empty()) statement(*s.other[0]);
            break;
        case Stmt::Kind::Loop: {
            Scope scope(*this);
            ++loops;
            for (auto& b : s.body) statement(*b);
            ++in_continuing;
            for (auto& c : s.other) statement(*c);
            --in_continuing;
            --loops;
            break;
        }
        case Stmt::Kind::For: {
            Scope scope(*this);
            if (s.init) statement(*s.init);
            if (s.expr) condition(*s.expr, "a `for` condition");
            if (s.update) statement(*s.update);
            ++loops;
            block(s.body);
            --loops;
            break;
        }
        case Stmt::Kind::While:
            condition(*s.expr, "a `while` condition");
            ++loops;
            block(s.body);
            --loops;
            break;
        case Stmt::Kind::Break:
            if (loops == 0 && switches == 0) fail(s.at, s.at + 5, "`break` is inside a loop or a switch");
            if (in_continuing) fail(s.at, s.at + 5, "a `continuing` block leaves its loop by `break if`");
            break;
        case Stmt::Kind::BreakIf: condition(*s.expr, "a `break if` condition"); break;
        case Stmt::Kind::Continue:
            if (loops == 0) fail(s.at, s.at + 8, "`continue` is inside a loop");
            if (in_continuing) fail(s.at, s.at + 8, "`continue` cannot be in a `continuing` block");
            break;
        case Stmt::Kind::Return:
            if (in_continuing) fail(s.at, s.at + 6, "`return` cannot be in a `continuing` block");
            if (!s.expr) {
                if (result->kind != K::Void) fail(s.at, s.at + 6, fmt::format("this function returns a `{}`", name(result)));
            } else {
                if (result->kind == K::Void) fail(*s.expr, "this function returns nothing");
                expr(*s.expr);
                settle_to(*s.expr, result, "the returned value");
            }
            break;
        case Stmt::Kind::Discard:
            if (m.functions[size_t(current)].stage == Stage::Vertex) fail(s.at, s.at + 7, "only fragments are discarded");
            break;
        case Stmt::Kind::Switch: {
            const Type* t = expr(*s.expr);
            if (t->kind != K::I32 && t->kind != K::U32 && t->kind != K::AbstractInt)
                fail(*s.expr, fmt::format("a switch selects on an integer, not `{}`", name(t)));
            int defaults = 0;
            std::vector<std::unique_ptr<Expr>*> selectors;
            for (auto& c : s.cases) {
                defaults += c.has_default;
                for (auto& sel : c.selectors) {
                    const Type* st = expr(*sel);
                    if (!constant(*sel)) fail(*sel, "a case selector is a constant");
                    t = unify(t, st);
                    if (!t) fail(*sel, fmt::format("a case selector is a `{}`, as the selector", name(s.expr->type)));
                    selectors.push_back(&sel);
                }
                ++switches;
                block(c.body);
                --switches;
            }
            if (defaults != 1) fail(s.at, s.at + 6, "a switch has exactly one `default`");
            t = concrete(t);
            settle_to(*s.expr, t, "the selector");
            std::set<int64_t> values;
            for (auto* sel : selectors) {
                settle_to(**sel, t, "the case selector");
                if (auto v = const_int(**sel); v && !values.insert(*v).second) fail(**sel, "this case is selected twice");
            }
            break;
        }
        }
    }

    // Conversions -------------------------------------------------------------------------------

    const Type* concrete(const Type* t) {
        switch (t->kind) {
        case K::AbstractInt: return types.scalar(K::I32);
        case K::AbstractFloat: return types.scalar(K::F32);
        case K::Vec: return types.vec(t->n, concrete(t->elem));
        case K::Mat: return types.get(Type{K::Mat, t->n, t->m, concrete(t->elem)});
        case K::Array: return types.get(Type{K::Array, 0, 0, concrete(t->elem), t->count});
        default: return t;
        }
    }

    static bool converts(const Type* from, const Type* to) {
        if (from == to) return true;
        if (from->kind == K::AbstractInt)
            return to->kind == K::I32 || to->kind == K::U32 || to->kind == K::F32 || to->kind == K::AbstractFloat;
        if (from->kind == K::AbstractFloat) return to->kind == K::F32;
        if (from->kind != to->kind) return false;
        if (from->kind == K::Vec || from->kind == K::Mat)
            return from->n == to->n && from->m == to->m && converts(from->elem, to->elem);
        if (from->kind == K::Array) return from->count == to->count && converts(from->elem, to->elem);
        return false;
    }

    const Type* unify(const Type* a, const Type* b) {
        if (converts(a, b)) return b;
        if (converts(b, a)) return a;
        return nullptr;
    }

    // Gives an abstract expression the concrete type its use calls for, down to its literals.
    void settle(Expr& e, const Type* to) {
        if (!e.type || !e.type->abstract() || e.type == to) return;
        switch (e.kind) {
        case Expr::Kind::Literal:
        case Expr::Kind::Ident: break;
        case Expr::Kind::Paren:
        case Expr::Kind::Unary: settle(*e.args[0], to); break;
        case Expr::Kind::Binary: {
            static const std::set<std::string_view> COMPARE{"==", "!=", "<", "<=", ">", ">="};
            if (COMPARE.contains(e.text)) return;
            for (auto& a : e.args) {
                if (e.text == "<<" || e.text == ">>") {
                    settle(*e.args[0], to);
                    break;
                }
                settle(*a, shaped(a->type, to));
            }
            break;
        }
        case Expr::Kind::Call:
            for (auto& a : e.args)
                if (a->type->abstract()) settle(*a, shaped(a->type, to));
            break;
        case Expr::Kind::Index:
            if (e.args[0]->type->abstract()) {
                const Type* outer = e.args[0]->type;
                settle(*e.args[0], outer->kind == K::Array ? types.get(Type{K::Array, 0, 0, to, outer->count})
                                                           : replace_leaf(outer, to->leaf() ? to->leaf() : to));
            }
            break;
        case Expr::Kind::Member:
            if (e.args[0]->type->abstract()) settle(*e.args[0], replace_leaf(e.args[0]->type, to->leaf()));
            break;
        }
        e.type = to;
    }

    const Type* replace_leaf(const Type* t, const Type* leaf) {
        if (t->kind == K::Vec) return types.vec(t->n, leaf);
        if (t->kind == K::Mat) return types.get(Type{K::Mat, t->n, t->m, leaf});
        if (t->kind == K::Array) return types.get(Type{K::Array, 0, 0, replace_leaf(t->elem, leaf), t->count});
        return leaf;
    }

    // `to` in the shape of `from`: a scalar operand of a vector operation settles to the scalar.
    const Type* shaped(const Type* from, const Type* to) {
        if (from->scalar() && to->leaf()) return to->leaf();
        if (from->kind == K::Vec && to->kind == K::Vec && from->n != to->n) return types.vec(from->n, to->elem);
        if (from->kind == K::Vec && to->scalar()) return types.vec(from->n, to);
        return to;
    }

    void settle_to(Expr& e, const Type* to, std::string_view what) {
        if (!converts(e.type, to))
            fail(e, fmt::format("{} is a `{}`, not `{}`", what, name(to), name(e.type)));
        settle(e, to);
    }

    const Type* settle_default(Expr& e) {
        const Type* t = concrete(e.type);
        settle(e, t);
        return t;
    }

    bool constant(const Expr& e) {
        switch (e.kind) {
        case Expr::Kind::Literal: return true;
        case Expr::Kind::Ident: return e.ref == Expr::Ref::Const;
        case Expr::Kind::Call:
            if (e.ref != Expr::Ref::Constructor && e.ref != Expr::Ref::Builtin) return false;
            if (e.ref == Expr::Ref::Builtin && e.text.starts_with("texture")) return false;
            break;
        default: break;
        }
        for (const auto& a : e.args)
            if (!constant(*a)) return false;
        return true;
    }

    // Expressions -------------------------------------------------------------------------------

    const Type* expr(Expr& e) {
        if (++depth > CHAIN_LIMIT) fail(e, fmt::format("expressions nest deeper than {} levels", CHAIN_LIMIT));
        const Type* t = expr_uncounted(e);
        --depth;
        e.type = t;
        return t;
    }

    const Type* literal(Expr& e) {
        const std::string& t = e.text;
        if (t == "true" || t == "false") return types.scalar(K::Bool);
        const bool hex = t.starts_with("0x") || t.starts_with("0X");
        const char last = t.back();
        if (!hex && (last == 'f' || last == 'h')) {
            if (last == 'h') fail(e, "`f16` literals need the `f16` extension, which shaders do not enable");
            return types.scalar(K::F32);
        }
        if (t.find_first_of(hex ? "." : ".eE") != std::string::npos) {
            const double v = std::strtod(t.c_str(), nullptr);
            if (!std::isfinite(float(v))) fail(e, fmt::format("`{}` does not fit in a float", t));
            return types.scalar(K::AbstractFloat);
        }
        std::string_view digits = t;
        if (last == 'u' || last == 'i') digits.remove_suffix(1);
        if (hex) digits.remove_prefix(2);
        uint64_t v = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 10);
        if (ec != std::errc() || end != digits.data() + digits.size() || v > UINT32_MAX ||
            (last != 'u' && v > uint64_t(INT32_MAX)))
            fail(e, fmt::format("`{}` does not fit in 32 bits", t));
        if (last == 'u') return types.scalar(K::U32);
        if (last == 'i') return types.scalar(K::I32);
        return types.scalar(K::AbstractInt);
    }

    const Type* expr_uncounted(Expr& e) {
        switch (e.kind) {
        case Expr::Kind::Literal: return literal(e);
        case Expr::Kind::Paren: {
            const Type* t = expr(*e.args[0]);
            same_memory(e, *e.args[0]);
            return t;
        }
        case Expr::Kind::Ident: return ident(e);
        case Expr::Kind::Unary: {
            if (e.text == "&") return address_of(e);
            if (e.text == "*") return indirection(e);
            const Type* t = expr(*e.args[0]);
            const Type* leaf = t->leaf();
            if (e.text == "!") {
                if (!leaf || leaf->kind != K::Bool || t->kind == K::Mat) fail(e, fmt::format("`!` negates a `bool`, not `{}`", name(t)));
            } else if (e.text == "-") {
                if (!leaf || leaf->kind == K::Bool || leaf->kind == K::U32) fail(e, fmt::format("`-` negates a signed number, not `{}`", name(t)));
            } else if (e.text == "~") {
                if (!leaf || t->kind == K::Mat || (leaf->kind != K::I32 && leaf->kind != K::U32 && leaf->kind != K::AbstractInt))
                    fail(e, fmt::format("`~` complements an integer, not `{}`", name(t)));
            }
            e.mutable_ref = false;
            return t;
        }
        case Expr::Kind::Binary: {
            const Type* a = expr(*e.args[0]);
            const Type* b = expr(*e.args[1]);
            return binary_type(e.text, a, b, *e.args[0], *e.args[1], e.at);
        }
        case Expr::Kind::Member: return member(e);
        case Expr::Kind::Index: return index(e);
        case Expr::Kind::Call: return call(e);
        }
        return types.scalar(K::Void);
    }

    const Type* ident(Expr& e) {
        for (auto s = scopes.rbegin(); s != scopes.rend(); ++s)
            for (auto l = s->rbegin(); l != s->rend(); ++l)
                if (l->name == e.text) {
                    e.ref = l->ref;
                    e.mutable_ref = l->is_var;
                    e.reference = l->is_var;
                    e.root = l->root;
                    e.space = l->space;
                    return l->type;
                }
        auto found = names.find(e.text);
        if (found == names.end()) fail(e, fmt::format("no definition in scope for `{}`", e.text));
        if (found->second.kind != 1) fail(e, fmt::format("`{}` is not a value", e.text));
        auto& g = m.globals[size_t(found->second.index)];
        if (g.kind == GlobalDecl::Kind::Alias) fail(e, fmt::format("`{}` is a type, not a value", e.text));
        if (!g.resolved) {
            // A constant declared further on.
            if (g.kind == GlobalDecl::Kind::Var) fail(e, fmt::format("`{}` is used in its own value", e.text));
            check_global(found->second.index);
        }
        e.target = found->second.index;
        if (g.kind == GlobalDecl::Kind::Var) {
            if (current < 0) fail(e, fmt::format("`{}` is not a constant", e.text));
            e.ref = Expr::Ref::Global;
            e.mutable_ref = g.space == "private" || g.space == "workgroup" || (g.space == "storage" && g.access == "read_write");
            e.space = space_named(g.space);
            e.reference = e.space != Space::None;
            e.root = {Root::Kind::Global, found->second.index};
            auto& used = m.functions[size_t(current)].globals_used;
            if (std::find(used.begin(), used.end(), found->second.index) == used.end()) used.push_back(found->second.index);
        } else {
            e.ref = Expr::Ref::Const;
        }
        return g.resolved;
    }

    // `e` names the same memory as `base`: a part of what it names, or what it points at.
    static void same_memory(Expr& e, const Expr& base) {
        e.reference = base.reference;
        e.mutable_ref = base.mutable_ref;
        e.root = base.root;
        e.space = base.space;
    }

    // The memory a pointer points at is named through it: `*p`, and `p.member` and `p[i]` likewise.
    const Type* through_pointer(Expr& e, const Expr& base, const Type* t) {
        same_memory(e, base);
        if (t->kind != K::Ptr) return t;
        e.reference = true;
        e.mutable_ref = Access(t->m) == Access::ReadWrite || Access(t->m) == Access::Write;
        return t->elem;
    }

    const Type* address_of(Expr& e) {
        Expr& target = *e.args[0];
        const Type* t = expr(target);
        const Expr* inner = &target;
        while (inner->kind == Expr::Kind::Paren) inner = inner->args[0].get();
        if (!target.reference)
            fail(e, "`&` takes the address of a variable or of a part of one");
        if ((inner->kind == Expr::Kind::Member && inner->swizzle) ||
            (inner->kind == Expr::Kind::Index && pointee(inner->args[0]->type)->kind == K::Vec))
            fail(e, "`&` cannot take the address of a vector's component");
        e.root = target.root;
        e.space = target.space;
        const Access access = target.mutable_ref ? Access::ReadWrite : Access::Read;
        return pointer(target.space, t, target.space == Space::Storage || target.space == Space::Uniform ? access : Access::ReadWrite);
    }

    const Type* indirection(Expr& e) {
        Expr& p = *e.args[0];
        const Type* t = expr(p);
        if (t->kind != K::Ptr) fail(e, fmt::format("`*` follows a pointer, not a `{}`", name(t)));
        return through_pointer(e, p, t);
    }

    static const Type* pointee(const Type* t) { return t->kind == K::Ptr ? t->elem : t; }

    // Writing through `target` writes its variable: a pointer parameter's or a global's for the
    // aliasing rules of calls.
    void note_write(const Expr& target) {
        if (current < 0) return;
        if (target.root.kind == Root::Kind::Param) param_written[size_t(current)][size_t(target.root.id)] = true;
        if (target.root.kind == Root::Kind::Global) global_writes[size_t(current)].insert(int(target.root.id));
    }

    const Type* member(Expr& e) {
        Expr& base = *e.args[0];
        const Type* t = through_pointer(e, base, expr(base));
        if (t->kind == K::Struct) {
            const auto& s = m.structs[size_t(t->structure)];
            for (const auto& mem : s.members)
                if (mem.name == e.text) return mem.type->resolved;
            fail(e, fmt::format("`{}` has no member `{}`", s.name, e.text));
        }
        if (t->kind == K::Vec) {
            const std::string& sw = e.text;
            if (sw.empty() || sw.size() > 4) fail(e, fmt::format("`{}` is no swizzle", sw));
            const std::string_view sets[] = {"xyzw", "rgba"};
            bool ok = false;
            for (auto set : sets) {
                bool all = true;
                for (char c : sw) {
                    auto p = set.find(c);
                    if (p == std::string_view::npos || p >= t->n) all = false;
                }
                ok |= all;
            }
            if (!ok) fail(e, fmt::format("`{}` has no component `{}`", name(t), sw));
            e.swizzle = true;
            if (sw.size() != 1) e.reference = e.mutable_ref = false;
            return sw.size() == 1 ? t->elem : types.vec(uint8_t(sw.size()), t->elem);
        }
        fail(e, fmt::format("a `{}` has no members", name(t)));
    }

    const Type* index(Expr& e) {
        Expr& base = *e.args[0];
        const Type* t = through_pointer(e, base, expr(base));
        const Type* i = expr(*e.args[1]);
        if (i->kind != K::I32 && i->kind != K::U32 && i->kind != K::AbstractInt)
            fail(*e.args[1], fmt::format("an index is an `i32` or a `u32`, not `{}`", name(i)));
        if (i->kind == K::AbstractInt) settle(*e.args[1], types.scalar(K::I32));
        uint32_t count = 0;
        const Type* r = nullptr;
        if (t->kind == K::Array) count = t->count, r = t->elem;
        else if (t->kind == K::Vec) count = t->n, r = t->elem;
        else if (t->kind == K::Mat) count = t->n, r = types.vec(t->m, t->elem);
        else fail(e, fmt::format("a `{}` cannot be indexed", name(t)));
        if (auto v = const_int(*e.args[1]); v && count && *v >= count)
            fail(*e.args[1], fmt::format("index {} is past the end of `{}`", *v, name(t)));
        if (count == 0 && t->kind == K::Array) fail(e, "runtime-sized arrays are not available to shaders");
        return r;
    }

    const Type* binary_type(const std::string& op, const Type* a, const Type* b, Expr& ea, Expr& eb, size_t at) {
        auto bad = [&]() -> const Type* {
            fail(at, eb.end, fmt::format("`{}` does not apply to `{}` and `{}`", op, name(a), name(b)));
        };
        if (op == "&&" || op == "||") {
            if (a->kind != K::Bool || b->kind != K::Bool) bad();
            return a;
        }
        if (op == "<<" || op == ">>") {
            const Type* la = a->leaf();
            const Type* lb = b->leaf();
            if (!la || !lb || a->kind == K::Mat || (la->kind != K::I32 && la->kind != K::U32 && la->kind != K::AbstractInt)) bad();
            if (lb->kind != K::U32 && lb->kind != K::AbstractInt) bad();
            if ((a->kind == K::Vec) != (b->kind == K::Vec) || (a->kind == K::Vec && a->n != b->n)) bad();
            settle(eb, b->kind == K::Vec ? types.vec(b->n, types.scalar(K::U32)) : types.scalar(K::U32));
            return a;
        }
        static const std::set<std::string_view> COMPARE{"==", "!=", "<", "<=", ">", ">="};
        if (COMPARE.contains(op)) {
            const Type* t = unify(a, b);
            if (!t || (!t->scalar() && t->kind != K::Vec)) bad();
            if (t->leaf()->kind == K::Bool && op != "==" && op != "!=") bad();
            t = concrete(t);
            settle(ea, t);
            settle(eb, t);
            return t->kind == K::Vec ? types.vec(t->n, types.scalar(K::Bool)) : types.scalar(K::Bool);
        }
        if (op == "&" || op == "|" || op == "^") {
            const Type* t = unify(a, b);
            if (!t || !t->leaf() || t->kind == K::Mat) bad();
            const K l = t->leaf()->kind;
            if (l == K::F32 || l == K::AbstractFloat || (l == K::Bool && op == "^")) bad();
            settle(ea, t);
            settle(eb, t);
            return t;
        }
        // Arithmetic: + - * / %.
        const Type* la = a->leaf();
        const Type* lb = b->leaf();
        if (!la || !lb || la->kind == K::Bool || lb->kind == K::Bool) bad();
        const Type* leaf = unify(la, lb);
        if (!leaf) bad();
        if (a->kind == K::Mat || b->kind == K::Mat) {
            if (op == "*") {
                if (a->kind == K::Mat && b->kind == K::Mat) {
                    if (a->n != b->m) bad();
                    return types.get(Type{K::Mat, b->n, a->m, a->elem});
                }
                if (a->kind == K::Mat && b->kind == K::Vec) {
                    if (a->n != b->n) bad();
                    settle(eb, types.vec(b->n, a->elem));
                    return types.vec(a->m, a->elem);
                }
                if (a->kind == K::Vec && b->kind == K::Mat) {
                    if (a->n != b->m) bad();
                    settle(ea, types.vec(a->n, b->elem));
                    return types.vec(b->n, b->elem);
                }
                if (a->scalar()) {
                    settle(ea, b->elem);
                    return b;
                }
                if (b->scalar()) {
                    settle(eb, a->elem);
                    return a;
                }
                bad();
            }
            if ((op == "+" || op == "-") && a == b) return a;
            bad();
        }
        if (a->kind == K::Vec && b->kind == K::Vec && a->n != b->n) bad();
        const Type* r = a->kind == K::Vec ? types.vec(a->n, leaf) : b->kind == K::Vec ? types.vec(b->n, leaf) : leaf;
        if (!leaf->abstract()) {
            settle(ea, shaped(a, r));
            settle(eb, shaped(b, r));
        }
        return r;
    }

    // Calls -------------------------------------------------------------------------------------

    const Type* call(Expr& e) {
        TypeSpec& callee = *e.callee;
        // A user function?
        auto found = names.find(callee.name);
        bool shadowed = false;
        for (const auto& s : scopes)
            for (const auto& l : s)
                if (l.name == callee.name) shadowed = true;
        if (shadowed) fail(e, fmt::format("`{}` is a value, not a function", callee.name));
        if (found != names.end() && found->second.kind == 2) {
            if (!callee.args.empty() || callee.count) fail(e, fmt::format("`{}` takes no template list", callee.name));
            auto& f = m.functions[size_t(found->second.index)];
            if (f.stage != Stage::None) fail(e, fmt::format("the entry point `{}` cannot be called", f.name));
            if (current < 0) fail(e, fmt::format("`{}` is not a constant", f.name));
            if (e.args.size() != f.params.size())
                fail(e, fmt::format("`{}` takes {} arguments, not {}", f.name, f.params.size(), e.args.size()));
            PointerCall record{current, found->second.index, &e, {}};
            for (size_t i = 0; i < e.args.size(); ++i) {
                expr(*e.args[i]);
                settle_to(*e.args[i], f.params[i].type->resolved, fmt::format("argument {} of `{}`", i + 1, f.name));
                record.roots.push_back(e.args[i]->type->kind == K::Ptr ? e.args[i]->root : Root{});
            }
            if (std::any_of(record.roots.begin(), record.roots.end(), [](const Root& r) { return r.kind != Root::Kind::None; }))
                pointer_calls.push_back(std::move(record));
            e.ref = Expr::Ref::Function;
            e.target = found->second.index;
            auto& calls = m.functions[size_t(current)].calls;
            if (std::find(calls.begin(), calls.end(), e.target) == calls.end()) calls.push_back(e.target);
            return f.result ? f.result->resolved : types.scalar(K::Void);
        }
        std::vector<const Type*> args;
        for (auto& a : e.args) args.push_back(expr(*a));
        if (callee.name == "bitcast") {
            e.ref = Expr::Ref::Builtin;
            return bitcast(e, args);
        }
        if (const Type* t = construct(e, callee, args)) {
            e.ref = Expr::Ref::Constructor;
            return t;
        }
        e.ref = Expr::Ref::Builtin;
        return builtin(e, args);
    }

    // `bitcast<T>(e)`: the bits of a 32-bit number or vector of them read as another of the same
    // shape. An abstract integer is an `i32` here, an abstract float an `f32`.
    const Type* bitcast(Expr& e, std::vector<const Type*>& args) {
        TypeSpec& callee = *e.callee;
        if (callee.args.size() != 1 || callee.count) fail(e, "`bitcast` takes the type it gives: `bitcast<T>(e)`");
        const Type* to = resolve(*callee.args[0]);
        if (args.size() != 1) fail(e, fmt::format("`bitcast` takes 1 argument, not {}", args.size()));
        auto numeric32 = [](const Type* t) {
            const Type* l = t->kind == K::Vec ? t->elem : t;
            return (t->scalar() || t->kind == K::Vec) && (l->kind == K::I32 || l->kind == K::U32 || l->kind == K::F32);
        };
        if (!numeric32(to))
            fail(e, fmt::format("`bitcast` gives an `i32`, `u32` or `f32` or a vector of them, not `{}`", name(to)));
        const Type* from = concrete(args[0]);
        if (!numeric32(from))
            fail(*e.args[0], fmt::format("`bitcast` takes an `i32`, `u32` or `f32` or a vector of them, not `{}`", name(args[0])));
        if ((from->kind == K::Vec) != (to->kind == K::Vec) || (from->kind == K::Vec && from->n != to->n))
            fail(e, fmt::format("`bitcast` keeps the shape: a `{}` is not a `{}`", name(from), name(to)));
        settle(*e.args[0], from);
        return to;
    }

    // Constructors and conversions: none when `callee` names no type.
    const Type* construct(Expr& e, TypeSpec& callee, std::vector<const Type*>& args) {
        const std::string& n = callee.name;
        const bool vec_generic = n.size() == 4 && n.starts_with("vec") && n[3] >= '2' && n[3] <= '4' && callee.args.empty();
        const bool mat_generic = n.size() == 6 && n.starts_with("mat") && callee.args.empty();
        const bool array_generic = n == "array" && callee.args.empty();
        auto found = names.find(n);
        const bool user_type = found != names.end() && (found->second.kind == 0 ||
                                (found->second.kind == 1 && m.globals[size_t(found->second.index)].kind == GlobalDecl::Kind::Alias));
        const bool type_word = scalar_named(n) || user_type || n == "array" || n.starts_with("vec") ||
                               (n.starts_with("mat") && n.size() >= 6) || n == "f16";
        if (!type_word) return nullptr;
        if (vec_generic) {
            const uint8_t size = uint8_t(n[3] - '0');
            if (args.empty()) fail(e, fmt::format("`{}()` needs a component type: write `{}f()`", n, n));
            const Type* leaf = nullptr;
            for (const Type* a : args) {
                if (!a->leaf() || a->kind == K::Mat) fail(e, fmt::format("`{}` is made of scalars and vectors, not `{}`", n, name(a)));
                leaf = leaf ? unify(leaf, a->leaf()) : a->leaf();
                if (!leaf) fail(e, fmt::format("the components of `{}` differ in type", n));
            }
            const Type* t = types.vec(size, leaf);
            return vector_args(e, t, args);
        }
        if (mat_generic || array_generic) {
            if (args.empty()) fail(e, fmt::format("`{}()` needs its type written out", n));
            if (array_generic) {
                const Type* el = args[0];
                for (const Type* a : args) {
                    el = unify(el, a);
                    if (!el) fail(e, "the elements of an array differ in type");
                }
                if (!storable(concrete(el))) fail(e, fmt::format("an array cannot hold `{}`", name(el)));
                const Type* t = types.get(Type{K::Array, 0, 0, el, uint32_t(args.size())});
                for (auto& a : e.args) settle(*a, el);
                return t;
            }
            TypeSpec spec;
            spec.name = n;
            spec.at = callee.at;
            spec.args.push_back(std::make_unique<TypeSpec>());
            spec.args[0]->name = "f32";
            return matrix_args(e, resolve(spec), args);
        }
        const Type* t = resolve(callee);
        if (args.empty()) {
            if (t->kind == K::Sampler || t->kind == K::Texture || (t->kind == K::Array && t->count == 0))
                fail(e, fmt::format("a `{}` cannot be constructed", name(t)));
            return t;
        }
        if (t->scalar()) {
            if (args.size() != 1 || !args[0]->scalar()) fail(e, fmt::format("`{}(…)` converts one scalar", name(t)));
            if (args[0]->abstract()) settle(*e.args[0], concrete_for_conversion(args[0], t));
            return t;
        }
        if (t->kind == K::Vec) return vector_args(e, t, args);
        if (t->kind == K::Mat) return matrix_args(e, t, args);
        if (t->kind == K::Array) {
            if (args.size() != t->count) fail(e, fmt::format("`{}` takes {} elements, not {}", name(t), t->count, args.size()));
            for (size_t i = 0; i < args.size(); ++i) settle_to(*e.args[i], t->elem, fmt::format("element {}", i));
            return t;
        }
        if (t->kind == K::Struct) {
            const auto& s = m.structs[size_t(t->structure)];
            if (args.size() != s.members.size())
                fail(e, fmt::format("`{}` takes {} members, not {}", s.name, s.members.size(), args.size()));
            for (size_t i = 0; i < args.size(); ++i)
                settle_to(*e.args[i], s.members[i].type->resolved, fmt::format("member `{}`", s.members[i].name));
            return t;
        }
        fail(e, fmt::format("a `{}` cannot be constructed", name(t)));
    }

    const Type* concrete_for_conversion(const Type* from, const Type* to) {
        if (converts(from, to)) return to;
        return concrete(from);
    }

    const Type* vector_args(Expr& e, const Type* t, std::vector<const Type*>& args) {
        if (args.size() == 1 && args[0]->scalar()) {
            if (converts(args[0], t->elem)) settle(*e.args[0], t->elem);
            else if (args[0]->abstract()) settle(*e.args[0], concrete(args[0]));
            return t;
        }
        if (args.size() == 1 && args[0]->kind == K::Vec && args[0]->n == t->n) {
            // Conversion between component types.
            if (args[0]->abstract()) settle(*e.args[0], converts(args[0], t) ? t : concrete(args[0]));
            return t;
        }
        uint32_t count = 0;
        for (size_t i = 0; i < args.size(); ++i) {
            const Type* a = args[i];
            if (a->scalar()) ++count;
            else if (a->kind == K::Vec) count += a->n;
            else fail(*e.args[i], fmt::format("a vector is made of scalars and vectors, not `{}`", name(a)));
            settle_to(*e.args[i], a->scalar() ? t->elem : types.vec(a->n, t->elem),
                      fmt::format("component {} of `{}`", i + 1, name(t)));
        }
        if (count != t->n) fail(e, fmt::format("`{}` takes {} components, not {}", name(t), t->n, count));
        return t;
    }

    const Type* matrix_args(Expr& e, const Type* t, std::vector<const Type*>& args) {
        if (args.size() == 1 && args[0]->kind == K::Mat && args[0]->n == t->n && args[0]->m == t->m) return t;
        const Type* column = types.vec(t->m, t->elem);
        if (args.size() == t->n) {
            for (size_t i = 0; i < args.size(); ++i) settle_to(*e.args[i], column, fmt::format("column {}", i));
            return t;
        }
        if (args.size() == size_t(t->n) * t->m) {
            for (size_t i = 0; i < args.size(); ++i) settle_to(*e.args[i], t->elem, fmt::format("component {}", i));
            return t;
        }
        fail(e, fmt::format("`{}` takes {} columns or {} components", name(t), t->n, t->n * t->m));
    }

    const Type* builtin(Expr& e, std::vector<const Type*>& args) {
        const std::string& n = e.text;
        if (!e.callee->args.empty() || e.callee->count) fail(e, fmt::format("`{}` takes no template list", n));
        auto arity = [&](size_t k) {
            if (args.size() != k) fail(e, fmt::format("`{}` takes {} argument{}, not {}", n, k, k == 1 ? "" : "s", args.size()));
        };
        auto is_float = [](const Type* t) {
            const Type* l = t->leaf();
            return l && t->kind != K::Mat && (l->kind == K::F32 || l->kind == K::AbstractFloat || l->kind == K::AbstractInt);
        };
        auto is_number = [](const Type* t) {
            const Type* l = t->leaf();
            return l && t->kind != K::Mat && l->kind != K::Bool;
        };
        // All arguments unified into one type; abstract integers become floats for float functions.
        auto same = [&](bool floats, size_t first, size_t count) -> const Type* {
            const Type* t = nullptr;
            for (size_t i = first; i < first + count; ++i) {
                if (floats ? !is_float(args[i]) : !is_number(args[i]))
                    fail(*e.args[i], fmt::format("`{}` takes {}, not `{}`", n, floats ? "floats" : "numbers", name(args[i])));
                t = t ? unify(t, args[i]) : args[i];
                if (!t) fail(e, fmt::format("the arguments of `{}` differ in type", n));
            }
            if (floats && t->leaf()->kind == K::AbstractInt) t = replace_leaf(t, types.scalar(K::AbstractFloat));
            for (size_t i = first; i < first + count; ++i) settle(*e.args[i], t);
            return t;
        };
        static const std::set<std::string_view> FLOAT1{
            "acos", "acosh", "asin", "asinh", "atan", "atanh", "ceil", "cos", "cosh", "degrees", "dpdx", "dpdxCoarse",
            "dpdxFine", "dpdy", "dpdyCoarse", "dpdyFine", "exp", "exp2", "floor", "fract", "fwidth", "fwidthCoarse",
            "fwidthFine", "inverseSqrt", "log", "log2", "radians", "round", "saturate", "sin", "sinh", "sqrt", "tan",
            "tanh", "trunc"};
        static const std::set<std::string_view> FLOAT2{"atan2", "pow", "step", "reflect"};
        static const std::set<std::string_view> FLOAT3{"smoothstep", "fma", "faceForward"};
        static const std::set<std::string_view> DERIVATIVE{"dpdx", "dpdxCoarse", "dpdxFine", "dpdy", "dpdyCoarse",
                                                           "dpdyFine", "fwidth", "fwidthCoarse", "fwidthFine"};
        if (DERIVATIVE.contains(n)) fragment_only.emplace_back(current, &e);
        if (FLOAT1.contains(n)) {
            arity(1);
            return same(true, 0, 1);
        }
        if (FLOAT2.contains(n)) {
            arity(2);
            const Type* t = same(true, 0, 2);
            if (n == "reflect" && t->kind != K::Vec) fail(e, "`reflect` takes vectors");
            return t;
        }
        if (FLOAT3.contains(n)) {
            arity(3);
            const Type* t = same(true, 0, 3);
            if (n == "faceForward" && t->kind != K::Vec) fail(e, "`faceForward` takes vectors");
            return t;
        }
        if (n == "abs" || n == "sign") {
            arity(1);
            const Type* t = same(false, 0, 1);
            if (n == "sign" && t->leaf()->kind == K::U32) fail(e, "`sign` takes signed numbers");
            return t;
        }
        if (n == "min" || n == "max") {
            arity(2);
            return same(false, 0, 2);
        }
        if (n == "clamp") {
            arity(3);
            return same(false, 0, 3);
        }
        if (n == "mix") {
            arity(3);
            if (args[2]->scalar() && args[0]->kind == K::Vec) {
                const Type* t = same(true, 0, 2);
                if (!is_float(args[2])) fail(*e.args[2], "`mix` blends by a float");
                settle(*e.args[2], t->elem);
                return t;
            }
            return same(true, 0, 3);
        }
        if (n == "length" || n == "normalize") {
            arity(1);
            const Type* t = same(true, 0, 1);
            if (n == "normalize") {
                if (t->kind != K::Vec) fail(e, "`normalize` takes a vector");
                return t;
            }
            return t->leaf();
        }
        if (n == "distance" || n == "dot") {
            arity(2);
            const Type* t = same(n == "distance", 0, 2);
            if (n == "dot" && t->kind != K::Vec) fail(e, "`dot` takes vectors");
            return t->leaf();
        }
        if (n == "cross") {
            arity(2);
            const Type* t = same(true, 0, 2);
            if (t->kind != K::Vec || t->n != 3) fail(e, "`cross` takes two 3-component vectors");
            return t;
        }
        if (n == "determinant" || n == "transpose") {
            arity(1);
            if (args[0]->kind != K::Mat || (n == "determinant" && args[0]->n != args[0]->m))
                fail(e, fmt::format("`{}` takes a {}matrix", n, n == "determinant" ? "square " : ""));
            return n == "determinant" ? args[0]->elem : types.get(Type{K::Mat, args[0]->m, args[0]->n, args[0]->elem});
        }
        if (n == "any" || n == "all") {
            arity(1);
            if (!args[0]->leaf() || args[0]->leaf()->kind != K::Bool || args[0]->kind == K::Mat)
                fail(e, fmt::format("`{}` takes booleans", n));
            return types.scalar(K::Bool);
        }
        if (n == "select") {
            arity(3);
            const Type* t = unify(args[0], args[1]);
            if (!t || (!t->scalar() && t->kind != K::Vec)) fail(e, "`select` chooses between two scalars or vectors of one type");
            const Type* c = args[2];
            if (!(c->kind == K::Bool || (c->kind == K::Vec && c->elem->kind == K::Bool && t->kind == K::Vec && c->n == t->n)))
                fail(*e.args[2], "`select` chooses by a `bool` or a vector of them as long as its values");
            settle(*e.args[0], t);
            settle(*e.args[1], t);
            return t;
        }
        const Type* vec4f = types.vec(4, types.scalar(K::F32));
        const Type* vec2f = types.vec(2, types.scalar(K::F32));
        if (n == "textureSample" || n == "textureSampleLevel") {
            arity(n == "textureSample" ? 3 : 4);
            if (args[0]->kind != K::Texture) fail(*e.args[0], fmt::format("`{}` reads a `texture_2d<f32>`", n));
            if (args[1]->kind != K::Sampler) fail(*e.args[1], fmt::format("`{}` samples with a `sampler`", n));
            settle_to(*e.args[2], vec2f, "the coordinate");
            if (args.size() == 4) settle_to(*e.args[3], types.scalar(K::F32), "the level");
            if (n == "textureSample") fragment_only.emplace_back(current, &e);
            return vec4f;
        }
        if (n == "textureDimensions") {
            if (args.empty() || args.size() > 2 || args[0]->kind != K::Texture)
                fail(e, "`textureDimensions` measures a `texture_2d<f32>`, at a level");
            if (args.size() == 2) {
                if (!converts(args[1], types.scalar(K::U32)) && !converts(args[1], types.scalar(K::I32)))
                    fail(*e.args[1], "the level is an integer");
                if (args[1]->abstract()) settle(*e.args[1], types.scalar(K::I32));
            }
            return types.vec(2, types.scalar(K::U32));
        }
        if (n == "textureLoad") {
            arity(3);
            if (args[0]->kind != K::Texture) fail(*e.args[0], "`textureLoad` reads a `texture_2d<f32>`");
            if (args[1]->kind != K::Vec || args[1]->n != 2 || (args[1]->elem->kind != K::I32 && args[1]->elem->kind != K::U32 && args[1]->elem->kind != K::AbstractInt))
                fail(*e.args[1], "the texel is a `vec2i` or a `vec2u`");
            if (args[1]->abstract()) settle(*e.args[1], types.vec(2, types.scalar(K::I32)));
            if (args[2]->kind != K::I32 && args[2]->kind != K::U32 && args[2]->kind != K::AbstractInt)
                fail(*e.args[2], "the level is an integer");
            if (args[2]->abstract()) settle(*e.args[2], types.scalar(K::I32));
            return vec4f;
        }
        fail(e, fmt::format("no function named `{}`", n));
    }

    // Calls, recursion and stages -----------------------------------------------------------------

    void check_call_graph() {
        // Depth first without recursion, so that a long chain of calls costs no stack: 1 on the
        // path being walked, 2 done.
        std::vector<int> state(m.functions.size(), 0);
        for (size_t start = 0; start < m.functions.size(); ++start) {
            if (state[start] != 0) continue;
            std::vector<std::pair<int, size_t>> path{{int(start), 0}};
            state[start] = 1;
            while (!path.empty()) {
                auto& [f, next] = path.back();
                const auto& calls = m.functions[size_t(f)].calls;
                if (next == calls.size()) {
                    state[size_t(f)] = 2;
                    path.pop_back();
                    continue;
                }
                const int c = calls[next++];
                if (state[size_t(c)] == 1) {
                    const auto& fn = m.functions[size_t(c)];
                    fail(fn.at, fn.at + 2, fmt::format("`{}` calls itself: functions may not recurse", fn.name));
                }
                if (state[size_t(c)] == 0) {
                    state[size_t(c)] = 1;
                    path.emplace_back(c, 0);
                }
            }
        }
        // What each entry point reaches must suit its stage.
        for (size_t i = 0; i < m.functions.size(); ++i) {
            const auto& f = m.functions[i];
            if (f.stage == Stage::None) continue;
            std::set<int> reach{int(i)};
            std::vector<int> todo{int(i)};
            while (!todo.empty()) {
                const int x = todo.back();
                todo.pop_back();
                for (int c : m.functions[size_t(x)].calls)
                    if (reach.insert(c).second) todo.push_back(c);
            }
            for (const auto& [fn, call] : fragment_only)
                if (f.stage != Stage::Fragment && reach.contains(fn))
                    fail(call->at, call->end, fmt::format("`{}` is for fragment stages; the {} stage `{}` reaches it",
                                                          call->text, f.stage == Stage::Vertex ? "vertex" : "compute", f.name),
                         {fmt::format("called from `{}`", m.functions[size_t(fn)].name)});
            for (int g : globals_reached(m, int(i))) {
                const auto& gl = m.globals[size_t(g)];
                if (gl.space == "workgroup" && f.stage != Stage::Compute)
                    fail(f.at, f.at + 2, fmt::format("the {} stage `{}` uses `{}`, a workgroup variable",
                                                      f.stage == Stage::Vertex ? "vertex" : "fragment", f.name, gl.name));
            }
        }
    }

    // Pointer arguments may not overlap where one is written: two pointers to one variable, or a
    // pointer to a global the callee also uses. (Each call could otherwise see the writes of the
    // other at a different time than the language promises.)
    void check_pointer_arguments() {
        // Writes through a call are writes of the caller: to the variable its pointer argument
        // reaches, and to the globals the callee writes. Calls do not recurse, so this settles.
        for (bool changed = true; changed;) {
            changed = false;
            for (const auto& c : pointer_calls) {
                for (size_t i = 0; i < c.roots.size(); ++i) {
                    if (!param_written[size_t(c.callee)][i]) continue;
                    const Root& r = c.roots[i];
                    if (r.kind == Root::Kind::Param && !param_written[size_t(c.caller)][size_t(r.id)]) {
                        param_written[size_t(c.caller)][size_t(r.id)] = true;
                        changed = true;
                    }
                    if (r.kind == Root::Kind::Global) changed |= global_writes[size_t(c.caller)].insert(int(r.id)).second;
                }
            }
            for (size_t f = 0; f < m.functions.size(); ++f)
                for (int callee : m.functions[f].calls)
                    for (int g : global_writes[size_t(callee)]) changed |= global_writes[f].insert(g).second;
        }
        for (const auto& c : pointer_calls) {
            const auto& callee = m.functions[size_t(c.callee)];
            const std::vector<int> reached = globals_reached(m, c.callee);
            for (size_t i = 0; i < c.roots.size(); ++i) {
                const Root& r = c.roots[i];
                if (r.kind == Root::Kind::None) continue;
                const bool written = param_written[size_t(c.callee)][i];
                for (size_t j = i + 1; j < c.roots.size(); ++j)
                    if (c.roots[j] == r && (written || param_written[size_t(c.callee)][j]))
                        fail(*c.call, fmt::format("`{}` gets two pointers to `{}` and writes through one of them",
                                                  callee.name, root_name(c.caller, r)));
                if (r.kind != Root::Kind::Global) continue;
                const bool uses = std::find(reached.begin(), reached.end(), int(r.id)) != reached.end();
                if ((written && uses) || global_writes[size_t(c.callee)].contains(int(r.id)))
                    fail(*c.call, fmt::format("`{}` uses `{}` while it gets a pointer to it, and one of them writes",
                                              callee.name, root_name(c.caller, r)));
            }
        }
    }

    std::string root_name(int function, const Root& r) const {
        switch (r.kind) {
        case Root::Kind::Local: return reinterpret_cast<const Stmt*>(r.id)->name;
        case Root::Kind::Global: return m.globals[size_t(r.id)].name;
        case Root::Kind::Param: return m.functions[size_t(function)].params[size_t(r.id)].name;
        case Root::Kind::None: break;
        }
        return "?";
    }

    // A call passing pointers: who calls whom, and the variable each pointer argument reaches.
    struct PointerCall {
        int caller;
        int callee;
        const Expr* call;
        std::vector<Root> roots;
    };

    Module& m;
    Types& types;
    std::vector<std::vector<bool>> param_written;
    std::vector<std::set<int>> global_writes;
    std::vector<PointerCall> pointer_calls;
    std::map<std::string, Named, std::less<>> names;
    std::vector<bool> struct_done;
    std::set<int> struct_busy, alias_busy, global_busy;
    std::vector<std::vector<Local>> scopes;
    std::vector<std::pair<int, const Expr*>> fragment_only;
    int current = -1;
    const Type* result = nullptr;
    int loops = 0, switches = 0, in_continuing = 0, depth = 0;
};

}  // namespace

tl::expected<void, Error> validate(Module& module) {
    try {
        Checker(module).run();
    } catch (Failure& f) {
        return tl::unexpected(std::move(f.error));
    }
    return {};
}

}  // namespace kiv_core::shader::wgsl
