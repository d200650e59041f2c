#pragma once
// The scroll views' part of the core: holding back native views that lie outside a scroll view's
// viewport and making them when they are needed (culling_state.cpp, culling.cpp), what a layout
// pass produced for scroll views and inputs beyond frames (scroll_content.cpp), and reported
// offsets, scroll requests and frame waiters (viewports.cpp) and the built-in scroll bars
// (scrollbars.cpp), over what it reaches of the core, bound once when the core is made: the nodes
// and the id table, the layout tree, the commit round's state and what the commit keeps between
// rounds, the root and the device-pixel ratio, the pending mount items, commands and events, the
// tree-changed and layout flags, the kept and focused nodes, whether focus was lost since the last
// frame, the hosts whose bar is to be checked, and making views (round/mounting.h). `Core` holds
// one (`Core::scroll_part`); this header is not part of `core.h`, and the core's own culling and
// scroll-content functions and the culling, viewport and scroll bar functions over the core
// (culling_state.h, viewports.h, scrollbars.h) hand over to it.

#include "kiv-core/core/events/js_event.h"
#include "kiv-core/core/scroll/scroll_content.h"
#include "kiv-core/core/scroll/scrollbars.h"
#include "kiv-core/core/scroll/viewports.h"
#include "kiv-core/core/store/node_store.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/id_table/id_table.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::ops {
struct Command;
struct LayoutTransition;
struct ScrollbarSetting;
enum class Tag : uint8_t;
}
namespace kiv_core::element::component {
class AnyInstance;
struct ComponentSpec;
}
namespace kiv_core::text {
class AttributedText;
}

namespace kiv_core::core {

class Core;
class LayoutTree;
namespace components {
struct Components;
}
class Mounting;
struct RoundState;
struct Settling;
struct TextContext;

class ScrollPart {
public:
    using Key = uint32_t;

    // Binds what the scroll views reach of the core (core.cpp).
    explicit ScrollPart(Core& core);
    ScrollPart(const ScrollPart&) = delete;
    ScrollPart& operator=(const ScrollPart&) = delete;

    // The functions of culling_state.h, over this part.
    std::optional<Key> cull_scope(Key key) const;
    bool uncull(Key key);
    void make_culled(Key parent, Key key);
    void ask_row(Key key);
    void filled(Key key);
    bool hold_back(Key parent, Key key);
    void cull_frames_in(Key key, bool zero, float parent_x, float parent_y);

    // The core's culling (culling.cpp), as `Core::defer_creation`, `Core::create_attached`,
    // `Core::set_scroll_offset`, `Core::view_holders`, `Core::sync_paced` and
    // `Core::connected_to_root`.
    bool defer_creation(Key parent, Key child);
    // As `cull_scope` and `defer_creation` whether culling is on or not: deferred nodes (stand-ins
    // asked for near the viewport) wait for the walk either way.
    std::optional<Key> viewport_scope(Key key) const;
    bool wait_for_walk(Key parent, Key child);
    void create_attached(Key key);
    void set_scroll_offset(Key key, float x, float y);
    // As `viewport::set_zoom_scale`.
    void zoom_reported(uint32_t id, float zoom);
    void view_holders();
    // Makes the held-back nodes that came within the creation band of their scrolling ancestors'
    // viewports (`cull::uncull_in_view`).
    void uncull_in_view(bool layout_ran);
    void sync_paced();
    bool connected_to_root(Key key) const;

    // What a layout pass produced beyond frames (scroll_content.cpp), as `Core::set_scroll_content`,
    // `Core::report_content_size`, `Core::scroll_listener`, `Core::set_component_size`,
    // `Core::lay_out_through` and `Core::set_left_behind`.
    void set_scroll_content(Key key, float width, float height);
    void report_content_size(Key key, float width);
    std::optional<ScrollListener> scroll_listener(uint32_t id) const;
    void set_component_size(uint32_t id, float width, float height);
    void lay_out_through(Key key);
    void set_left_behind(Key key, bool left);

    // Reported offsets, scroll requests, the first node shown at an offset and frame waiters
    // (viewports.cpp), as the functions of viewports.h over the core.
    void scroll_offset_reported(uint32_t id, uint32_t sequence, float x, float y);
    void request_scroll_by(Key scroll, float delta);
    void request_scroll_to(Key scroll, float offset, bool animated);
    std::optional<viewport::Shown> first_shown(Key key, float offset) const;
    void dependents_dirty(Key scroll);
    bool may_hold_page_list(Key key) const;
    void run_frame(double time);
    void scope_layout_animation(uint32_t id, const ops::LayoutTransition& transition);

    // Built-in scroll bars (scrollbars.cpp), as the functions of scrollbars.h over the core and the
    // round's bar check and bar layout.
    void set_bar_makers(BarMakers makers);
    void use_bar_hook(BarHook hook);
    void install_bars(BarHook hook, std::optional<element::call::AnyValue> theme);
    void release_bar(Key host);
    void bar_changed(Key host);
    void check_bars();
    void lay_out_bars();

private:
    Node& node(Key key) const { return m_nodes.node(key); }
    bool contains(Key key) const { return m_nodes.contains(key); }
    // Calls into other concerns, answered by the core's own handling (core.cpp): as
    // `Core::native_before`, `Core::input_text` and `Core::measure_text`.
    std::optional<uint32_t> native_before(Key parent, Key child) const;
    std::optional<uint32_t> native_before(Key parent, Key child, size_t position) const;
    // Gives a deferred node its view, inserted before `before` (`create_attached` finds that
    // itself).
    void attach(Key key, std::optional<uint32_t> before);
    // Whether the children all stack alike: one z-index, none sticky or laid out apart.
    bool stack_alike(const std::vector<Key>& children) const;
    text::AttributedText input_text(Key key, std::string_view text) const;
    geometry::Size<float> measure_text(TextContext& text, bool has_width, float width) const;
    // As `Core::comps`, the making of a bar's node (`Core::apply_op` with its creation, failures
    // answered with their text), `Core::create_instance_of`, `Core::insert` (the same),
    // `Core::release_component` with `Core::release`, `Core::element_child_changed`, `Core::mark`
    // and `Core::lay_out_detached` in a definite size; `Core::overlay_above`.
    components::Components& comps() const;
    std::optional<std::string> create_node(uint32_t id, ops::Tag tag) const;
    void create_instance_of(uint32_t id, std::string_view name,
                            std::unique_ptr<element::component::AnyInstance> (*make)(),
                            std::shared_ptr<const element::component::ComponentSpec> (*spec)()) const;
    std::optional<std::string> insert(uint32_t parent_id, uint32_t child_id, std::optional<uint32_t> anchor) const;
    void release_node(uint32_t id) const;
    void element_child_changed(Key key) const;
    void mark(Key key, uint32_t bits) const;
    void lay_out_detached(uint32_t layout_node, float width, float height) const;
    std::optional<uint32_t> overlay_above(Key parent) const;
    // The bar scroll views, lists and inputs get (scrollbars.cpp).
    const BarMaker* chosen_bar_maker(const Node& n, const std::optional<ops::ScrollbarSetting>& setting) const;
    void make_bar(Key host, const std::optional<ops::ScrollbarSetting>& setting, const BarMaker& maker);
    BarMakers& bar_makers();
    void note_bar_builder();
    // As the overlays' closing of pointer hints whose anchor lies in content that scrolled away
    // (a hint held by focus stays).
    void close_scrolled_hints(Key scrolled) const;

    NodeStore& m_nodes;
    const id_table::IdTable<uint32_t>& m_ids;
    LayoutTree& m_layout;
    RoundState& m_cycle;
    Settling& m_settling;
    const Key& m_root;
    const float& m_scale;
    const uint64_t& m_batches;
    std::vector<mount::MountItem>& m_mount;
    std::vector<std::pair<uint32_t, ops::Command>>& m_commands;
    std::vector<JsEvent>& m_events;
    bool& m_tree_changed;
    bool& m_layout_dirty;
    const std::vector<uint32_t>& m_kept_ids;
    const std::optional<std::pair<Key, uint32_t>>& m_focused;
    bool& m_focus_blurred;
    std::vector<Key>& m_pending_scrollbars;
    Mounting& m_mounting;
    Core& m_core;
    // Something that decides whether held-back nodes are in view changed since they were last
    // looked at: a scroll offset, or nodes newly held back.
    bool m_held_due = false;
};

}  // namespace kiv_core::core
