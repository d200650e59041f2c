#include "kiv-js/touch/props.h"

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

}  // namespace

std::optional<uint8_t> touch_prop(std::string_view name) {
    for (uint8_t kind = 0; kind < RESPONDER_KINDS; ++kind)
        if (TOUCH_PROP_NAMES[kind] == name) return kind;
    return std::nullopt;
}

std::string_view touch_prop_name(uint8_t kind) { return kind < RESPONDER_KINDS ? TOUCH_PROP_NAMES[kind] : std::string_view(); }

}  // namespace kiv_js::touch
