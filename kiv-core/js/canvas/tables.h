#pragma once
// The script-facing description of the canvas operations, from which the script canvas classes
// take their methods, parameters with default literals, properties and op codes.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_core::js::ops {

struct OpParam {
    std::string_view name;
    // Recorded in place of a missing or undefined argument.
    std::optional<std::string_view> default_literal;
    bool operator==(const OpParam&) const = default;
};

struct OpMethod {
    std::string_view name;
    std::vector<OpParam> params;
    uint32_t code = 0;
    bool operator==(const OpMethod&) const = default;
};

struct OpProperty {
    std::string_view name;
    // What the property reads before it is set, as a JSON literal.
    std::string_view default_literal;
    // The op code of its setter.
    uint32_t code = 0;
    bool operator==(const OpProperty&) const = default;
};

// The path methods shared by the canvas context and path objects.
const std::vector<OpMethod>& path_methods();
// The canvas context's own generic methods (the rest are recorded by dedicated functions).
const std::vector<OpMethod>& canvas_methods();
const std::vector<OpProperty>& canvas_properties();

}  // namespace kiv_core::js::ops
