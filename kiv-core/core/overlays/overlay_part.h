#pragma once
// The overlays' part of the core: overlays and lifted views, their hints, the tooltip prop of any
// node, the watches the platform keeps for open overlays and the dismissal paths (overlays.cpp),
// over what they reach of the core, bound once when the core is made: the nodes and their marks,
// the id table, the layout tree and its records, the windows' records, the environment, the root
// and the viewport, the pending mount items and events, the overlays' own records (overlay_world.h),
// the roots waiting to be laid out, making and placing views, and the calls into other concerns
// (overlay_services.h). `Core` holds one (`Core::overlay_part`); the overlay functions over the
// core (overlays.h) hand over to it, so that the overlay files take this header, not the whole core.

#include "kiv-core/core/events/js_event.h"
#include "kiv-core/core/overlays/overlay_round_scope.h"
#include "kiv-core/core/overlays/overlay_services.h"
#include "kiv-core/core/overlays/overlay_world.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_core::ops {
struct TouchEvent;
}
namespace kiv_core::platform {
struct Environment;
}

namespace kiv_core::core {

class Core;
class Mounting;
struct OverlayState;

class OverlayPart {
public:
    using Key = uint32_t;
    using Watched = std::vector<std::pair<Key, uint32_t>>;

    // Binds what the overlays reach of the core (core.cpp).
    explicit OverlayPart(Core& core);
    OverlayPart(const OverlayPart&) = delete;
    OverlayPart& operator=(const OverlayPart&) = delete;

    // What overlay placement reads of the core, what placing an overlay writes (overlay_scope.h),
    // and what the round's overlay phases reach (overlay_round_scope.h).
    OverlayView view() const;
    OverlayScope scope() const;
    OverlayRoundScope round_scope() const;

    // The functions of overlays.h, over this part.
    void made(Key key);
    void fix_view(Key key);
    void unfix_view(Key key);
    void forget(Key key);
    uint32_t room_node(Key key);
    void drop_room(Key key);
    OverlayState* state(Key key);
    const OverlayState* state(Key key) const;
    void touched(Key key);
    bool is_hint(Key key) const;
    std::optional<Key> hint_anchor(Key key) const;
    void hint_changed(Key key, bool shown, HintReason reason);
    void cancel_hint_task(OverlayState& state);
    void rewatch(const Watched& before, const Watched& after, uint8_t bit);
    void set_native_anchor(Key key, const NativeOverlayAnchor& anchor);
    void set_tooltip(Key key, bool has, uint32_t content);
    void detach_tooltip_content(uint32_t content);
    std::optional<uint32_t> last_native_in(Key key) const;
    void press_outside(const std::vector<uint32_t>& pressed, float x, float y);
    bool cancel();
    std::vector<JsEvent> context_menu_presses_outside(uint32_t target, float x, float y, uint32_t last);
    void escape();
    void hover_hints(uint32_t node, bool entered);
    void show_hint(uint32_t id);
    void touch_hints(const ops::TouchEvent& event);

private:
    Node& node(Key key) const { return m_nodes.node(key); }
    bool contains(Key key) const { return m_nodes.contains(key); }
    void mark(Key key, uint32_t bits) const { mark_node(m_nodes, m_marked, m_recull, key, bits); }
    void queue_reason(Key key, ops::EventKind kind, HintReason reason);
    bool tooltip_op(ops::Op op);
    void show_content(uint32_t host, uint32_t content, uint32_t overlay_id);
    void make_tooltip(uint32_t host, uint32_t content);
    void forget_record(Key key);

    NodeStore& m_nodes;
    const IdTable& m_ids;
    LayoutTree& m_layout;
    LayoutRecords& m_layout_records;
    const Windows& m_windows;
    const std::shared_ptr<platform::Environment>& m_environment;
    const Key& m_root;
    const float& m_scale;
    const float& m_width;
    const float& m_height;
    std::vector<mount::MountItem>& m_mount;
    std::vector<JsEvent>& m_events;
    std::vector<Key>& m_marked;
    bool& m_recull;
    OverlayWorld& m_world;
    std::vector<Key>& m_pending_roots;
    std::vector<Key>& m_pending_scrollbars;
    bool& m_layout_dirty;
    Mounting& m_mounting;
    OverlayServices m_services;
};

}  // namespace kiv_core::core
