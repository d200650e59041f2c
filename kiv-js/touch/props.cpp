#include "kiv-js/touch/props.h"

#include <algorithm>
#include <array>

namespace kiv_js::touch {

namespace {

constexpr std::array<std::string_view, RESPONDER_KINDS> TOUCH_PROP_NAMES{
    "onTouchStart",
    "onTouchMove",
    "onTouchEnd",
    "onTouchCancel",
    "onTouchStartCapture",
    "onTouchMoveCapture",
    "onTouchEndCapture",
    "onTouchCancelCapture",
    "onStartShouldSetResponder",
    "onMoveShouldSetResponder",
    "onStartShouldSetResponderCapture",
    "onMoveShouldSetResponderCapture",
    "onResponderGrant",
    "onResponderReject",
    "onResponderStart",
    "onResponderMove",
    "onResponderEnd",
    "onResponderRelease",
    "onResponderTerminate",
    "onResponderTerminationRequest",
};

// Every prop a node gets is asked about first: most are far shorter than any responder name, or
// do not begin with "on", and are turned away without a comparison.
constexpr size_t SHORTEST_TOUCH_PROP = [] {
    size_t shortest = TOUCH_PROP_NAMES[0].size();
    for (std::string_view name : TOUCH_PROP_NAMES) shortest = std::min(shortest, name.size());
    return shortest;
}();
static_assert(std::all_of(TOUCH_PROP_NAMES.begin(), TOUCH_PROP_NAMES.end(),
                          [](std::string_view name) { return name.starts_with("on"); }));

}  // namespace

std::optional<uint8_t> touch_prop(std::string_view name) {
    if (name.size() < SHORTEST_TOUCH_PROP || !name.starts_with("on")) return std::nullopt;
    for (uint8_t kind = 0; kind < RESPONDER_KINDS; ++kind)
        if (TOUCH_PROP_NAMES[kind] == name) return kind;
    return std::nullopt;
}

std::string_view touch_prop_name(uint8_t kind) { return kind < RESPONDER_KINDS ? TOUCH_PROP_NAMES[kind] : std::string_view(); }

}  // namespace kiv_js::touch
