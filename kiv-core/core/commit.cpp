// The commit's share that the node store needs to hand out a batch: flushing dirty aspects into
// mount items, laying the tree out, emitting frames and sending laid-out text.

#include "kiv-core/core/core.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include "kiv-layout/compute/compute.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::core {

void Core::queue_text(Key key) {
    // Repeats are dropped when the queue is taken: a search here would make a pass that moves
    // every text quadratic in the number of texts.
    if (text_queue.empty() || text_queue.back() != key) text_queue.push_back(key);
}

kiv_layout::LayoutOutput Core::measure_leaf_layout(uint32_t layout_node, const kiv_layout::LayoutInput& input,
                                                  const kiv_layout::Style& style) {
    return kiv_layout::compute_leaf_layout(
        style, input,
        [&](kiv_layout::Size<std::optional<float>> known, kiv_layout::Size<kiv_layout::AvailableSpace> room) {
            return measure_leaf(layout_node, known, room);
        });
}

void Core::flush_node(Key key) {
    Node& n = node(key);
    uint32_t bits = n.dirty;
    n.dirty = 0;
    n.queued = false;
    if ((bits & dirty::TEXT_LAYOUT) && n.kind == NodeKind::Text && !n.in_text_block) collect_text(key);
    if (!n.created) return;
    uint32_t id = n.id;
    using namespace mount::item;
    if (bits & dirty::VIEW_STYLE) mount.push_back(ViewStyle{n.mounted_view_style(), id});
    if (bits & dirty::LISTENERS) mount.push_back(Listeners{n.mounted_events(), id});
    if (bits & dirty::TEXT) queue_text(key);
    if ((bits & dirty::IMAGE) && n.image) {
        Image item;
        item.fade_duration = n.image->fade_duration;
        if (n.image->svg_current_color && n.text_style.color) item.tint = *n.text_style.color;
        item.object_position = n.view_style->object_position;
        item.placeholder = n.image->placeholder;
        item.source = n.image->source;
        item.blur_radius = n.image->blur_radius;
        item.id = id;
        item.object_fit = n.object_fit == 0xFF ? 0 : n.object_fit;
        mount.push_back(std::move(item));
    }
    if ((bits & dirty::SCROLL) && n.scroll && !n.is_list_in_parent_viewport()) {
        const ScrollState& s = *n.scroll;
        bool mirrored = n.list && s.horizontal && n.direction.value_or(false);
        mount.push_back(ScrollConfig{s.scroll_value, s.pull_value, id, s.horizontal,
                                     s.indicator && !s.scrollbar, s.scrollbar.has_value(), mirrored,
                                     s.keyboard_dismiss});
    }
    if ((bits & dirty::REFRESHING) && n.scroll) mount.push_back(Refreshing{id, n.scroll->refreshing});
    if (bits & dirty::CONTENT) {
        if (!n.live.empty() || n.drawing || n.shader) mount.push_back(AnimatedBindings{n.live, id});
        if (n.component && !n.component->numbers.empty())
            mount.push_back(NativeComponentData{n.component->numbers, id});
    }
    if (bits & dirty::GESTURES) {
        // While panning is off the pan values are sent as none, so no pan starts on the view.
        mount::Gestures gestures = n.gestures;
        if (!n.pan_enabled) gestures.pan_x = gestures.pan_y = std::nullopt;
        mount.push_back(Gestures{std::make_shared<const mount::Gestures>(gestures), id});
    }
    if ((bits & dirty::INPUT) && n.input)
        mount.push_back(InputConfig{std::make_shared<const mount::InputConfig>(n.input->config), id});
    if ((bits & dirty::INPUT_TEXT) && n.input) mount.push_back(InputValue{n.input->text, id, n.input->edits});
    if (bits & dirty::VIEW_PROPS)
        mount.push_back(ViewProps{n.mounted_props(), id});
    else if (bits & dirty::ACCESSIBILITY_LABEL)
        mount.push_back(
            AccessibilityLabel{n.view_props ? n.view_props->accessibility.label : std::nullopt, id});
    if (bits & dirty::SCREEN)
        if (auto config = screen_config(key))
            mount.push_back(ScreenConfig{std::make_shared<const mount::ScreenConfig>(std::move(*config)), id});
    if (bits & dirty::MODAL) {
        // The configuration goes just before the modal's queued insertion, so it precedes the
        // presentation.
        ModalConfig config{id, ops::ROOT_NODE,
                           std::make_shared<const mount::ModalConfig>(n.root_state ? n.root_state->modal
                                                                                   : mount::ModalConfig{})};
        auto at = std::find_if(mount.begin(), mount.end(), [id](const mount::MountItem& item) {
            auto* insert = std::get_if<Insert>(&item);
            return insert && insert->child == id;
        });
        mount.insert(at, std::move(config));
    }
    if ((bits & dirty::NATIVE_PROPS) && n.native)
        mount.push_back(NativeProps{std::make_shared<const mount::NativeProps>(*n.native), id});
    if ((bits & dirty::SCROLL_SETTINGS) && n.scroll)
        mount.push_back(ScrollBehavior{
            n.scroll->settings ? n.scroll->settings : std::make_shared<const mount::ScrollSettings>(), id});
    if ((bits & dirty::DRAWING) && n.drawing) mount.push_back(Drawing{n.drawing, id});
    if ((bits & dirty::COMPONENT_PROPS) && n.component) {
        NativeComponentProps item{{}, id};
        for (const auto& name : n.component->changed)
            for (const auto& [prop, value] : n.component->props)
                if (prop == name) item.props.emplace_back(prop, value);
        n.component->changed.clear();
        mount.push_back(std::move(item));
    }
    if ((bits & dirty::SHADER) && n.shader) mount.push_back(ShaderLayer{n.shader->layer, id});
    if (bits & dirty::NAV_SHADER) mount.push_back(NavShader{std::nullopt, id});
}

void Core::flush() {
    std::vector<Key> keys;
    keys.swap(marked);
    for (Key k : keys)
        if (contains(k)) flush_node(k);
}

void Core::layout_round() {
    Key root_key = root;
    uint32_t root_layout = *node(root_key).layout_node;
    if (layout_dirty || !layout.queued().empty() || layout.dirty(root_layout)) {
        // Each round of a live resize is a generation of its own: texts measured in an earlier one
        // keep their size instead of being measured again.
        if (resizing) resize_generation = resize_generation == UINT32_MAX ? 1 : resize_generation + 1;
        // Boundaries first: a change inside a rigid box is laid out there, and the full pass below
        // then finds the root's cache intact unless a boundary's outer size changed.
        auto failed = [&](const kiv_layout::LayoutError& e) {
            if (layout_records.failure == e.what()) return;
            layout_records.failure = e.what();
            log::error("js", "{} failed: {}", "layout", e.what());
        };
        bool ok = true;
        if (auto in_place = layout.relayout_boundaries(layout_records.leaves); !in_place) {
            failed(in_place.error());
            ok = false;
        }
        if (ok && layout.dirty(root_layout)) {
            auto done = layout.compute(root_layout,
                                       {kiv_layout::AvailableSpace::definite(m_width),
                                        kiv_layout::AvailableSpace::definite(m_height)},
                                       layout_records.leaves);
            if (!done) {
                failed(done.error());
                ok = false;
            }
        }
        if (ok) layout_records.failure.reset();
        layout_dirty = false;
        relayout_requested = false;
        // The layouts a refused pass stored may be partial: its frames wait for a pass that succeeds.
        if (!ok) return;
    }
    if (layout.needs_frames(root_layout)) emit_frames(root_key);
    layout_detached_roots();

    std::vector<Key> queue;
    queue.swap(text_queue);
    std::vector<bool> sent;
    for (Key k : queue) {
        if (!contains(k)) continue;
        if (k >= sent.size()) sent.resize(std::max<size_t>(k + 1, sent.size() * 2));
        if (sent[k]) continue;
        sent[k] = true;
        Node& n = node(k);
        if (!n.created || !n.layout_node || n.in_text_block) continue;
        auto* context = layout.context(*n.layout_node);
        auto* tc = context ? std::get_if<TextContext>(context) : nullptr;
        if (!tc || !tc->text) continue;
        const kiv_layout::Layout& l = layout.layout(*n.layout_node);
        mount::FrameRect rect{l.padding.left + l.border.left, l.padding.top + l.border.top,
                              l.content_box_width(), l.content_box_height()};
        text::TextLayout laid_out;
        if (text_engine && tc->prepared) laid_out = text_engine->layout(*tc->prepared, rect.width, rect.height);
        mount.push_back(mount::item::Text{tc->text, nullptr, rect, n.id, std::move(laid_out)});
    }
}

std::optional<mount::MountBatch> Core::commit() {
    restyle_queued();
    flush();
    layout_round();
    // Texts collected during layout were queued again by their frames; send them in this round.
    if (!text_queue.empty()) layout_round();
    for (auto& [id, command] : commands) mount.push_back(mount::item::Command{std::move(command), id});
    commands.clear();
    if (mount.empty()) return std::nullopt;
    if (mount.size() == 1 && std::holds_alternative<mount::item::LayoutAnimation>(mount.front())) {
        mount.clear();
        return std::nullopt;
    }
    mount::MountBatch batch;
    batch.items.swap(mount);
    ++batches;
    return batch;
}

}  // namespace kiv_core::core
