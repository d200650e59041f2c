#pragma once
// Decoders of host-prop values that read a `HostInput`: JSON, or a script value through
// `ScriptInput`; each is instantiated for both.

#include "kiv-core/js/host/input.h"
#include "kiv-core/shader/values.h"

#include "kiv-core/element/json_fwd.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::js::host_values {

// The most levels a copied value nests, and the most items and entries it keeps in all.
inline constexpr size_t JSON_DEPTH = 64;
inline constexpr size_t JSON_ENTRIES = 1048576;

// A value as JSON: booleans, finite numbers (others become null), strings, arrays and objects in
// entry order; a container nested deeper than 64 levels becomes null, and past 1,048,576 items
// and entries in all the rest are dropped.
kiv_core::element::Json json_of(const host::JsonInput& in);

// One shader uniform: a number, a colour text, an animated value or a list of them. Lists nest at
// most two deep (`depth` counts the lists around the value) and one refused item refuses the list.
template <host::HostInput In>
std::optional<shader::UniformValue> uniform_value(const In& in, int depth = 0);

// The `uniforms` of a shader node: an object's entries in their order; a refused value is left out
// and its text appended to `warnings`. Anything but an object gives none.
template <host::HostInput In>
shader::ShaderUniforms uniforms(const In& in, std::vector<std::string>& warnings);

// The `transitionShader` of a page or dialog: an object with a string "source", its "uniforms" and
// a "duration" in milliseconds when that is a number; none without a string source.
template <host::HostInput In>
std::optional<shader::NavShaderSpec> nav_shader(const In& in, std::vector<std::string>& warnings);

// A shader's `progress`: a number is a constant, an animated value animates it; none otherwise.
template <host::HostInput In>
std::optional<shader::ShaderProgress> progress(const In& in);

// The key a transition node animates between: a boolean, a number or a string; none otherwise.
template <host::HostInput In>
std::optional<shader::TransitionKey> transition_key(const In& in);

}  // namespace kiv_core::js::host_values
