#pragma once
// Our WGSL front end: parsing text into a module, validating it (names, types, address spaces,
// entry points, layouts, resource use along the call graph) and emitting GLSL ES 3.00 for OpenGL ES.

#include "kiv-core/shader/wgsl/ast.h"

#include <tl/expected.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::shader::wgsl {

// Nested blocks, expressions and template lists deeper than this are refused with a positioned error.
inline constexpr int NESTING_LIMIT = 64;
// Expressions, counting each operator of a run (`a + b + c`) as a level, nest at most this deep.
inline constexpr int CHAIN_LIMIT = NESTING_LIMIT * 4;

// A parse or validation error: its text, the byte ranges it points at (the first is the main one),
// and the underlying causes, outermost first.
struct Error {
    struct Span {
        size_t start = 0;
        size_t end = 0;
    };
    std::string message;
    std::vector<Span> labels;
    std::vector<std::string> causes;

    // An error labelled at the bytes [at, end).
    static Error at(size_t at, size_t end, std::string message) { return Error{std::move(message), {{at, end}}, {}}; }
};

// Parses a module. A syntax error is labelled at the offending token.
tl::expected<Module, Error> parse(std::string_view text);

// Resolves names and types and runs every validation rule; fills the types, struct layouts and the
// globals and calls of each function.
tl::expected<void, Error> validate(Module& module);

// The layout of a type in the uniform (and storage) address spaces.
struct Layout {
    uint32_t align = 0;
    uint32_t size = 0;
};
Layout layout_of(const Module& module, const Type& type);

// The globals an entry point uses, directly or through the functions it calls.
std::vector<int> globals_reached(const Module& module, int function);

// The WGSL spelling of a type, for messages.
std::string type_name(const Module& module, const Type* type);

// An address space's WGSL name, and the space a name denotes (none for other names).
std::string_view space_name(Space space);
Space space_named(std::string_view name);

// Every loop of emitted code stops after this many iterations of all loops of one invocation: a
// shader that never leaves a loop ends with what it has computed so far.
inline constexpr uint32_t LOOP_BUDGET = 1u << 16;

// A validated module as GLSL ES 3.00: one program per stage, and the names the renderer binds.
struct Glsl {
    std::string vertex;
    std::string fragment;
    // Uniform blocks by binding, as `glUniformBlockBinding` finds them.
    struct Block {
        uint32_t binding = 0;
        std::string name;
    };
    std::vector<Block> blocks;
    // Texture bindings and the sampler2D uniform each became.
    struct Texture {
        uint32_t binding = 0;
        std::string name;
    };
    std::vector<Texture> textures;
};
tl::expected<Glsl, Error> emit_glsl(const Module& module, std::string_view vertex_entry,
                                    std::string_view fragment_entry);

}  // namespace kiv_core::shader::wgsl
