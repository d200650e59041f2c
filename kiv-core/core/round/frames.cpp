// Creating native views with their whole state and emitting frames after layout (the mounting
// record), and handing out the events a round queued.

#include "kiv-core/core/round/mounting.h"

#include "kiv-core/core/core.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/core/scroll/culling_state.h"
#include "kiv-core/core/lists/list_update.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/fatal.h"
#include "kiv-layout/tree/stack_room.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace kiv_core::core {

namespace {

// How far ahead of the frame walk a child's node, and then its layout node and frame record, are
// fetched: a node must have arrived before the addresses it holds are read.
constexpr size_t FETCH_NODE = 16;
constexpr size_t FETCH_DEEP = 8;
// A child's own first children (a tab's label, say) are fetched the same way behind it: the walk
// reaches them right after the child, before a child further on would have brought them.
constexpr size_t FETCH_INNER = 4;
constexpr size_t INNER_FETCHED = 2;

void fetch(const void* at) {
    __builtin_prefetch(at, 0, 3);
    // Held as used: GCC drops a prefetch of an address nothing else reads.
    asm volatile("" : : "r"(at));
}

void fetch_node(const Core& core, Key key) {
    const Node* n = core.node_store().find_full(key);
    if (!n) return;
    // The whole node: its frame record's address is held at its end.
    for (size_t at = 0; at < sizeof(Node); at += 64) fetch(reinterpret_cast<const char*>(n) + at);
}

void fetch_records(const Core& core, Key key) {
    const Node* n = core.node_store().find_full(key);
    if (!n || !n->layout_node || !core.layout.contains(*n->layout_node)) return;
    const LayoutNode& ln = core.layout.get(*n->layout_node);
    fetch(&ln.frames_due);
    fetch(&ln.style);
    fetch(&n->frame_params());
}

// Each of the first few children of `key` (whose node has arrived) with `fetch_one`.
template <typename F>
void fetch_inner(const Core& core, Key key, F fetch_one) {
    const Node* n = core.node_store().find_full(key);
    if (!n || !has_native_children(n->kind)) return;
    const size_t count = std::min(n->children.size(), INNER_FETCHED);
    for (size_t i = 0; i < count; ++i) fetch_one(core, n->children[i]);
}

}  // namespace

uint32_t Mounting::mount_state(Key key) {
    Core& core = m_core;
    Node& n = core.node(key);
    n.last_frame = {NAN, NAN, NAN, NAN};
    n.reset_frame_params();
    n.forget_sent_text();
    if (n.input()) n.input()->content_insets = {0, 0, 0, 0};
    if (n.layout_node) core.layout.mark_frames(*n.layout_node);

    uint32_t bits = 0;
    bool parent_viewport = n.is_list_in_parent_viewport();
    bool special_view = n.spare || n.hidden_in_text || parent_viewport;
    if (*n.view_style != *default_view_style() || special_view || n.mounted_view_style() != n.view_style)
        bits |= dirty::VIEW_STYLE;
    if (!n.listeners.empty()) bits |= dirty::LISTENERS;
    if (n.kind == NodeKind::Text) bits |= dirty::TEXT;
    if (n.image() && n.image()->source) bits |= dirty::IMAGE;
    if (n.scroll() && !parent_viewport) {
        bits |= dirty::SCROLL;
        if (n.scroll()->refreshing) bits |= dirty::REFRESHING;
    }
    const NodeExtras& extras = n.extras();
    bool numeric_drawing = extras.drawing && !extras.drawing->slots.empty();
    const ShaderNode* shader = extras.shader.get();
    if (!extras.live.empty() || numeric_drawing || (n.component() && !n.component()->numbers.empty()) ||
        (shader && (shader->layer || shader->made_from) && shader->has_inputs))
        bits |= dirty::CONTENT;
    if (n.has_gestures) bits |= dirty::GESTURES;
    if (n.input()) {
        bits |= dirty::INPUT;
        if (!n.input()->text.empty()) bits |= dirty::INPUT_TEXT;
    }
    if (n.view_props || n.pointer_override || special_view) bits |= dirty::VIEW_PROPS;
    if (n.kind == NodeKind::Screen) bits |= dirty::SCREEN;
    if (n.kind == NodeKind::Modal) bits |= dirty::MODAL;
    if (n.native()) bits |= dirty::NATIVE_PROPS;
    if (extras.drawing) bits |= dirty::DRAWING;
    if (n.component()) {
        bits |= dirty::COMPONENT_PROPS;
        // The component hears every property again.
        n.component()->changed.clear();
        for (const auto& [name, value] : n.component()->props) n.component()->changed.push_back(name);
    }
    if (shader && (shader->layer || shader->made_from)) bits |= dirty::SHADER;
    if (n.list()) n.list()->refresh_rows = true;
    return bits;
}

void Mounting::ensure_created(Key key) {
    Core& core = m_core;
    Node& n = core.node(key);
    if (!n.layout_node || n.created) return;
    n.created = true;
    ++core.cycle.pace.created;
    core.settling.overlays.note_moved(key);
    bool was_held_back = n.held_back;
    n.held_back = false;
    core.tree_changed = true;
    // A held-back row laid out at its siblings' mean size takes its own size again, and the commit
    // lays it out once more.
    if (was_held_back) {
        auto& own_sizes = core.cycle.held_own_sizes;
        if (auto it = own_sizes.find(key); it != own_sizes.end()) {
            const auto own = it->second;
            own_sizes.erase(it);
            kiv_layout::Style style = core.layout.style(*n.layout_node);
            if (own.id == n.id && style.size.width == own.estimate_width &&
                style.size.height == own.estimate_height) {
                style.size.width = own.width;
                style.size.height = own.height;
                core.layout.set_style(*n.layout_node, std::move(style));
                core.layout_dirty = true;
                core.relayout_requested = true;
            }
        }
    }

    if (n.kind == NodeKind::Text) {
        // What shows a text keeps it.
        core.keep_text(key);
        if (auto* context = core.layout.context(*n.layout_node)) {
            if (auto* text = std::get_if<TextContext>(context)) {
                const bool measured = text->measured.has_value();
                text->prepared.reset();
                text->measured.reset();
                // A held-back text answered with estimates: it is typeset now, before its frames go out.
                if (text->estimate) {
                    text->estimate = false;
                    text->estimated = false;
                    text->reset_measurements();
                }
                if (measured) {
                    core.layout.mark_dirty(*n.layout_node);
                    core.layout_dirty = true;
                    core.relayout_requested = true;
                }
            }
        }
    }
    if (n.scroll()) n.scroll()->content_sent = false;

    std::array<float, 4> saved = n.last_frame;
    uint32_t bits = mount_state(key);
    if (n.kind == NodeKind::Text) bits |= dirty::TEXT_LAYOUT;

    uint8_t cls = n.is_list_in_parent_viewport() ? 0 : view_class(n.kind);
    core.mount.push_back(mount::item::Create{n.id, cls, n.tag});
    if (n.component() && n.component()->name)
        core.mount.push_back(mount::item::NativeComponent{*n.component()->name, n.id});
    if (n.tracked_states) core.mount.push_back(mount::item::TrackStates{n.id, n.tracked_states});
    if (was_held_back && !std::isnan(saved[0])) {
        n.last_frame = saved;
        core.mount.push_back(mount::item::Frame{saved[0], saved[1], saved[2], saved[3], n.id});
        if (n.kind == NodeKind::Scroll || n.kind == NodeKind::Input) emit_frames(key);
    }
    if (n.tracked_group_states)
        core.mount.push_back(mount::item::TrackGroupStates{n.id, n.tracked_group_states});

    n.dirty |= bits;
    if (!n.queued) {
        n.queued = true;
        core.marked.push_back(key);
    }

    if (!has_native_children(n.kind)) return;
    // The children in the order their views stack, taken before any is made. A single child (a
    // chain of wrappers, one per level) is taken as it is, without a list of its own.
    Key only = NO_KEY;
    std::vector<Key> order;
    if (n.children.size() == 1) {
        only = n.children[0];
    } else {
        order = n.children.to_vector();
        bool reorder = std::any_of(order.begin(), order.end(), [&](Key c) {
            const Node& s = core.node(c);
            return s.z_index != 0 || s.sticky || s.apart;
        });
        if (reorder) {
            std::stable_sort(order.begin(), order.end(), [&](Key a, Key b) {
                const Node& x = core.node(a);
                const Node& y = core.node(b);
                auto rank = [](const Node& s) { return std::tuple(s.apart, s.z_index, s.sticky); };
                return rank(x) < rank(y);
            });
        }
    }
    const std::span<const Key> made = only != NO_KEY ? std::span<const Key>(&only, 1) : std::span<const Key>(order);
    // Each level of a tree makes the next from here: a deep tree goes on with fresh stack room.
    kiv_layout::with_stack_room([&] {
        for (Key c : made) {
            Node& child = core.node(c);
            if (!child.layout_node || child.kind == NodeKind::Overlay || child.fixed) continue;
            if (cull::hold_back(core, key, c)) continue;
            ensure_created(c);
            core.mount.push_back(mount::item::Insert{std::nullopt, core.node(key).id, core.node(c).id});
        }
    });
}

void Mounting::emit_frames(Key key) {
    Core& core = m_core;
    const Node& n = core.node(key);
    bool hidden = false;
    for (Key k = n.parent; k != NO_KEY; k = core.node(k).parent) {
        const Node& a = core.node(k);
        if (a.layout_node && core.layout.style(*a.layout_node).display == kiv_layout::Display::None) {
            hidden = true;
            break;
        }
        if (hosts_own_hierarchy(a.kind) || a.fixed || a.apart) break;
    }
    float ox = 0, oy = 0;
    if (n.layout_node) {
        // The absolute origin of the layout parent: the sum of the unrounded locations above it.
        for (auto p = core.layout.parent(*n.layout_node); p; p = core.layout.parent(*p)) {
            ox += core.layout.layout(*p).location.x;
            oy += core.layout.layout(*p).location.y;
        }
    }
    emit_frames_in(key, hidden, ox, oy);
}

void Mounting::emit_children_frames(Key key, bool hidden, float ox, float oy) {
    Core& core = m_core;
    if (!has_native_children(core.node(key).kind)) return;
    // Each level of a tree frames the next from here: a deep tree goes on with fresh stack room.
    kiv_layout::with_stack_room([&] {
        for (size_t i = 0; i < core.node(key).children.size(); ++i) {
            // A long list of children, most of them still where they were, is walked at the speed
            // its nodes arrive: the nodes a few places on are fetched ahead, and nearer ones' layout
            // nodes and frame records, whose addresses their nodes hold.
            if (const auto& all = core.node(key).children; all.size() > FETCH_DEEP) {
                if (i + FETCH_NODE < all.size()) fetch_node(core, all[i + FETCH_NODE]);
                if (i + FETCH_DEEP < all.size()) {
                    fetch_records(core, all[i + FETCH_DEEP]);
                    fetch_inner(core, all[i + FETCH_DEEP], fetch_node);
                }
                if (i + FETCH_INNER < all.size()) fetch_inner(core, all[i + FETCH_INNER], fetch_records);
            }
            Key c = core.node(key).children[i];
            const Node& child = core.node(c);
            if (hosts_own_hierarchy(child.kind) || child.fixed || child.apart) continue;
            emit_frames_in(c, hidden, ox, oy);
        }
    });
}

void Mounting::emit_frames_in(Key key, bool hidden, float ox, float oy) {
    Core& core = m_core;
    Node& n = core.node(key);
    if (!n.layout_node) return;
    if (!n.created) {
        // A held-back node keeps its frame up to date for when its view is made.
        if (n.held_back) cull::cull_frames_in(core, key, hidden, ox, oy);
        return;
    }
    uint32_t ln = *n.layout_node;
    const kiv_layout::Style& style = core.layout.style(ln);

    if (hidden || style.display == kiv_layout::Display::None) {
        // A subtree sent hidden before, with nothing in it due since, stands as it was sent: a
        // long list of hidden siblings (the panels behind their tabs) is not walked at every pass.
        if (!core.layout.needs_frames(ln) && !n.frame_params() && n.last_frame == std::array<float, 4>{0, 0, 0, 0} &&
            (!n.input() || n.input()->content_insets == std::array<float, 4>{0, 0, 0, 0}))
            return;
        core.layout.clear_frames(ln);
        n.reset_frame_params();
        set_frame(key, {0, 0, 0, 0});
        if (n.input() && n.input()->content_insets != std::array<float, 4>{0, 0, 0, 0}) {
            n.input()->content_insets = {0, 0, 0, 0};
            core.mount.push_back(mount::item::InputContent{0, 0, 0, 0, n.id});
        }
        emit_children_frames(key, true, 0, 0);
        return;
    }

    float sx = core.m_scale, sy = core.m_scale;
    bool parent_rtl = n.parent != NO_KEY && core.node(n.parent).rtl;
    if (!core.layout.needs_frames(ln) && n.kind != NodeKind::Overlay && !n.fixed && !parent_rtl &&
        n.frame_params()) {
        const FrameParams& p = *n.frame_params();
        float dx = (ox - p.x) * sx;
        float dy = (oy - p.y) * sy;
        if (p.scale_x == sx && p.scale_y == sy && dx == std::floor(dx) && dy == std::floor(dy)) {
            // A move by whole device pixels cannot change any rounding below.
            n.set_frame_params(FrameParams{ox, oy, sx, sy});
            return;
        }
    }
    core.layout.clear_frames(ln);
    // Most nodes need only their place and size; the edges and extents are read for the few that
    // need them (a scroll view's content, an input's insets).
    const StoredLayout& stored = core.layout.placement(ln);
    const kiv_layout::Point<float> location = stored.location();
    // A list's row is laid out as a root of its own and placed by its list (the list update);
    // only what the row holds is framed from its layout here.
    const bool placed_by_list = n.parent != NO_KEY && core.node(n.parent).list();
    if (!placed_by_list) {
        std::array<float, 4> frame = rounded_frame(location, stored.size(), ox, oy, sx, sy);
        if (n.parent != NO_KEY) {
            const Node& p = core.node(n.parent);
            if (p.scroll() && p.scroll()->horizontal && p.rtl && p.scroll()->content_size)
                frame[0] = p.scroll()->content_size->first - frame[0] - frame[2];
        }
        bool had_area = n.has_last_frame() && n.last_frame[2] > 0 && n.last_frame[3] > 0;
        if (follow::Following* following = n.extras().following.get(); following && following->active) {
            // A follower's frame is placed against its target after the layout, from this one.
            if (following->base != frame) core.follow_due = true;
            following->base = frame;
        } else {
            set_frame(key, frame);
        }
        bool has_area = frame[2] > 0 && frame[3] > 0;
        if (n.view_style->radii().radii != std::array<float, 4>{0, 0, 0, 0} && had_area != has_area && n.created)
            core.mount.push_back(mount::item::ViewStyle{n.mounted_view_style(), n.id});
    }

    float cx = ox + location.x, cy = oy + location.y;
    if (n.scroll()) {
        const kiv_layout::Layout l = stored.get();
        core.set_scroll_content(key, l.content_extents.right, l.content_extents.bottom);
    }
    if (n.input() && n.listeners.has(ops::EventKind::ContentSizeChange))
        core.report_content_size(key, stored.get().content_box_width());
    emit_children_frames(key, false, cx, cy);
    n.set_frame_params(FrameParams{ox, oy, sx, sy});

    if (n.input()) {
        const kiv_layout::Layout l = core.layout.layout(ln);
        std::array<float, 4> insets{l.padding.left + l.border.left, l.padding.top + l.border.top,
                                    l.padding.right + l.border.right, l.padding.bottom + l.border.bottom};
        if (insets != n.input()->content_insets) {
            n.input()->content_insets = insets;
            core.mount.push_back(mount::item::InputContent{insets[0], insets[1], insets[2], insets[3], n.id});
        }
    }
}

void Mounting::set_frame(Key key, std::array<float, 4> frame) {
    Core& core = m_core;
    Node& n = core.node(key);
    if (n.last_frame == frame) return;
    n.last_frame = frame;
    // A followed view that moves moves its followers; pending transitions scope the frames that
    // change while they wait.
    if (!core.followers.empty()) core.follow_due = true;
    if (!core.settling.settled.transitions.empty()) core.settling.settled.framed.push_back(key);
    // A drawing whose placeholders read the element's size (a view box's fit) is resolved again
    // for the new one; those that follow its style alone resolve as they did.
    if (const auto& drawing = n.extras().drawing; drawing && drawing->fit())
        core.cycle.drawing_queue.push_back(key);
    if (n.listeners.has(ops::EventKind::Layout))
        core.events.push_back(JsEvent{n.id, ops::EventKind::Layout, frame});
    core.mount.push_back(mount::item::Frame{frame[0], frame[1], frame[2], frame[3], n.id});
    // Translations by a fraction of the view's own size are resolved against this frame: the view
    // gets its style again with them worked out (a view created before its first layout had 0).
    if (n.created && n.view_style && n.view_style->transform.has_fractions())
        core.mount.push_back(mount::item::ViewStyle{n.mounted_view_style(), n.id});
    if (n.kind == NodeKind::Text) core.queue_text(key);
    // A moved or resized child may now reach outside its parent, or no longer does.
    if (n.parent != NO_KEY) core.list_round().overflow_queue.push_back(key);
}

void Mounting::report_frame(Key key) {
    Core& core = m_core;
    const Node& n = core.node(key);
    if (!n.has_last_frame()) return;
    core.events.push_back(JsEvent{n.id, ops::EventKind::Layout, n.last_frame});
}

void Core::take_events(std::vector<JsEvent>& destination) {
    // Held-back rows that were asked for go to the script side with the culled ids.
    culled_ids.insert(culled_ids.end(), cycle.asked_rows.begin(), cycle.asked_rows.end());
    cycle.asked_rows.clear();
    if (!culled_ids.empty())
        events.push_back(JsEvent{ops::ROOT_NODE, ops::EventKind::ViewableItemsChange, std::move(culled_ids)});
    culled_ids.clear();
    for (JsEvent& e : events) destination.push_back(std::move(e));
    events.clear();
    // What the core's own components left to run once the host has its events runs at the next
    // commit.
    if (component_store && component_store->executor) component_store->executor->hand_answers();
}

}  // namespace kiv_core::core
