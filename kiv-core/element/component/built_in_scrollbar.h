#pragma once
// What the engine hands a scrollbar hook for one built-in bar of a scroll view.

#include "kiv-core/element/call.h"
#include "kiv-core/element/json.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kiv_core::element::component {

struct BuiltInScrollbar {
    // The scroll view's own scrollbar setting, when it gave an object; none for the default.
    std::shared_ptr<const Json> json;
    // The theme installed together with the hook, if any.
    std::optional<call::AnyValue> theme;
    // The scroll view's node.
    uint32_t node = 0;
    bool horizontal = false;
};

}  // namespace kiv_core::element::component
