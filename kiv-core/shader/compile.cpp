#include "kiv-core/shader/compile.h"

#include "kiv-core/log/log.h"
#include "kiv-core/shader/wgsl/wgsl.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace kiv_core::shader {

namespace {

using core::ShaderError;
using wgsl::Type;

// The source with comments removed: a line comment up to its line end, a block comment (they nest)
// replaced by one space.
std::string strip_comments(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (s.compare(i, 2, "/*") == 0) {
            int depth = 0;
            do {
                if (s.compare(i, 2, "/*") == 0) {
                    ++depth;
                    i += 2;
                } else if (s.compare(i, 2, "*/") == 0) {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            } while (depth > 0 && i < s.size());
            out.push_back(' ');
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

// Letters, digits (UTF-8 sequences of other scripts count as letters) and "_".
bool word_byte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

constexpr std::string_view PRELUDE = R"(
struct Kiv {
    size: vec2f,
    time: f32,
    scale: f32,
    progress: f32,
    @size(12) overflow: f32,
}
@group(0) @binding(0) var<uniform> kiv: Kiv;
@group(0) @binding(2) var kiv_sampler: sampler;
@group(0) @binding(3) var kiv_content: texture_2d<f32>;
@group(0) @binding(4) var kiv_backdrop: texture_2d<f32>;
@group(0) @binding(5) var kiv_from: texture_2d<f32>;
@group(0) @binding(6) var kiv_to: texture_2d<f32>;
fn kiv_picture(uv: vec2f) -> vec2f {
    return (uv * kiv.size + kiv.overflow) / max(kiv.size + 2.0 * kiv.overflow, vec2f(1e-6));
}
fn kiv_straight(c: vec4f, p: vec2f) -> vec4f {
    if (any(p < vec2f(0.0)) || any(p > vec2f(1.0)) || c.a <= 0.0) { return vec4f(0.0); }
    return vec4f(c.rgb / c.a, c.a);
}
fn sample_content(uv: vec2f) -> vec4f {
    let p = kiv_picture(uv);
    return kiv_straight(textureSampleLevel(kiv_content, kiv_sampler, p, 0.0), p);
}
fn sample_backdrop(uv: vec2f) -> vec4f {
    let p = kiv_picture(uv);
    return kiv_straight(textureSampleLevel(kiv_backdrop, kiv_sampler, p, 0.0), p);
}
fn sample_from(uv: vec2f) -> vec4f {
    let p = kiv_picture(uv);
    return kiv_straight(textureSampleLevel(kiv_from, kiv_sampler, p, 0.0), p);
}
fn sample_to(uv: vec2f) -> vec4f {
    let p = kiv_picture(uv);
    return kiv_straight(textureSampleLevel(kiv_to, kiv_sampler, p, 0.0), p);
}
)";

constexpr std::string_view UNIFORMS_BINDING = "@group(0) @binding(1) var<uniform> uniforms: Uniforms;\n";

constexpr std::string_view STAGES = R"(
struct KivVarying {
    @builtin(position) position: vec4f,
    @location(0) uv: vec2f,
}
@vertex fn kiv_vertex(@builtin(vertex_index) index: u32) -> KivVarying {
    let corner = vec2f(f32((index << 1u) & 2u), f32(index & 2u));
    let grow = kiv.overflow / max(kiv.size, vec2f(1e-6));
    var out: KivVarying;
    out.position = vec4f(corner.x * 2.0 - 1.0, 1.0 - corner.y * 2.0, 0.0, 1.0);
    out.uv = corner * (1.0 + 2.0 * grow) - grow;
    return out;
}
@fragment fn kiv_fragment(in: KivVarying) -> @location(0) vec4f {
    let color = clamp(shade(in.uv), vec4f(0.0), vec4f(1.0));
    return vec4f(color.rgb * color.a, color.a);
}
)";

constexpr std::string_view BOUND[] = {"kiv", "uniforms", "kiv_sampler", "kiv_content", "kiv_backdrop", "kiv_from", "kiv_to"};

constexpr std::string_view CROSSFADE = "fn shade(uv: vec2f) -> vec4f {\n    return mix(sample_from(uv), sample_to(uv), kiv.progress);\n}\n";


// The position of a front-end error in the author's source: the largest start among its labels that
// lie inside the source, provided the first of those is not empty.
ShaderError positioned(const wgsl::Error& e, std::string_view source) {
    std::string message = e.message;
    for (const auto& cause : e.causes) message += ": " + cause;
    std::optional<size_t> at;
    bool first = true;
    for (const auto& label : e.labels) {
        if (label.start >= source.size()) continue;
        if (first && label.end <= label.start) break;
        first = false;
        at = std::max(at.value_or(0), label.start);
    }
    return error_at(message, source, at.has_value(), at.value_or(0));
}

bool is_vec(const wgsl::TypeSpec* spec, char n) {
    if (!spec) return false;
    if (spec->name == fmt::format("vec{}f", n)) return spec->args.empty();
    return spec->name == fmt::format("vec{}", n) && spec->args.size() == 1 && spec->args[0]->name == "f32" &&
           spec->args[0]->args.empty();
}

// Visits every expression of a block.
void each_expr(const wgsl::Expr& e, const std::function<void(const wgsl::Expr&)>& f) {
    f(e);
    for (const auto& a : e.args) each_expr(*a, f);
}
void each_expr(const wgsl::Block& b, const std::function<void(const wgsl::Expr&)>& f);
void each_expr(const wgsl::Stmt& s, const std::function<void(const wgsl::Expr&)>& f) {
    if (s.lhs) each_expr(*s.lhs, f);
    if (s.expr) each_expr(*s.expr, f);
    if (s.init) each_expr(*s.init, f);
    if (s.update) each_expr(*s.update, f);
    each_expr(s.body, f);
    each_expr(s.other, f);
    for (const auto& c : s.cases) {
        for (const auto& sel : c.selectors) each_expr(*sel, f);
        each_expr(c.body, f);
    }
}
void each_expr(const wgsl::Block& b, const std::function<void(const wgsl::Expr&)>& f) {
    for (const auto& s : b) each_expr(*s, f);
}

int global_index(const wgsl::Module& m, std::string_view name) {
    for (size_t i = 0; i < m.globals.size(); ++i)
        if (m.globals[i].name == name) return int(i);
    return -1;
}

}  // namespace

std::string UniformType::wgsl() const {
    switch (base) {
    case Base::F32: return "f32";
    case Base::I32: return "i32";
    case Base::U32: return "u32";
    case Base::Vec2f: return "vec2f";
    case Base::Vec3f: return "vec3f";
    case Base::Vec4f: return "vec4f";
    case Base::Vec4fArray: return fmt::format("array<vec4f, {}>", count);
    }
    return {};
}

bool declares_uniforms(std::string_view source) {
    const std::string text = strip_comments(source);
    std::string_view last;
    size_t i = 0;
    while (i < text.size()) {
        if (!word_byte(text[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < text.size() && word_byte(text[i])) ++i;
        const std::string_view word(text.data() + start, i - start);
        if (last == "struct" && word == "Uniforms") return true;
        last = word;
    }
    return false;
}

ShaderError error_at(std::string_view message, std::string_view source, bool has_position, size_t offset) {
    if (!has_position || offset > source.size()) return ShaderError{std::string(message), 0, 0};
    const std::string_view before = source.substr(0, offset);
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const size_t last = before.rfind('\n');
    const size_t column = last == std::string_view::npos ? offset + 1 : offset - last;
    return ShaderError{std::string(message), uint32_t(line), uint32_t(column)};
}

tl::expected<wgsl::Module, ShaderError> parse(std::string_view assembled, std::string_view source) {
    auto parsed = wgsl::parse(assembled);
    if (!parsed) {
        const size_t at = parsed.error().labels.empty() ? assembled.size() : parsed.error().labels[0].start;
        return tl::unexpected(error_at(parsed.error().message, source, at < source.size(), at));
    }
    return std::move(*parsed);
}

std::optional<UniformType> uniform_type(const wgsl::Module& module, const Type& type) {
    using B = UniformType::Base;
    using K = Type::Kind;
    switch (type.kind) {
    case K::F32: return UniformType{B::F32, 0};
    case K::I32: return UniformType{B::I32, 0};
    case K::U32: return UniformType{B::U32, 0};
    case K::Vec:
        if (type.elem->kind != K::F32) return std::nullopt;
        return UniformType{type.n == 2 ? B::Vec2f : type.n == 3 ? B::Vec3f : B::Vec4f, 0};
    case K::Array: {
        if (type.count == 0 || type.elem->kind != K::Vec || type.elem->n != 4 || type.elem->elem->kind != K::F32)
            return std::nullopt;
        const wgsl::Layout e = wgsl::layout_of(module, *type.elem);
        if ((e.size + e.align - 1) / e.align * e.align != 16) return std::nullopt;
        return UniformType{B::Vec4fArray, type.count};
    }
    default: return std::nullopt;
    }
}

tl::expected<Reflection, ShaderError> reflect_uniforms(const wgsl::Module& module, std::string_view source) {
    Reflection out;
    const wgsl::StructDecl* block = module.structure("Uniforms");
    if (!block) {
        for (const auto& g : module.globals)
            if (g.name == "Uniforms") return tl::unexpected(ShaderError{"`Uniforms` is a struct"});
        return out;
    }
    const bool inside = block->at < source.size();
    if (block->size > UNIFORMS_LIMIT)
        return tl::unexpected(error_at(fmt::format("`Uniforms` takes {} bytes; at most {}", block->size, UNIFORMS_LIMIT),
                                       source, inside, block->at));
    for (const auto& member : block->members) {
        auto type = uniform_type(module, *member.type->resolved);
        if (!type)
            return tl::unexpected(error_at(fmt::format("uniform `{}`: uniforms are `f32`, `i32`, `u32`, `vec2f`, "
                                                       "`vec3f`, `vec4f` or `array<vec4f, N>`",
                                                       member.name),
                                           source, inside, block->at));
        out.fields.push_back(UniformField{member.name, *type, member.offset});
    }
    out.size = (block->size + 15) / 16 * 16;
    return out;
}

tl::expected<std::shared_ptr<const Shader>, ShaderError> compile_source(std::string_view source) {
    // 1. The size limit.
    if (source.size() > SOURCE_LIMIT)
        return tl::unexpected(ShaderError{
            fmt::format("a shader's source is at most {} bytes; this one has {}", SOURCE_LIMIT, source.size())});
    // 2-3. Assemble the source with the prelude and parse it.
    const bool uniform_block = declares_uniforms(source);
    std::string text;
    text.reserve(source.size() + PRELUDE.size() + STAGES.size() + UNIFORMS_BINDING.size());
    text.append(source).append(PRELUDE);
    if (uniform_block) text.append(UNIFORMS_BINDING);
    auto first = parse(text, source);
    if (!first) return tl::unexpected(first.error());

    // 4. The stages are the prelude's.
    for (const auto& f : first->functions) {
        bool stage = false;
        for (const auto& a : f.attrs) stage |= a.name == "vertex" || a.name == "fragment" || a.name == "compute";
        if (!stage) continue;
        const size_t found = source.find("fn " + f.name);
        return tl::unexpected(error_at(
            fmt::format("a shader declares no entry points (`{}`): KIV calls `fn {}(uv: vec2f) -> vec4f`", f.name, "shade"),
            source, found != std::string_view::npos, found));
    }
    // 5. Globals other than the prelude's bindings are private.
    for (const auto& g : first->globals) {
        if (g.kind != wgsl::GlobalDecl::Kind::Var || g.space == "private") continue;
        if (std::find(std::begin(BOUND), std::end(BOUND), g.name) != std::end(BOUND)) continue;
        return tl::unexpected(error_at(
            fmt::format("`{}`: a shader's globals are `var<private>`; its inputs are `kiv` and `uniforms`", g.name),
            source, g.at < source.size(), g.at));
    }
    // 6. `fn shade(uv: vec2f) -> vec4f`.
    const wgsl::FunctionDecl* shade = first->function("shade");
    if (!shade)
        return tl::unexpected(ShaderError{fmt::format(
            "a shader defines `fn {}(uv: vec2f) -> vec4f`, the color of each point of its box", "shade")});
    if (shade->params.size() != 1 || !is_vec(shade->params[0].type.get(), '2') || !is_vec(shade->result.get(), '4'))
        return tl::unexpected(
            error_at(fmt::format("`{}` takes the point's `uv: vec2f` and returns its color, a `vec4f`", "shade"), source,
                     shade->at < source.size(), shade->at));
    // 7. The block the words announced is a struct.
    if (uniform_block && !first->structure("Uniforms")) return tl::unexpected(ShaderError{"`Uniforms` is a struct"});

    // 8-9. Add the stages, parse again and validate.
    text.append(STAGES);
    auto parsed = parse(text, source);
    if (!parsed) return tl::unexpected(parsed.error());
    auto module = std::make_shared<wgsl::Module>(std::move(*parsed));
    if (auto valid = wgsl::validate(*module); !valid) return tl::unexpected(positioned(valid.error(), source));

    // 10. The uniform block.
    auto shader = std::make_shared<Shader>();
    if (uniform_block) {
        auto reflected = reflect_uniforms(*module, source);
        if (!reflected) return tl::unexpected(reflected.error());
        shader->fields = std::move(reflected->fields);
        shader->uniform_size = reflected->size;
    }
    // 11. Time: `kiv.time` read anywhere, straight from the global or through a pointer to it.
    const int kiv = global_index(*module, "kiv");
    const wgsl::Root kiv_root{wgsl::Root::Kind::Global, kiv};
    for (const auto& f : module->functions)
        each_expr(f.body, [&](const wgsl::Expr& e) {
            if (e.kind != wgsl::Expr::Kind::Member || e.text != "time" || kiv < 0) return;
            const wgsl::Expr& base = *e.args[0];
            const wgsl::Type* whole = base.type && base.type->kind == wgsl::Type::Kind::Ptr ? base.type->elem : base.type;
            if (base.root == kiv_root && whole == module->globals[size_t(kiv)].resolved) shader->animated = true;
        });
    // 12. The pictures the fragment stage reaches.
    int fragment = -1;
    for (size_t i = 0; i < module->functions.size(); ++i)
        if (module->functions[i].name == "kiv_fragment") fragment = int(i);
    const std::pair<std::string_view, uint8_t> pictures[] = {{"kiv_content", SAMPLES_CONTENT},
                                                             {"kiv_backdrop", SAMPLES_BACKDROP},
                                                             {"kiv_from", SAMPLES_FROM},
                                                             {"kiv_to", SAMPLES_TO}};
    for (int g : wgsl::globals_reached(*module, fragment))
        for (const auto& [name, bit] : pictures)
            if (module->globals[size_t(g)].name == name) shader->samplers |= bit;
    shader->reads_pictures = shader->samplers != 0;

    // The program as OpenGL ES runs it.
    auto glsl = wgsl::emit_glsl(*module, "kiv_vertex", "kiv_fragment");
    if (!glsl) return tl::unexpected(positioned(glsl.error(), source));

    // 13. Keep it all.
    shader->glsl = std::make_shared<const wgsl::Glsl>(std::move(*glsl));
    shader->module = std::move(module);
    shader->source = std::string(source);
    shader->hash = core::shader_hash(source);
    shader->wgsl = std::move(text);
    return std::shared_ptr<const Shader>(std::move(shader));
}

core::ShaderResult SourceCompiler::compile(std::string_view source) {
    auto compiled = compile_source(source);
    if (!compiled) return tl::unexpected(compiled.error());
    return std::shared_ptr<const core::CompiledShader>(*compiled);
}

std::shared_ptr<const Shader> crossfade() {
    static const std::shared_ptr<const Shader> made = [] {
        auto compiled = compile_source(CROSSFADE);
        if (compiled) return *compiled;
        log::warn("kiv_core::shader", "the cross-fade: {}", compiled.error().display());
        return std::shared_ptr<const Shader>();
    }();
    return made;
}

}  // namespace kiv_core::shader
