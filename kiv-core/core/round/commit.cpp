// The commit: answers that came due, commit rounds until the work they leave behind settles (at
// most nine), the passes over the settled tree, and the hand-out of the frame's batch. Also the
// dirty flush, which turns each marked node's changed aspects into mount items.

#include "kiv-core/core/core.h"
#include "kiv-core/core/classes/places.h"

#include "kiv-core/animation/ops.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/text/input_style.h"
#include "kiv-core/core/lists/list_update.h"
#include "kiv-core/core/text/mounted_drawing.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/round/round_phases.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/error.h"
#include "kiv-core/element/task/executor.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/shader/layer.h"

#include "kiv-layout/compute/compute.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

namespace kiv_core::core {

// --- surface: shader slots as animation bindings ---
namespace {

bool moves_sticking_point(const style::LiveBinding& b) {
    if ((b.slot & 0xFF) != animation::ops::prop_kind::OTHER) return false;
    const auto key = static_cast<style::StyleKey>((b.slot >> 8) & 0xFF);
    return key == style::StyleKey::Top || key == style::StyleKey::Left;
}

// The node's style bindings, then one binding per live slot of its drawing and of its shader layer
// (the slot's index as the binding's key), so the animator writes each animated argument or
// uniform into the node's view. An animated `top` or `left` never reaches the platform: on a
// sticky view the round moves the sticking point with it, anywhere else it means nothing.
std::vector<style::LiveBinding> animated_bindings(Core& core, const Node& n) {
    std::vector<style::LiveBinding> out;
    const std::vector<style::LiveBinding>& live = n.extras().live;
    const NodeExtras& extras = n.extras();
    // Room for every binding at once: a chart's canvas binds hundreds of slots.
    size_t count = live.size();
    if (extras.drawing) count += std::min<size_t>(extras.drawing->slots.size(), size_t(UINT16_MAX) + 1);
    if (extras.shader && extras.shader->layer)
        count += std::min(extras.shader->layer->slots.size(), extras.shader->layer->nodes.size());
    out.reserve(count);
    for (const style::LiveBinding& b : live) {
        if (!moves_sticking_point(b)) {
            out.push_back(b);
            continue;
        }
        if (!n.sticky_insets() && !std::exchange(core.list_round().warned_unsticky_binding, true))
            log::warn("js",
                      "an animated `top` / `left` only moves a `position: sticky` view's sticking point; it is "
                      "ignored on view {}",
                      n.id);
    }
    const uint32_t uniform = animation::ops::prop_kind::UNIFORM;
    if (extras.drawing)
        for (size_t i = 0; i < extras.drawing->slots.size() && i <= UINT16_MAX; ++i)
            out.push_back({uniform | uint32_t(i) << 16, extras.drawing->slots[i]});
    if (extras.shader && extras.shader->layer) {
        const auto& layer = *extras.shader->layer;
        for (size_t i = 0; i < layer.slots.size() && i < layer.nodes.size() && i <= UINT16_MAX; ++i)
            out.push_back({uniform | uint32_t(i) << 16, layer.nodes[i]});
    }
    return out;
}

}  // namespace
// --- end surface ---

void Core::queue_text(Key key) {
    // A text queued again keeps its first place: the queue is sent in that order, each text once.
    if (key >= text_queue_places.size())
        text_queue_places.resize(std::max<size_t>(key + 1, text_queue_places.size() * 2));
    if (text_queue_places[key] != 0) return;
    text_queue.push_back(key);
    text_queue_places[key] = static_cast<uint32_t>(text_queue.size());
}

kiv_layout::LayoutOutput Core::measure_leaf_layout(uint32_t layout_node, const kiv_layout::LayoutInput& input,
                                                  LeafContext* context, const kiv_layout::Style& style) {
    return kiv_layout::compute_leaf_layout(
        style, input,
        [&](const kiv_layout::Size<std::optional<float>>& known, const kiv_layout::Size<kiv_layout::AvailableSpace>& room) {
            return measure_leaf(layout_node, context, known, room);
        });
}

void Core::flush_node(Key key) {
    Node& n = node(key);
    uint32_t bits = n.dirty;
    n.dirty = 0;
    n.queued = false;
    if ((bits & dirty::TEXT_LAYOUT) && n.kind == NodeKind::Text && !n.in_text_block) collect_text(key);
    // Listeners, accessibility, scrolling and text all feed the cell role.
    sync_grid_role(key);
    if (!n.created) return;
    uint32_t id = n.id;
    using namespace mount::item;
    // One item per changed aspect, always in this order, so that a batch reads the same however
    // the aspects were marked.
    if (bits & dirty::VIEW_STYLE) mount.push_back(ViewStyle{n.mounted_view_style(), id});
    if (bits & dirty::LISTENERS) mount.push_back(Listeners{n.mounted_events(), id});
    if ((bits & dirty::IMAGE) && n.image()) {
        Image item;
        item.fade_duration = n.image()->fade_duration;
        if (n.image()->svg_current_color && n.text_style->color) item.tint = *n.text_style->color;
        item.object_position = n.view_style->object_position;
        item.placeholder = n.image()->placeholder;
        item.source = n.image()->source;
        item.blur_radius = n.image()->blur_radius;
        item.id = id;
        item.object_fit = n.object_fit == 0xFF ? 0 : n.object_fit;
        mount.push_back(std::move(item));
    }
    if ((bits & dirty::SCROLL) && n.scroll() && !n.is_list_in_parent_viewport()) {
        const ScrollState& s = *n.scroll();
        // Mirrored follows the resolved direction, inherited ones too.
        bool mirrored = n.list() && n.list()->mirrored;
        mount.push_back(ScrollConfig{s.scroll_value, s.pull_value, id, s.horizontal,
                                     s.indicator && !s.scrollbar, s.scrollbar.has_value(), mirrored,
                                     s.keyboard_dismiss});
    }
    if ((bits & dirty::SCROLL_SETTINGS) && n.scroll())
        mount.push_back(ScrollBehavior{
            n.scroll()->settings ? n.scroll()->settings : std::make_shared<const mount::ScrollSettings>(),
            id});
    if ((bits & dirty::REFRESHING) && n.scroll()) mount.push_back(Refreshing{id, n.scroll()->refreshing});
    if (bits & dirty::CONTENT) {
        if (n.component()) {
            ComponentState& c = *n.component();
            // The animator finds a number's property by its index: the names go first when one was
            // added, then the numbers as bindings of the component's properties.
            if (std::exchange(c.numbers_changed, false)) {
                NativeComponentData names{{}, id};
                for (const auto& name : c.number_names) {
                    const std::string_view text = name.view();
                    names.buffers.push_back(std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end()));
                }
                mount.push_back(std::move(names));
            }
            std::vector<style::LiveBinding> bindings = animated_bindings(*this, n);
            for (const auto& [index, value] : c.number_values)
                bindings.push_back(style::LiveBinding{uint32_t(animation::ops::prop_kind::COMPONENT) | (uint32_t(index) << 16),
                                                      value.id});
            mount.push_back(AnimatedBindings{std::move(bindings), id});
        } else if (!n.extras().live.empty() || n.extras().drawing || n.extras().shader) {
            mount.push_back(AnimatedBindings{animated_bindings(*this, n), id});
        }
    }
    if (const auto& drawing = n.extras().drawing; (bits & dirty::DRAWING) && drawing)
        mount.push_back(Drawing{mounted_drawing(*this, key, drawing), id});
    if (const auto& shader = n.extras().shader; (bits & dirty::SHADER) && shader)
        mount.push_back(ShaderLayer{shader->layer, id});
    if (bits & dirty::GESTURES) {
        // While panning is off the pan values are sent as none, so no pan starts on the view.
        mount::Gestures gestures = n.extras().gestures;
        if (!n.pan_enabled) gestures.pan_x = gestures.pan_y = std::nullopt;
        mount.push_back(Gestures{std::make_shared<const mount::Gestures>(gestures), id});
    }
    if (bits & dirty::VIEW_PROPS)
        mount.push_back(ViewProps{n.mounted_props(), id});
    else if (bits & dirty::ACCESSIBILITY_LABEL)
        mount.push_back(
            AccessibilityLabel{n.view_props ? n.view_props->accessibility.label : std::nullopt, id});
    if (bits & dirty::SCREEN)
        if (auto config = screen_config(key))
            mount.push_back(ScreenConfig{std::make_shared<const mount::ScreenConfig>(std::move(*config)), id});
    if ((bits & dirty::COMPONENT_PROPS) && n.component()) {
        ComponentState& c = *n.component();
        if (!c.name) log::warn("js", "a <native> element without `component`");
        NativeComponentProps item{{}, id};
        for (const auto& name : std::exchange(c.changed, {})) {
            // A prop an animated binding drives reaches the component through the animator.
            if (c.is_bound(name)) continue;
            auto at = std::find_if(c.props.begin(), c.props.end(), [&](const auto& entry) { return entry.first == name; });
            // A removed prop goes out without a value, so the component drops it too.
            item.props.emplace_back(name, at != c.props.end() ? at->second : std::nullopt);
        }
        if (!item.props.empty()) mount.push_back(std::move(item));
    }
    if ((bits & dirty::NATIVE_PROPS) && n.native())
        mount.push_back(NativeProps{std::make_shared<const mount::NativeProps>(*n.native()), id});
    if (bits & dirty::MODAL) {
        // The configuration goes just before the modal's queued insertion, so it precedes the
        // presentation.
        ModalConfig config{id, ops::ROOT_NODE,
                           std::make_shared<const mount::ModalConfig>(n.root_state() ? n.root_state()->modal
                                                                                     : mount::ModalConfig{})};
        auto at = std::find_if(mount.begin(), mount.end(), [id](const mount::MountItem& item) {
            auto* insert = std::get_if<Insert>(&item);
            return insert && insert->child == id;
        });
        mount.insert(at, std::move(config));
    }
    if (bits & dirty::NAV_SHADER) {
        // The platform takes the duration in milliseconds; the node keeps microseconds.
        std::optional<std::pair<std::shared_ptr<const shader::ShaderLayer>, uint32_t>> shown;
        if (n.root_state() && n.root_state()->nav_shader)
            shown =
                std::pair(n.root_state()->nav_shader->first,
                          static_cast<uint32_t>((uint64_t(n.root_state()->nav_shader->second) + 500) / 1000));
        mount.push_back(NavShader{std::move(shown), id});
    }
    if ((bits & dirty::INPUT) && n.input())
        mount.push_back(
            InputConfig{std::make_shared<const mount::InputConfig>(input_config(*this, key)), id});
    if ((bits & dirty::INPUT_TEXT) && n.input())
        mount.push_back(InputValue{n.input()->text, id, n.input()->edits});
    if (bits & dirty::TEXT) queue_text(key);
}

void Core::flush() { flush_dirty_once(); }

void Core::flush_dirty_once() {
    std::vector<Key> keys;
    keys.swap(marked);
    // Styles, classes and the tree hold still while the marked nodes are flushed: their text blocks
    // share what their ancestors hand down, resolved afresh for this flush.
    text_inheritance.clear();
    // A first commit flushes the whole tree at once. Each changed aspect of a node with a view
    // sends at most one item, and the node's frame and text follow in this round: the batch makes
    // room for them now. A node culling holds back sends nothing, and in a long list that is
    // nearly every node, so it is not counted.
    size_t expected = 0;
    for (Key k : keys)
        if (const Node* n = m_store.find_full(k); n && n->created)
            expected += size_t(std::popcount(n->dirty)) + 1;
    mount::reserve_more(mount, expected);
    // A node's view record is read where it is sent: asked for a few nodes ahead, the reads of
    // thousands of recoloured nodes overlap rather than wait one after another.
    constexpr size_t AHEAD = 8;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i + AHEAD < keys.size())
            if (const Node* n = m_store.find_full(keys[i + AHEAD]); n && n->view_style) {
                const char* view = reinterpret_cast<const char*>(n->view_style.get());
                for (size_t offset = 0; offset < sizeof(style::ViewStyle); offset += 64) __builtin_prefetch(view + offset);
            }
        if (contains(keys[i])) flush_node(keys[i]);
    }
    // Nothing new was queued: the emptied buffer keeps its capacity for the next pass, up to the
    // room a frame changing many nodes needs; the million keys of a long list's first commit are
    // let go before its layout.
    constexpr size_t KEPT_MOST = size_t(1) << 16;
    if (marked.empty() && keys.capacity() <= KEPT_MOST) {
        keys.clear();
        marked.swap(keys);
    }
}

void Core::layout_round() {
    layout_pass();
    mount_drawings_and_text();
}

namespace {

// The component instance whose owner a failure belongs to: the first owner on the walk up from
// the failing closure's owner that a native component instance holds.
std::optional<uint32_t> owning_component(components::Components& c, const element::reactive::Owner& owner) {
    if (owner.is_detached()) return std::nullopt;
    for (std::optional<element::reactive::Owner> at = owner; at; at = at->parent()) {
        for (auto& [id, inst] : c.instances) {
            auto* native = inst ? inst->native() : nullptr;
            if (!native) continue;
            std::optional<element::reactive::Owner> own = native->owner();
            if (own && *own == *at) return id;
        }
        if (at->is_detached()) break;
    }
    return std::nullopt;
}

// Destroys a closure that will never run; whatever its captures do while going away stays here.
void drop_answer_caught(element::task::AfterAnswer& answer) {
    try {
        answer.run = {};
    } catch (...) {
    }
}

// Runs the closures that waited for the app's answers, each under its owner.
void run_due_answers(Core& core) {
    if (!core.component_store) return;
    components::Components& c = *core.component_store;
    if (!c.executor || !c.executor->has_due_answers()) return;
    auto entered = c.runtime.enter();
    std::vector<element::task::AfterAnswer> due = c.executor->take_due_answers();
    for (element::task::AfterAnswer& answer : due) {
        const element::reactive::Owner owner = answer.owner;
        if (!owner.is_detached() && !owner.is_live()) {
            drop_answer_caught(answer);
            continue;
        }
        std::optional<std::string> failure;
        try {
            if (owner.is_detached())
                answer.run();
            else
                owner.scope([&] { answer.run(); });
        } catch (...) {
            failure = element::component::panic_message(std::current_exception());
        }
        // What the closure queued is applied before the next one runs, after a failure too.
        core.apply_actions();
        if (!failure) continue;
        if (auto id = owning_component(c, owner))
            core.component_failed(*id, std::move(*failure));
        else
            log::error("js", "a closure after the app's answer failed: {}", *failure);
    }
}

// Binds the cells of script-driven virtual lists whose state exists; the others wait. True when a
// list was bound.
bool bind_waiting_lists(Core& core) {
    RoundState& r = core.cycle;
    if (r.list_binds.empty() || !r.has_list_state) return false;
    std::vector<ListBind> waiting;
    bool bound = false;
    for (ListBind& bind : std::exchange(r.list_binds, {})) {
        if (!r.has_list_state(bind.list)) {
            waiting.push_back(std::move(bind));
            continue;
        }
        if (r.bind_cell)
            for (const auto& cell : bind.cells) r.bind_cell(bind.list, cell);
        bound = true;
    }
    // Binds queued while binding come after the ones still waiting.
    for (ListBind& later : r.list_binds) waiting.push_back(std::move(later));
    r.list_binds = std::move(waiting);
    return bound;
}

// Whether the work the last round and the passes between rounds left behind asks for another round.
// Scroll-bar checks ask only when the last round moved the list: entries that no round takes (no
// bar maker is installed to take them) would otherwise make every commit run all nine rounds.
bool wants_another_round(Core& core, bool callbacks_ran, bool bars_moved) {
    RoundState& r = core.cycle;
    bool again = callbacks_ran;
    if (std::exchange(r.spacer_resized, false)) again = true;
    // The round's own requests are read in every pass so that none leaks into the next commit.
    if (std::exchange(r.views_attached, false)) again = true;
    if (std::exchange(core.relayout_requested, false)) again = true;
    if (std::exchange(r.focus_path_changed, false)) again = true;
    if (again) return true;
    if (std::exchange(r.culling_changed, false)) return true;
    if (std::exchange(r.late_layout_style, false)) return true;
    // Children moved late in the round take their places in another.
    if (classes::positions_queued(core)) return true;
    return bars_moved && !core.pending_scrollbars.empty();
}

}  // namespace

std::optional<mount::MountBatch> Core::commit() {
    run_due_answers(*this);

    // A commit that has paced work from the last one paces again, and culling looks at what
    // pacing left behind.
    if (!cycle.pace.running && cycle.pace.prepare()) cycle.cull_due = true;

    uint32_t rounds = 1;
    size_t bars_before = pending_scrollbars.size();
    commit_round();
    for (;;) {
        bool called = round::order_pass(*this);
        called = round::focus_pass(*this) || called;
        called = round::scroll_pass(*this) || called;
        const bool bound = bind_waiting_lists(*this);
        const bool bars_moved = pending_scrollbars.size() != bars_before;
        if (!bound && !wants_another_round(*this, called, bars_moved)) break;
        ++rounds;
        bars_before = pending_scrollbars.size();
        commit_round();
        // A watch that keeps changing what it watches waits for the next commit.
        if (rounds == MAX_ROUNDS) break;
    }
    cycle.last_rounds = rounds;

    round::list_scrolls(*this);
    round::layout_transitions(*this);
    round::shader_inputs(*this);
    if (!cycle.early_items.empty()) {
        // The early items go first, in place when the batch has room for them.
        std::vector<mount::MountItem> early = std::exchange(cycle.early_items, {});
        mount::reserve_more(mount, early.size());
        mount.insert(mount.begin(), std::make_move_iterator(early.begin()), std::make_move_iterator(early.end()));
    }
    round::settled_overlay_anchors(*this);
    round::tree_order(*this);
    // --- animation graph operations ---
    // The graph operations animated values queued go to the platform's animator in this batch, in
    // the order they were queued.
    if (event_store && !event_store->animation_ops.empty())
        for (auto& op : std::exchange(event_store->animation_ops, {}))
            mount.push_back(mount::item::Animation{
                std::make_shared<const animation::AnimationOp>(animation::AnimationOp{std::move(op)})});
    // --- end animation graph operations ---

    // Raw text nodes the rounds read in full are compact again.
    m_store.narrow_widened();

    if (mount.empty() ||
        (mount.size() == 1 && std::holds_alternative<mount::item::LayoutAnimation>(mount.front()))) {
        mount.clear();
        return std::nullopt;
    }
    mount::MountBatch batch;
    batch.items.swap(mount);
    ++batches;
    return batch;
}

}  // namespace kiv_core::core
