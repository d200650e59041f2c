#pragma once
// Overlays and views lifted to the window: making and unmaking them, their hints (tooltips and
// the like), the tooltip prop of any node, the watches the platform keeps for open overlays, and
// the dismissal paths (presses outside, cancel, escape). Where an overlay goes is overlay_place.h.

#include "kiv-core/core/events/js_event.h"
#include "kiv-core/core/overlays/overlay_world.h"
#include "kiv-core/core/store/node.h"
#include "kiv-core/ops/payload.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::core {

class Core;

namespace overlay {

inline constexpr std::string_view TARGET = "kiv_core::core::overlay";

using Watched = std::vector<std::pair<Key, uint32_t>>;

// The node gets a fresh overlay record and joins the open overlays (on top).
void made(Core& core, Key key);
// Lifts a view with a fixed position out of the flow into the window's layer, and back.
void fix_view(Core& core, Key key);
void unfix_view(Core& core, Key key);
// The node is going away: it leaves every list of overlays, fixed views and watches.
void forget(Core& core, Key key);

// The layout node an overlay or fixed view is laid out in: it takes the room of the overlay's host,
// and the overlay inside it keeps its own style (its size, insets and limits). Made when missing.
uint32_t room_node(Core& core, Key key);
// Takes the overlay's layout node back out of its room and removes the room.
void drop_room(Core& core, Key key);

// The overlay's record; none for nodes without one.
OverlayState* state(Core& core, Key key);
const OverlayState* state(const Core& core, Key key);
// The overlay's record changed (a setting, or a hint's pointer or focus flags): the overlay phase of
// the next commit looks at it again. Only overlays so named, and those under a node whose place
// in the tree changed, are looked at.
void touched(Core& core, Key key);
// Whether the overlay is a hint (it has a hint delay).
bool is_hint(const Core& core, Key key);
// The node a hint is anchored to: its anchor node, or for an anchor of none its subject (the
// parent, or the nearest ancestor with a layout node; an inline text span stands for itself).
std::optional<Key> hint_anchor(const Core& core, Key key);
// Queues `onShow` or `onDismiss` for the overlay when it listens.
void hint_changed(Core& core, Key key, bool shown, HintReason reason);
// Drops the hint's waiting task, if one runs.
void cancel_hint_task(Core& core, OverlayState& state);
// Moves a watch bit (1 presses, 2 hover) from the nodes of `before` to those of `after`; both lists
// are sorted and hold each entry once.
void rewatch(Core& core, const Watched& before, const Watched& after, uint8_t bit);
// Records where the platform anchors the overlay; the platform hears of a change.
void set_native_anchor(Core& core, Key key, const NativeOverlayAnchor& anchor);
NativeOverlayAnchor native_anchor(const OverlayState& state);

// The `tooltip` prop of a node: whether it has one and the node of its content.
void set_tooltip(Core& core, Key key, bool has, uint32_t content);
// Takes a tooltip's content out of its overlay.
void detach_tooltip_content(Core& core, uint32_t content);

// The id of the last native view inside the node (the node's own when it has none inside).
std::optional<uint32_t> last_native_in(const Core& core, Key key);

// Dismissal paths: a press at a page point on the given nodes (target first); the cancel key;
// the escape key.
void press_outside(Core& core, const std::vector<uint32_t>& pressed, float x, float y);
bool cancel(Core& core);
// The presses outside that a context menu on the target causes, taken back out of the event queue
// for the caller to deliver; none when the event's last field is set or no overlay could hear one.
std::vector<JsEvent> context_menu_presses_outside(Core& core, uint32_t target, float x, float y, uint32_t last);
void escape(Core& core);

// --- hints under the pointer ---
// The pointer entered (or left) the node: hints anchored there start waiting out their delay to
// open (or stop waiting, and close when the pointer had opened them and nothing holds them open).
// Only nodes the overlays watch for hover count.
void hover_hints(Core& core, uint32_t node, bool entered);
// A hint's delay ran out while the pointer stayed: it opens.
void show_hint(Core& core, uint32_t id);
// A touch started on a hint's anchor: the hint closes and its pending opening is dropped.
void touch_hints(Core& core, const ops::TouchEvent& event);

}  // namespace overlay
}  // namespace kiv_core::core
