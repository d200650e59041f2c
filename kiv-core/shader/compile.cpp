#include "kiv-core/shader/compile.h"

#include "kiv-core/log/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>

namespace kiv_core::shader {

namespace {

using core::ShaderError;

// The source with every comment turned into spaces (line feeds kept), so byte offsets still point
// into the user's text.
std::string blank_comments(std::string_view s) {
    std::string out(s);
    size_t i = 0;
    while (i < s.size()) {
        if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') out[i++] = ' ';
        } else if (s.compare(i, 2, "/*") == 0) {
            int depth = 0;
            do {
                if (s.compare(i, 2, "/*") == 0) {
                    ++depth;
                    out[i] = out[i + 1] = ' ';
                    i += 2;
                } else if (s.compare(i, 2, "*/") == 0) {
                    --depth;
                    out[i] = out[i + 1] = ' ';
                    i += 2;
                } else {
                    if (s[i] != '\n') out[i] = ' ';
                    ++i;
                }
            } while (depth > 0 && i < s.size());
        } else {
            ++i;
        }
    }
    return out;
}

bool word_byte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

struct Token {
    std::string_view text;
    size_t at = 0;
    bool is(std::string_view t) const { return text == t; }
};

std::vector<Token> tokens_of(std::string_view text) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (word_byte(c)) {
            size_t start = i;
            while (i < text.size() && word_byte(text[i])) ++i;
            out.push_back({text.substr(start, i - start), start});
        } else {
            out.push_back({text.substr(i, 1), i});
            ++i;
        }
    }
    return out;
}

bool is_word(const Token& t) { return !t.text.empty() && word_byte(t.text[0]); }

// A type written from token `i` on (a word, with its template list when one follows), joined
// without spaces; `i` ends past it.
std::string read_type(const std::vector<Token>& toks, size_t& i) {
    std::string type;
    if (i >= toks.size()) return type;
    type += toks[i++].text;
    if (i < toks.size() && toks[i].is("<")) {
        int depth = 0;
        do {
            if (toks[i].is("<")) ++depth;
            if (toks[i].is(">")) --depth;
            type += toks[i++].text;
        } while (depth > 0 && i < toks.size());
    }
    return type;
}

struct Layout {
    UniformType type;
    uint32_t align = 4;
    uint32_t size = 4;
};

std::optional<uint32_t> count_of(std::string_view digits) {
    if (!digits.empty() && (digits.back() == 'u' || digits.back() == 'i')) digits.remove_suffix(1);
    uint32_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size() || n == 0) return std::nullopt;
    return n;
}

std::optional<Layout> layout_of(std::string_view type) {
    using B = UniformType::Base;
    if (type == "f32") return Layout{{B::F32, 0}, 4, 4};
    if (type == "i32") return Layout{{B::I32, 0}, 4, 4};
    if (type == "u32") return Layout{{B::U32, 0}, 4, 4};
    if (type == "vec2f" || type == "vec2<f32>") return Layout{{B::Vec2f, 0}, 8, 8};
    if (type == "vec3f" || type == "vec3<f32>") return Layout{{B::Vec3f, 0}, 16, 12};
    if (type == "vec4f" || type == "vec4<f32>") return Layout{{B::Vec4f, 0}, 16, 16};
    for (std::string_view element : {"array<vec4f,", "array<vec4<f32>,"}) {
        if (type.starts_with(element) && type.ends_with(">")) {
            auto n = count_of(type.substr(element.size(), type.size() - element.size() - 1));
            if (!n || *n > UNIFORMS_LIMIT) return std::nullopt;
            return Layout{{B::Vec4fArray, *n}, 16, 16 * *n};
        }
    }
    return std::nullopt;
}

uint32_t round_up(uint32_t n, uint32_t to) { return to == 0 ? n : (n + to - 1) / to * to; }

// Index of the top-level token pair `first second`, or none.
std::optional<size_t> top_level(const std::vector<Token>& toks, std::string_view first, std::string_view second) {
    int depth = 0;
    for (size_t i = 0; i + 1 < toks.size(); ++i) {
        if (toks[i].is("{")) ++depth;
        if (toks[i].is("}")) --depth;
        if (depth == 0 && toks[i].is(first) && toks[i + 1].is(second)) return i;
    }
    return std::nullopt;
}

bool is_vec(std::string_view type, char n) {
    return type == fmt::format("vec{}f", n) || type == fmt::format("vec{}<f32>", n);
}

// `fn shade(uv: vec2f) -> vec4f`, the name of the argument aside.
bool shade_signature(const std::vector<Token>& toks, size_t name) {
    size_t i = name + 1;
    if (i >= toks.size() || !toks[i].is("(")) return false;
    ++i;
    while (i < toks.size() && toks[i].is("@")) {  // attributes of the argument
        i += 2;
        if (i < toks.size() && toks[i].is("(")) {
            while (i < toks.size() && !toks[i].is(")")) ++i;
            ++i;
        }
    }
    if (i + 1 >= toks.size() || !is_word(toks[i]) || !toks[i + 1].is(":")) return false;
    i += 2;
    if (!is_vec(read_type(toks, i), '2')) return false;
    if (i < toks.size() && toks[i].is(",")) ++i;
    if (i + 2 >= toks.size() || !toks[i].is(")") || !toks[i + 1].is("-") || !toks[i + 2].is(">")) return false;
    i += 3;
    return is_vec(read_type(toks, i), '4') && i < toks.size() && toks[i].is("{");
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
    const std::string text = blank_comments(source);
    const auto toks = tokens_of(text);
    for (size_t i = 0; i + 1 < toks.size(); ++i)
        if (toks[i].is("struct") && toks[i + 1].is("Uniforms")) return true;
    return false;
}

ShaderError error_at(std::string_view message, std::string_view source, size_t offset) {
    offset = std::min(offset, source.size());
    const std::string_view before = source.substr(0, offset);
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const size_t last = before.rfind('\n');
    const size_t column = last == std::string_view::npos ? offset + 1 : offset - last;
    return ShaderError{fmt::format("{}:{}: {}", line, column, message)};
}

tl::expected<Reflection, ShaderError> reflect_uniforms(std::string_view source) {
    const std::string text = blank_comments(source);
    const auto toks = tokens_of(text);
    Reflection out;
    auto at = top_level(toks, "struct", "Uniforms");
    if (!at) {
        // Only an alias or a variable could be named so; neither is a block.
        for (size_t i = 0; i + 1 < toks.size(); ++i)
            if ((toks[i].is("alias") || toks[i].is("var") || toks[i].is("let") || toks[i].is("const")) &&
                toks[i + 1].is("Uniforms"))
                return tl::unexpected(ShaderError{"`Uniforms` is a struct"});
        return out;
    }
    const size_t decl = toks[*at].at;
    size_t i = *at + 2;
    if (i >= toks.size() || !toks[i].is("{")) return tl::unexpected(ShaderError{"`Uniforms` is a struct"});
    ++i;
    uint32_t end = 0;
    uint32_t struct_align = 4;
    std::optional<std::string> refused;
    while (i < toks.size() && !toks[i].is("}")) {
        std::optional<uint32_t> align_attr;
        std::optional<uint32_t> size_attr;
        while (i + 1 < toks.size() && toks[i].is("@")) {
            const std::string_view attr = toks[i + 1].text;
            i += 2;
            if (i < toks.size() && toks[i].is("(")) {
                if (i + 1 < toks.size()) {
                    auto n = count_of(toks[i + 1].text);
                    if (attr == "align") align_attr = n;
                    if (attr == "size") size_attr = n;
                }
                while (i < toks.size() && !toks[i].is(")")) ++i;
                ++i;
            }
        }
        if (i + 1 >= toks.size() || !is_word(toks[i]) || !toks[i + 1].is(":"))
            return tl::unexpected(error_at("`Uniforms` is a struct of `name: type` members", source, decl));
        const std::string name(toks[i].text);
        i += 2;
        const std::string type = read_type(toks, i);
        if (i < toks.size() && toks[i].is(",")) ++i;
        auto layout = layout_of(type);
        if (!layout) {
            if (!refused) refused = name;
            continue;
        }
        const uint32_t align = align_attr.value_or(layout->align);
        const uint32_t offset = round_up(end, align);
        end = offset + std::max(size_attr.value_or(layout->size), layout->size);
        struct_align = std::max(struct_align, align);
        out.fields.push_back(UniformField{name, layout->type, offset});
    }
    const uint32_t size = round_up(end, struct_align);
    if (size > UNIFORMS_LIMIT)
        return tl::unexpected(
            error_at(fmt::format("`Uniforms` takes {} bytes; at most {}", size, UNIFORMS_LIMIT), source, decl));
    if (refused)
        return tl::unexpected(error_at(fmt::format("uniform `{}`: uniforms are `f32`, `i32`, `u32`, `vec2f`, "
                                                   "`vec3f`, `vec4f` or `array<vec4f, N>`",
                                                   *refused),
                                       source, decl));
    out.size = round_up(size, 16);
    return out;
}

tl::expected<std::shared_ptr<const Shader>, ShaderError> compile_source(std::string_view source) {
    if (source.size() > SOURCE_LIMIT)
        return tl::unexpected(ShaderError{
            fmt::format("a shader's source is at most {} bytes; this one has {}", SOURCE_LIMIT, source.size())});
    const std::string text = blank_comments(source);
    const auto toks = tokens_of(text);

    bool uniform_block = false;
    for (size_t i = 0; i + 1 < toks.size(); ++i)
        if (toks[i].is("struct") && toks[i + 1].is("Uniforms")) uniform_block = true;

    // Entry points are the prelude's: an author's own stage attribute names the function it marks.
    for (size_t i = 0; i + 1 < toks.size(); ++i) {
        if (!toks[i].is("@")) continue;
        const auto stage = toks[i + 1].text;
        if (stage != "vertex" && stage != "fragment" && stage != "compute") continue;
        size_t f = i + 2;
        while (f + 1 < toks.size() && !toks[f].is("fn")) ++f;
        if (f + 1 >= toks.size()) break;
        const std::string name(toks[f + 1].text);
        const std::string message = fmt::format(
            "a shader declares no entry points (`{}`): KIV calls `fn {}(uv: vec2f) -> vec4f`", name, "shade");
        const size_t found = text.find("fn " + name);
        if (found == std::string::npos) return tl::unexpected(ShaderError{message});
        return tl::unexpected(error_at(message, source, found));
    }

    // Globals other than the prelude's bindings are private.
    int depth = 0;
    for (size_t i = 0; i < toks.size(); ++i) {
        if (toks[i].is("{")) ++depth;
        if (toks[i].is("}")) --depth;
        if (depth != 0 || !toks[i].is("var")) continue;
        size_t n = i + 1;
        std::string_view space;
        if (n < toks.size() && toks[n].is("<")) {
            if (n + 1 < toks.size()) space = toks[n + 1].text;
            while (n < toks.size() && !toks[n].is(">")) ++n;
            ++n;
        }
        const std::string_view name = n < toks.size() ? toks[n].text : std::string_view();
        if (space == "private") continue;
        if (std::find(std::begin(BOUND), std::end(BOUND), name) != std::end(BOUND)) continue;
        return tl::unexpected(error_at(
            fmt::format("`{}`: a shader's globals are `var<private>`; its inputs are `kiv` and `uniforms`", name),
            source, toks[i].at));
    }

    auto shade = top_level(toks, "fn", "shade");
    if (!shade)
        return tl::unexpected(ShaderError{fmt::format(
            "a shader defines `fn {}(uv: vec2f) -> vec4f`, the color of each point of its box", "shade")});
    if (!shade_signature(toks, *shade + 1))
        return tl::unexpected(error_at(
            fmt::format("`{}` takes the point's `uv: vec2f` and returns its color, a `vec4f`", "shade"), source,
            toks[*shade].at));

    auto shader = std::make_shared<Shader>();
    if (uniform_block) {
        if (!top_level(toks, "struct", "Uniforms")) return tl::unexpected(ShaderError{"`Uniforms` is a struct"});
        auto reflected = reflect_uniforms(source);
        if (!reflected) return tl::unexpected(reflected.error());
        shader->fields = std::move(reflected->fields);
        shader->uniform_size = reflected->size;
    }
    for (size_t i = 0; i + 2 < toks.size(); ++i)
        if (toks[i].is("kiv") && toks[i + 1].is(".") && toks[i + 2].is("time")) shader->animated = true;
    const std::pair<std::string_view, uint8_t> pictures[] = {
        {"sample_content", SAMPLES_CONTENT}, {"kiv_content", SAMPLES_CONTENT},
        {"sample_backdrop", SAMPLES_BACKDROP}, {"kiv_backdrop", SAMPLES_BACKDROP},
        {"sample_from", SAMPLES_FROM}, {"kiv_from", SAMPLES_FROM},
        {"sample_to", SAMPLES_TO}, {"kiv_to", SAMPLES_TO}};
    for (const Token& t : toks)
        for (const auto& [word, bit] : pictures)
            if (t.text == word) shader->samplers |= bit;
    shader->reads_pictures = shader->samplers != 0;
    shader->source = std::string(source);
    shader->hash = core::shader_hash(source);
    shader->wgsl.reserve(source.size() + PRELUDE.size() + STAGES.size() + UNIFORMS_BINDING.size());
    shader->wgsl.append(source).append(PRELUDE);
    if (uniform_block) shader->wgsl.append(UNIFORMS_BINDING);
    shader->wgsl.append(STAGES);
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
        log::warn("kiv_core::shader", "the cross-fade: {}", compiled.error().message);
        return std::shared_ptr<const Shader>();
    }();
    return made;
}

}  // namespace kiv_core::shader
