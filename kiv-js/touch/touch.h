#pragma once
// The gesture responder of script applications: every touch report the engine delivers runs the
// plain touch handlers along the touch's path (capture from the outside in, then bubble), then
// decides which single element owns the gesture (the responder), hands it over on request and
// reports moves, ends and releases to it. "kiv/gesture" adds `PanResponder`, which turns pan
// callbacks into responder handlers with a gesture state (translation, velocity, centroid).
// Engine thread only.

#include "kiv-core/element/responder/responder.h"
#include "kiv-core/ops/payload.h"
#include "kiv-js/web/js.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kiv_js::touch {

// The responder kinds by their place in the touch prop table.
namespace kind {
inline constexpr uint8_t TOUCH_START = 0;
inline constexpr uint8_t CAPTURE_OFFSET = 4;
inline constexpr uint8_t START_SHOULD_SET = 8;
inline constexpr uint8_t MOVE_SHOULD_SET = 9;
inline constexpr uint8_t SHOULD_SET_CAPTURE_OFFSET = 2;
inline constexpr uint8_t GRANT = 12;
inline constexpr uint8_t REJECT = 13;
inline constexpr uint8_t RESPONDER_START = 14;
inline constexpr uint8_t RESPONDER_MOVE = 15;
inline constexpr uint8_t RESPONDER_END = 16;
inline constexpr uint8_t RELEASE = 17;
inline constexpr uint8_t TERMINATE = 18;
inline constexpr uint8_t TERMINATION_REQUEST = 19;
}  // namespace kind

// The touch state of one VM.
struct Touches {
    std::optional<uint32_t> responder;
    bool blocking = false;
    // For each live touch, the listening elements of its path captured at its start, target first.
    std::unordered_map<uint32_t, std::vector<uint32_t>> paths;
    bool paths_borrowed = false;
    kiv_core::element::responder::PanGesture pan;
    uint32_t pan_state_id = 0;
};

// The context's touch state, made on first use; none outside an installed VM.
Touches* touches_of(JSContext* ctx);

// Runs one touch report; a handler's exception that no error boundary took is left pending and
// the result is the failure.
web::js::Result<void> dispatch(JSContext* ctx, const kiv_core::ops::TouchEvent& event);

// The "kiv/gesture" export `PanResponder`.
JSValue make_pan_responder(JSContext* ctx);

}  // namespace kiv_js::touch
