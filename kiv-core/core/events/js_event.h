#pragma once
// An event the engine hands to the script side: the node, the kind, and a payload of named values,
// a frame, a list of node ids, or a whole payload.

#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"

#include <array>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace kiv_core::element::builder {
class AnyEvent;
}  // namespace kiv_core::element::builder

namespace kiv_core::core {

// A render slot that scripts fill changed what it shows. The event's node is the component that
// owns the slot. A render event (kind `Show`) carries the renderer the slot shows from now on; a
// release event (kind `Dismiss`, no renderer) says the slot shows nothing any more, so the script
// side can let go of what it rendered there.
struct RenderSlotEvent {
    // The slot as its places name it: the render prop's name, U+001F and the rendered value's key.
    element::SharedString slot;
    element::renderer::RenderAt renderer;
};

// Whether the view of a component a script placed shows its children now (true) or stopped
// showing them (false). A component that hands out its children only once its view has a place for
// them waits for this word: until then the script keeps the children it was given to itself.
struct ChildrenPlaced {
    bool placed = false;
};

// The end of a script's call into native code (`call_settle.h`): the script side resolves or rejects
// the call's promise with it. Such an event names no node, and its kind is not read.
struct CallSettle;

// An emit of a component the script placed, made while the script did not hear the component's
// events: the script may listen before the event reaches it (in a handler of an event ahead of it,
// or in what such a handler left for later), so it goes in its place among the other events and
// the script side turns its data into a script value only if a handler hears it then.
struct UnconvertedEmit {
    std::shared_ptr<const element::builder::AnyEvent> emit;
};

struct JsEvent {
    // A whole event payload serves events whose values are no plain named list (the lines of a text).
    using Payload = std::variant<ops::PayloadFields, std::array<float, 4>, std::vector<uint32_t>, ops::EventPayload,
                                 RenderSlotEvent, ChildrenPlaced, std::shared_ptr<const CallSettle>, UnconvertedEmit>;
    uint32_t node = 0;
    ops::EventKind kind = ops::EventKind::Press;
    Payload payload;
};

}  // namespace kiv_core::core
