#pragma once
// The input the value decoders read: one value being decoded, whether a script value, a recorded
// canvas value or JSON. Decoders are written against the `HostInput` concept and never fail loudly:
// a value of the wrong shape reads as absent and the decoder picks its neutral default.

#include "kiv-core/element/json_fwd.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::js::host {

// An indexed list of inputs: `item` past the end gives none.
template <class L, class In>
concept HostList = requires(const L& list, size_t i) {
    { list.size() } -> std::convertible_to<size_t>;
    { list.item(i) } -> std::same_as<std::optional<In>>;
};

template <class In>
concept HostInput = requires(const In& in, std::string_view name) {
    // An own field of an object; none when the value is no object or the field is missing.
    { in.field(name) } -> std::same_as<std::optional<In>>;
    // The elements of an array in order; a non-array gives none.
    { in.items() } -> std::same_as<std::vector<In>>;
    // An object's own entries in property order; no object gives none.
    { in.entries() } -> std::same_as<std::vector<std::pair<std::string, In>>>;
    { in.as_string() } -> std::same_as<std::optional<std::string_view>>;
    { in.as_number() } -> std::same_as<std::optional<double>>;
    { in.as_bool() } -> std::same_as<std::optional<bool>>;
    // The node id when the value refers to an animated value.
    { in.animated_node() } -> std::same_as<std::optional<uint32_t>>;
    // Whether the value is an array, and so also a `HostList` of inputs.
    { in.is_list() } -> std::same_as<bool>;
    // Whether the value is an object (which an empty entry list does not tell).
    { in.is_object() } -> std::same_as<bool>;
};

// A JSON value as the decoders read it (absent when `value` is null). An animated value is the
// object {"__av": id}, as recordings name the animated values they read.
struct JsonInput {
    const kiv_core::element::Json* value = nullptr;

    std::optional<JsonInput> field(std::string_view name) const;
    std::vector<JsonInput> items() const;
    std::vector<std::pair<std::string, JsonInput>> entries() const;
    std::optional<std::string_view> as_string() const;
    std::optional<double> as_number() const;
    std::optional<bool> as_bool() const;
    std::optional<uint32_t> animated_node() const;
    bool is_list() const;
    bool is_object() const;

    // As a list: the array's length and its items.
    size_t size() const;
    std::optional<JsonInput> item(size_t i) const;
};

static_assert(HostInput<JsonInput>);
static_assert(HostList<JsonInput, JsonInput>);

}  // namespace kiv_core::js::host
