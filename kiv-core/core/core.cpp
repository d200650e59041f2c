#include "kiv-core/core/core.h"

#include "kiv-core/canvas/metrics.h"
#include "kiv-core/core/actions/actions.h"
#include "kiv-core/core/actions/native_calls.h"
#include "kiv-core/core/actions/url_schemes.h"
#include "kiv-core/core/cells/grid_roles.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/components/components_view.h"
#include "kiv-core/core/components/engine.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/events/events_view.h"
#include "kiv-core/core/events/intercept.h"
#include "kiv-core/core/events/layout_listeners.h"
#include "kiv-core/core/lists/list_round_scope.h"
#include "kiv-core/core/lists/list_update.h"
#include "kiv-core/core/lists/list_viewport.h"
#include "kiv-core/core/lists/virtual_list.h"
#include "kiv-core/core/overlays/overlay_place.h"
#include "kiv-core/core/overlays/overlay_round_scope.h"
#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/core/round/round_phases.h"
#include "kiv-core/core/round/round_view.h"
#include "kiv-core/core/scroll/scroll_part.h"
#include "kiv-core/core/scroll/scrollbars.h"
#include "kiv-core/core/scroll/viewports.h"
#include "kiv-core/core/store/queries.h"
#include "kiv-core/core/text/input_style.h"
#include "kiv-core/core/windows/window_command.h"
#include "kiv-core/core/windows/window_part.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/ops/evaluate_reply.h"
#include "kiv-core/platform/environment.h"

#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/text/attributed.h"
#include "kiv-core/text/text_engine.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_core::core {

std::string ApplyError::debug() const {
    static constexpr std::string_view NAMES[] = {"UnknownNode", "DuplicateNode", "NotAChild",   "BadAnchor",
                                                 "Cycle",       "TooManyNodes",  "IdOutOfRange"};
    return fmt::format("{}({})", NAMES[static_cast<uint8_t>(kind)], value);
}

kiv_layout::Style root_style(float width, float height) {
    kiv_layout::Style style = style::unstyled_layout();
    style.size = {kiv_layout::Length::points(width), kiv_layout::Length::points(height)};
    return style;
}

Core::Core(std::shared_ptr<text::TextEngine> engine, float width, float height)
    : text_engine(std::move(engine)), m_width(width), m_height(height) {
    scroll_part = std::make_unique<ScrollPart>(*this);
    window_part = std::make_unique<WindowPart>(*this);
    layout.reserve(256);
    uint32_t root_layout = layout.insert(root_style(width, height), std::nullopt);
    m_store.reserve(256);
    auto root_node = std::make_unique<Node>(ops::ROOT_NODE, NodeKind::View, ops::Tag::View);
    root_node->layout_node = root_layout;
    root_node->created = true;
    root = m_store.put(std::move(root_node));
    layout.set_key(root_layout, root);
    ids.insert(ops::ROOT_NODE, root);
    layout_records.leaves = FunctionLeaves(
        [](void* core, uint32_t n, const kiv_layout::LayoutInput& input, LeafContext* context,
           const kiv_layout::Style& style) {
            return static_cast<Core*>(core)->measure_leaf_layout(n, input, context, style);
        },
        this);
    layout_records.leaves.set_apart(
        [this](std::size_t count, kiv_layout::ApartBody body) { run_apart(count, body); });
    connect_class_hooks();
    // The event side takes responder and press commands and intercepts the root's key map.
    event_state();
    connect_settling(*this);
    connect_virtual_lists();
    // Commit round II: the follow properties write follow records.
    connect_follow_hooks();
}

Core::~Core() = default;

// --- scroll views and windows: their parts bound to the core ---

ScrollPart::ScrollPart(Core& core)
    : m_nodes(core.m_store),
      m_ids(core.ids),
      m_layout(core.layout),
      m_cycle(core.cycle),
      m_settling(core.settling),
      m_root(core.root),
      m_scale(core.m_scale),
      m_batches(core.batches),
      m_mount(core.mount),
      m_commands(core.commands),
      m_events(core.events),
      m_tree_changed(core.tree_changed),
      m_layout_dirty(core.layout_dirty),
      m_kept_ids(core.kept_ids),
      m_focused(core.focused),
      m_focus_blurred(core.class_core.focus_blurred),
      m_pending_scrollbars(core.pending_scrollbars),
      m_mounting(core.mounting),
      m_core(core) {}

// The culling functions over the core and the core's own culling and scroll content hand over to
// the scroll views' part; its calls into other concerns.

namespace cull {

std::optional<Key> cull_scope(const Core& core, Key key) { return core.scroll_part->cull_scope(key); }
bool uncull(Core& core, Key key) { return core.scroll_part->uncull(key); }
void make_culled(Core& core, Key parent, Key key) { core.scroll_part->make_culled(parent, key); }
void ask_row(Core& core, Key key) { core.scroll_part->ask_row(key); }
void filled(Core& core, Key key) { core.scroll_part->filled(key); }
bool hold_back(Core& core, Key parent, Key key) { return core.scroll_part->hold_back(parent, key); }
void uncull_in_view(Core& core, bool layout_ran) { core.scroll_part->uncull_in_view(layout_ran); }
void cull_frames_in(Core& core, Key key, bool zero, float parent_x, float parent_y) {
    core.scroll_part->cull_frames_in(key, zero, parent_x, parent_y);
}

}  // namespace cull

bool Core::defer_creation(Key parent, Key child) { return scroll_part->defer_creation(parent, child); }
void Core::create_attached(Key key) { scroll_part->create_attached(key); }
void Core::set_scroll_offset(Key key, float x, float y) { scroll_part->set_scroll_offset(key, x, y); }
void Core::view_holders() { scroll_part->view_holders(); }
void Core::sync_paced() { scroll_part->sync_paced(); }
bool Core::connected_to_root(Key key) const { return scroll_part->connected_to_root(key); }
void Core::set_scroll_content(Key key, float width, float height) {
    scroll_part->set_scroll_content(key, width, height);
}
void Core::report_content_size(Key key, float width) { scroll_part->report_content_size(key, width); }
std::optional<ScrollListener> Core::scroll_listener(uint32_t id) const { return scroll_part->scroll_listener(id); }
void Core::set_component_size(uint32_t id, float width, float height) {
    scroll_part->set_component_size(id, width, height);
}
void Core::lay_out_through(Key key) { scroll_part->lay_out_through(key); }
void Core::set_left_behind(Key key, bool left) { scroll_part->set_left_behind(key, left); }

std::optional<uint32_t> Core::positioning_parent(const LayoutTree& layout, uint32_t n) {
    return core::positioning_parent(layout, n);
}
std::pair<float, float> Core::layout_origin(const LayoutTree& layout, uint32_t n) {
    return core::layout_origin(layout, n);
}

namespace viewport {

void set_scroll_offset(Core& core, uint32_t id, uint32_t sequence, float x, float y) {
    core.scroll_part->scroll_offset_reported(id, sequence, x, y);
}
void set_zoom_scale(Core& core, uint32_t id, float zoom) { core.scroll_part->zoom_reported(id, zoom); }
void request_scroll_by(Core& core, Key scroll, float delta) { core.scroll_part->request_scroll_by(scroll, delta); }
void request_scroll_to(Core& core, Key scroll, float offset, bool animated) {
    core.scroll_part->request_scroll_to(scroll, offset, animated);
}
std::optional<Shown> first_shown(const Core& core, Key key, float offset) {
    return core.scroll_part->first_shown(key, offset);
}
void dependents_dirty(Core& core, Key scroll) { core.scroll_part->dependents_dirty(scroll); }
bool may_hold_page_list(const Core& core, Key key) { return core.scroll_part->may_hold_page_list(key); }
void run_frame(Core& core, double time) { core.scroll_part->run_frame(time); }
void scope_layout_animation(Core& core, uint32_t id, const ops::LayoutTransition& transition) {
    core.scroll_part->scope_layout_animation(id, transition);
}

// Lists in a parent's viewport: the same over the lists' part (lists/list_viewport.h).
void set_list_viewport(Core& core, Key list, bool parent) { set_list_viewport(core.list_scope(), list, parent); }
void sync_spacer(Core& core, Key list, bool force) { sync_spacer(core.list_scope(), list, force); }
void warn_ignored(Core& core, Key list) { warn_ignored(core.list_scope(), list); }
std::vector<StickyRange> sticky_ranges(Core& core, Key key) { return sticky_ranges(core.list_scope(), key); }
std::optional<uint32_t> below_sticky(const Core& core, Key list, Key child) {
    return below_sticky(core.node_store(), core.ids, list, child);
}
void forget_outer(Core& core, Key list) { forget_outer(core.list_scope(), list); }
void release_list(Core& core, Key list) { release_list(core.list_scope(), list); }

}  // namespace viewport

namespace scrollbars {

void set_makers(Core& core, BarMakers makers) { core.scroll_part->set_bar_makers(std::move(makers)); }
void use_hook(Core& core, BarHook hook) { core.scroll_part->use_bar_hook(hook); }
void install(Core& core, BarHook hook, std::optional<element::call::AnyValue> theme) {
    core.scroll_part->install_bars(hook, std::move(theme));
}
void release(Core& core, Key host) { core.scroll_part->release_bar(host); }
void changed(Core& core, Key host) { core.scroll_part->bar_changed(host); }

}  // namespace scrollbars

void round::check_bars(Core& core) { core.scroll_part->check_bars(); }
void round::lay_out_bars(Core& core) { core.scroll_part->lay_out_bars(); }

components::Components& ScrollPart::comps() const { return m_core.comps(); }
std::optional<std::string> ScrollPart::create_node(uint32_t id, ops::Tag tag) const {
    if (auto made = m_core.apply_op(ops::op::Create{id, tag}); !made) return made.error().debug();
    return std::nullopt;
}
void ScrollPart::create_instance_of(uint32_t id, std::string_view name,
                                    std::unique_ptr<element::component::AnyInstance> (*make)(),
                                    std::shared_ptr<const element::component::ComponentSpec> (*spec)()) const {
    m_core.create_instance_of(id, name, make, spec);
}
std::optional<std::string> ScrollPart::insert(uint32_t parent_id, uint32_t child_id,
                                              std::optional<uint32_t> anchor) const {
    if (auto inserted = m_core.insert(parent_id, child_id, anchor); !inserted) return inserted.error().debug();
    return std::nullopt;
}
void ScrollPart::release_node(uint32_t id) const {
    m_core.release_component(id, {});
    (void)m_core.release(id);
}
void ScrollPart::element_child_changed(Key key) const { m_core.element_child_changed(key); }
void ScrollPart::mark(Key key, uint32_t bits) const { m_core.mark(key, bits); }
std::optional<uint32_t> ScrollPart::overlay_above(Key parent) const { return m_core.overlay_above(parent); }
void ScrollPart::lay_out_detached(uint32_t layout_node, float width, float height) const {
    (void)m_core.lay_out_detached(
        layout_node, {kiv_layout::AvailableSpace::definite(width), kiv_layout::AvailableSpace::definite(height)});
}

void ScrollPart::close_scrolled_hints(Key scrolled) const {
    for (Key o : overlay_scrolled(m_core, m_core.settling.overlays.open, scrolled)) {
        OverlayState* s = overlay::state(m_core, o);
        overlay::touched(m_core, o);
        bool by_pointer = s->shown && !s->focused;
        s->hint_point.reset();
        overlay::cancel_hint_task(m_core, *s);
        if (by_pointer) {
            s->shown = false;
            s->hovered = false;
            overlay::hint_changed(m_core, o, false, HintReason::Pointer);
        }
    }
}

std::optional<uint32_t> ScrollPart::native_before(Key parent, Key child) const {
    return m_core.native_before(parent, child);
}
std::optional<uint32_t> ScrollPart::native_before(Key parent, Key child, size_t position) const {
    return m_core.native_before(parent, child, position);
}
text::AttributedText ScrollPart::input_text(Key key, std::string_view text) const {
    return m_core.input_text(key, text);
}
geometry::Size<float> ScrollPart::measure_text(TextContext& text, bool has_width, float width) const {
    return m_core.measure_text(text, has_width, width);
}

WindowPart::WindowPart(Core& core)
    : m_windows(core.windows),
      m_nodes(core.m_store),
      m_ids(core.ids),
      m_layout(core.layout),
      m_layout_dirty(core.layout_dirty),
      m_measure_cache(core.measure_cache),
      m_root(core.root),
      m_width(core.m_width),
      m_height(core.m_height),
      m_scale(core.m_scale),
      m_overlays(core.settling.overlays),
      m_commands(core.commands),
      m_core(core) {}

// The window functions over the core and the core's own window, stacking and direction functions
// hand over to the windows' part; its calls into other concerns.

void window_command(Core& core, uint32_t id, desktop::DesktopCommand command) {
    core.window_part->window_command(id, std::move(command));
}
void flush_windows(Core& core) { core.window_part->flush_windows(); }
void apply_window_options(Core& core, uint32_t id, const std::shared_ptr<const desktop::window::WindowOptions>& fresh,
                          const std::shared_ptr<const desktop::window::WindowOptions>& old) {
    core.window_part->apply_window_options(id, fresh, old);
}

void Core::set_main_window(const desktop::window::MainWindowOptions& options) { window_part->set_main_window(options); }
void Core::keep_window_placement(uint32_t window_id, const desktop::window_state::WindowPlacement& placement,
                                 bool shown) {
    window_part->keep_window_placement(window_id, placement, shown);
}
void Core::fit_window(Key key, uint32_t layout_node) { window_part->fit_window(key, layout_node); }
void Core::set_root_size(uint32_t id, std::array<float, 4> inset, std::pair<float, float> size) {
    window_part->set_root_size(id, inset, size);
}
std::optional<std::pair<float, float>> Core::root_view_size(Key key) const { return window_part->root_view_size(key); }
std::optional<std::pair<float, float>> Core::screen_size(Key key) const { return window_part->screen_size(key); }
float Core::top_overlap(Key key) const { return window_part->top_overlap(key); }
std::optional<mount::ScreenConfig> Core::screen_config(Key key) { return window_part->screen_config(key); }
void Core::set_status_bar(Key key, uint16_t setting) { window_part->set_status_bar(key, setting); }
void Core::accessory_attached(Key key, bool attached) { window_part->accessory_attached(key, attached); }
uint32_t Core::render_index(Key parent, size_t count) const { return window_part->render_index(parent, count); }
std::optional<uint32_t> Core::native_before(Key parent, Key child) const {
    return window_part->native_before(parent, child);
}
std::optional<uint32_t> Core::native_before(Key parent, Key child, size_t position) const {
    return window_part->native_before(parent, child, position);
}
std::optional<uint32_t> Core::overlay_above(Key parent) const { return window_part->overlay_above(parent); }
bool Core::resolve_rtl(Key key) const { return window_part->resolve_rtl(key); }
void Core::update_direction(Key key) { window_part->update_direction(key); }
void Core::update_children_direction(Key key) { window_part->update_children_direction(key); }
void Core::flip_direction(Key key, bool rtl) { window_part->flip_direction(key, rtl); }
bool Core::reads_direction(Key key) const { return window_part->reads_direction(key); }
bool Core::needs_direction_restyle(Key key) const { return window_part->needs_direction_restyle(key); }

void WindowPart::deny(std::string message) const { m_core.deny(std::move(message)); }
std::optional<WindowPart::Key> WindowPart::key(uint32_t id) const {
    if (auto key = m_core.key(id)) return *key;
    return std::nullopt;
}
desktop::window_state::WindowPlacement WindowPart::fit_window_placement(
    const desktop::window_state::WindowPlacement& placement) const {
    return m_core.comps().runtime.fit_window_placement(placement);
}
void WindowPart::emit_command(uint32_t id, desktop::DesktopCommand command) const {
    components::emit(m_core, ops::op::Command{
                                 ops::command::Desktop{std::make_shared<const desktop::DesktopCommand>(std::move(command))}, id});
}
void WindowPart::apply_main_window_command(desktop::DesktopCommand command) const {
    // The root node carries the main window.
    (void)m_core.apply_op(ops::op::Command{
        ops::command::Desktop{std::make_shared<desktop::DesktopCommand>(std::move(command))}, ops::ROOT_NODE});
}
void WindowPart::mark(Key key, uint32_t bits) const { m_core.mark(key, bits); }
std::optional<style::Style> WindowPart::part_resolved(Key key, classes::Part part) const {
    return m_core.part_resolved(key, part);
}
bool WindowPart::class_styled(Key key) const { return m_core.class_styled(key); }
void WindowPart::restyle(Key key) const { m_core.restyle(key); }
void WindowPart::sync_layout_style(Key key) const { m_core.sync_layout_style(key); }
void WindowPart::measure_input(Key key) const { m_core.measure_input(key); }
void WindowPart::mark_text_block(Key key) const { m_core.mark_text_block(key); }

tl::expected<Key, ApplyError> Core::key(uint32_t id) const {
    if (auto key = ids.get(id)) return *key;
    return tl::unexpected(ApplyError::unknown_node(id));
}

tl::expected<Key, ApplyError> Core::alloc(uint32_t id, NodeKind kind, ops::Tag tag) {
    if (m_store.count() >= node_limit) return tl::unexpected(ApplyError::too_many_nodes(node_limit));
    // Ids may pass the limit only by the pages the table already holds, so that a front end cannot
    // make the table allocate pages for huge ids.
    size_t pages = ids.page_count();
    size_t room = node_limit;
    size_t extra = pages > std::numeric_limits<size_t>::max() / IdTable::PAGE
                       ? std::numeric_limits<size_t>::max()
                       : pages * IdTable::PAGE;
    room =
        room > std::numeric_limits<size_t>::max() - extra ? std::numeric_limits<size_t>::max() : room + extra;
    if (id > room) return tl::unexpected(ApplyError::id_out_of_range(id));
    if (ids.contains(id)) return tl::unexpected(ApplyError::duplicate_node(id));
    Key key = m_store.put(std::make_unique<Node>(id, kind, tag));
    ids.insert(id, key);
    return key;
}

void Core::mark(Key key, uint32_t bits) { mark_node(m_store, marked, recull, key, bits); }

void Core::deny(std::string message) {
    if (denials.size() > 255) return;
    auto [it, fresh] = denials.insert(std::move(message));
    if (fresh && log::enabled(log::Level::Warn)) log::write(log::Level::Warn, "js", *it);
}

// Called once the node has its layout node, made with `layout_style` a moment ago.
void Core::became(Key key, kiv_layout::Style layout_style) {
    Node& n = node(key);
    if (keeps_layout_style(n.kind))
        n.extras_mut().kept_layout_style = std::make_unique<kiv_layout::Style>(layout_style);
    if (n.kind == NodeKind::Text) n.dirty |= dirty::TEXT_LAYOUT;
    // An overlay joins the roots to lay out when the overlay phase anchors it: until then there is
    // nothing of it to lay out, and a thousand waiting hints would be looked through at every layout.
    if (hosts_own_hierarchy(n.kind) && n.kind != NodeKind::Overlay) pending_roots.push_back(key);
    if (n.kind == NodeKind::List) lists.pending.push_back(key);
    if ((n.kind == NodeKind::Scroll || n.kind == NodeKind::List || n.kind == NodeKind::Input) &&
        settling.bars.has_builder)
        pending_scrollbars.push_back(key);
    // Only a style kept to be derived again (a scroll view's, a list's) changes what the node has.
    if (n.extras().kept_layout_style) sync_layout_style(key);
    if (n.kind == NodeKind::Overlay) settling.overlays.open.push_back(key);
}

void Core::sync_grid_role(Key key) {
    // Only the cell layout reads roles: outside it none is derived, and turning it on derives every
    // node's (`layout_pass`).
    if (!layout.cell_mode()) return;
    Node& n = node(key);
    if (!n.layout_node) return;
    if (layout.set_role(*n.layout_node, grid_role_of(n, key == root, layout))) layout_dirty = true;
}

void Core::set_display_scale(float scale) {
    if (!(scale > 0.0f) || !std::isfinite(scale)) scale = 1.0f;
    if (scale == m_scale) return;
    m_scale = scale;
    measure_cache.set_pixel_ratio(scale);
    // Frames round to the new pixel grid, and every mounted node is laid out again: text leaves
    // measure to that grid too.
    for (uint32_t n : mounted_layout_nodes(*this)) layout.mark_dirty(n);
    layout.mark_frames(*node(root).layout_node);
    layout_dirty = true;
}

void Core::set_viewport(float width, float height) {
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    relayout_requested = true;
    layout.set_style(*node(root).layout_node, root_style(width, height));
    layout_dirty = true;
    // Breakpoint, orientation and viewport-unit rules read the new size.
    restyle_where(0x0006);
    // Components read the window size from the environment.
    platform::Environment environment =
        surroundings.environment ? *surroundings.environment : platform::Environment{};
    environment.window_size = {geometry::Points{width}, geometry::Points{height}};
    apply_environment(std::move(environment));
}

// --- navigation shaders, and the property hooks whose services the node store owns itself (status
// bars, input accessories, navigation shaders) ---

void Core::set_nav_shader(Key key, std::optional<shader::NavShaderSpec> spec) {
    shader_part.set_nav_shader(key, std::move(spec));
}

void Core::connect_core_hooks() {
    PropHooks& hooks = prop_world.hooks;
    if (!hooks.set_nav_shader)
        hooks.set_nav_shader = [this](Key key, std::optional<shader::NavShaderSpec> spec) {
            set_nav_shader(key, std::move(spec));
        };
    if (!hooks.set_status_bar)
        hooks.set_status_bar = [this](Key key, std::optional<ops::StatusBarSetting> setting) {
            // The low byte is the style (255: none), bit 8 the hidden flag.
            uint16_t packed = 0x00FF;
            if (setting)
                packed = static_cast<uint16_t>(static_cast<uint8_t>(setting->style.value_or(ops::StatusBarStyle::Default)) |
                                               (setting->hidden.value_or(false) ? 0x100 : 0));
            set_status_bar(key, packed);
        };
    if (!hooks.accessory_attached)
        hooks.accessory_attached = [this](Key key, bool attached) { accessory_attached(key, attached); };
}

// --- a text input's settings, from its nodes and the text it is measured with ---

mount::InputConfig input_config(Core& core, Key key) {
    return input_config(core.node_store(), key, core.input_text(key, {}));
}

// --- the event side's own records: finished animations, links and files the platform reports ---

void Core::animations_finished(std::vector<animation::graph::Finished>& records) {
    records = event_state().animations.deliver(std::move(records));
}
void Core::set_url_schemes(std::vector<std::string> schemes) { events::set_url_schemes(event_state(), std::move(schemes)); }
void Core::url_scheme(std::string url, bool page, bool quiet, uint8_t kind) {
    events::take_reported_url(event_state(), std::move(url), page, quiet, kind);
}

// --- lists: the core's entry points, and the scope and calls the lists' passes get ---

ListRound& Core::list_round() { return lists.round_state(); }

void Core::update_list(Key key, bool force, const OuterViewport* outer) {
    core::update_list(list_round_scope(*this), key, force, outer);
}

size_t Core::take_paced_list_binds(size_t budget, std::vector<ListBind>& out) {
    return core::take_paced_list_binds(list_scope(), budget, out);
}

Lists::Lists(Core& core)
    : m_nodes(core.m_store),
      m_ids(core.ids),
      m_layout(core.layout),
      m_layout_records(core.layout_records),
      m_mount(core.mount),
      m_marked(core.marked),
      m_recull(core.recull),
      m_layout_dirty(core.layout_dirty),
      m_cycle(core.cycle),
      m_scale(core.m_scale),
      m_commands(core.commands),
      m_events(core.events),
      m_sticky_nodes(core.sticky_nodes),
      m_sticky_changed(core.sticky_changed),
      m_tree_changed(core.tree_changed),
      m_root(core.root),
      m_width(core.m_width),
      m_height(core.m_height),
      m_mounting(core.mounting),
      m_prop_hooks(core.prop_world.hooks),
      m_services(core) {}

ListRoundScope list_round_scope(Core& core) { return core.lists.round_scope(); }

void ListServices::set_spare(Key key, bool spare) const { m_core.set_spare(key, spare); }
void ListServices::set_left_behind(Key key, bool left) const { m_core.set_left_behind(key, left); }
void ListServices::set_scroll_content(Key key, float width, float height) const {
    m_core.set_scroll_content(key, width, height);
}
void ListServices::request_scroll_by(Key scroll, float delta) const {
    viewport::request_scroll_by(m_core, scroll, delta);
}
void ListServices::request_scroll_to(Key scroll, float offset, bool animated) const {
    viewport::request_scroll_to(m_core, scroll, offset, animated);
}
void ListServices::dependents_dirty(Key scroll) const { viewport::dependents_dirty(m_core, scroll); }
void ListServices::propagate_overflow_from(std::vector<Key> queue) const {
    m_core.propagate_overflow_from(std::move(queue));
}
components::Components& ListServices::comps() const { return m_core.comps(); }
events::EventState& ListServices::event_state() const { return m_core.event_state(); }
void ListServices::emit(ops::Op op) const { components::emit(m_core, std::move(op)); }
void ListServices::add_instance(uint32_t id, components::inner::Cell cell) const {
    components::add_instance(m_core, id, nullptr, cell);
}
void ListServices::add_instance(uint32_t id, components::inner::Row row) const {
    components::add_instance(m_core, id, nullptr, std::move(row));
}
void ListServices::release_component(uint32_t id) const { m_core.release_component(id, {}); }
void ListServices::release_id(uint32_t id) const { m_core.release_id(id); }
void ListServices::drop_slot_target(uint32_t slot) const { m_core.drop_slot_target(slot); }
bool ListServices::handle(uint32_t instance, uint32_t node, ops::EventKind kind,
                          const ops::EventPayload& payload) const {
    return m_core.handle(instance, node, kind, payload);
}

// The virtual lists of the component world hand over to the lists' part.

components::VirtualLists& Core::vlists() { return lists.vlists(); }
void Core::connect_virtual_lists() { lists.connect_virtual_lists(); }
void Core::update_virtual_list(uint32_t list, uint32_t owner_node, element::builder::VirtualListEl element,
                               const element::builder::ListConfig& previous) {
    lists.update_virtual_list(list, owner_node, std::move(element), previous);
}
void Core::bind_virtual_cell(uint32_t list, size_t slot, uint64_t row) { lists.bind_virtual_cell(list, slot, row); }
bool Core::bind_virtual_lists() { return lists.bind_virtual_lists(); }
void Core::release_virtual_list(uint32_t list) { lists.release_virtual_list(list); }
element::reactive::Signal<size_t> Core::list_count(uint32_t list, size_t initial) {
    return lists.list_count(list, initial);
}
std::optional<element::reactive::Owner> Core::list_component_owner(bool has_list, uint32_t list) {
    return lists.list_component_owner(has_list, list);
}
element::builder::ListConfig Core::bind_list_layout(
    uint32_t list, element::builder::ListConfig config,
    const std::vector<std::shared_ptr<const std::function<void(element::builder::ListConfig&)>>>& binders) {
    return lists.bind_list_layout(list, std::move(config), binders);
}
void Core::wrap_row(uint32_t node, components::inner::RowFn wrapper) { lists.wrap_row(node, std::move(wrapper)); }
void Core::report_viewable(uint32_t list) { lists.report_viewable(list); }
void Core::apply_virtual_rows(uint32_t list, uint32_t count, std::shared_ptr<const std::vector<uint64_t>> keys) {
    lists.apply_virtual_rows(list, count, std::move(keys));
}
bool Core::viewable_changed(uint32_t list, const ops::EventPayload& payload) {
    return lists.viewable_changed(list, payload);
}
size_t Core::pace_list_binds(time::Instant started, std::vector<ListBind>& out) {
    return lists.pace_list_binds(started, out);
}
void components::wrap_slot_rows(Core& core, uint32_t list, element::builder::ElNode& slot, uint32_t host) {
    core.lists.wrap_slot_rows(list, slot, host);
}
std::pair<element::builder::ElNode, std::optional<std::string>> components::build_virtual_cell(
    Core& core, uint32_t id, components::Instance& instance) {
    return core.lists.build_virtual_cell(id, instance);
}

// --- overlays: the overlays' part bound to the core, the overlay functions over the core handing
// over to it, and the calls the overlays make into other concerns ---

OverlayPart::OverlayPart(Core& core)
    : m_nodes(core.m_store),
      m_ids(core.ids),
      m_layout(core.layout),
      m_layout_records(core.layout_records),
      m_windows(core.windows),
      m_environment(core.surroundings.environment),
      m_root(core.root),
      m_scale(core.m_scale),
      m_width(core.m_width),
      m_height(core.m_height),
      m_mount(core.mount),
      m_events(core.events),
      m_marked(core.marked),
      m_recull(core.recull),
      m_world(core.settling.overlays),
      m_pending_roots(core.pending_roots),
      m_pending_scrollbars(core.pending_scrollbars),
      m_layout_dirty(core.layout_dirty),
      m_mounting(core.mounting),
      m_services(core) {}

OverlayRoundScope overlay_round_scope(Core& core) { return core.overlay_part.round_scope(); }

namespace overlay {

void made(Core& core, Key key) { core.overlay_part.made(key); }
void fix_view(Core& core, Key key) { core.overlay_part.fix_view(key); }
void unfix_view(Core& core, Key key) { core.overlay_part.unfix_view(key); }
void forget(Core& core, Key key) { core.overlay_part.forget(key); }
uint32_t room_node(Core& core, Key key) { return core.overlay_part.room_node(key); }
void drop_room(Core& core, Key key) { core.overlay_part.drop_room(key); }
OverlayState* state(Core& core, Key key) { return core.overlay_part.state(key); }
const OverlayState* state(const Core& core, Key key) { return core.overlay_part.state(key); }
void touched(Core& core, Key key) { core.overlay_part.touched(key); }
bool is_hint(const Core& core, Key key) { return core.overlay_part.is_hint(key); }
std::optional<Key> hint_anchor(const Core& core, Key key) { return core.overlay_part.hint_anchor(key); }
void hint_changed(Core& core, Key key, bool shown, HintReason reason) {
    core.overlay_part.hint_changed(key, shown, reason);
}
void cancel_hint_task(Core& core, OverlayState& state) { core.overlay_part.cancel_hint_task(state); }
void rewatch(Core& core, const Watched& before, const Watched& after, uint8_t bit) {
    core.overlay_part.rewatch(before, after, bit);
}
void set_native_anchor(Core& core, Key key, const NativeOverlayAnchor& anchor) {
    core.overlay_part.set_native_anchor(key, anchor);
}
void set_tooltip(Core& core, Key key, bool has, uint32_t content) { core.overlay_part.set_tooltip(key, has, content); }
void detach_tooltip_content(Core& core, uint32_t content) { core.overlay_part.detach_tooltip_content(content); }
std::optional<uint32_t> last_native_in(const Core& core, Key key) { return core.overlay_part.last_native_in(key); }
void press_outside(Core& core, const std::vector<uint32_t>& pressed, float x, float y) {
    core.overlay_part.press_outside(pressed, x, y);
}
bool cancel(Core& core) { return core.overlay_part.cancel(); }
std::vector<JsEvent> context_menu_presses_outside(Core& core, uint32_t target, float x, float y, uint32_t last) {
    return core.overlay_part.context_menu_presses_outside(target, x, y, last);
}
void escape(Core& core) { core.overlay_part.escape(); }
void hover_hints(Core& core, uint32_t node, bool entered) { core.overlay_part.hover_hints(node, entered); }
void show_hint(Core& core, uint32_t id) { core.overlay_part.show_hint(id); }
void touch_hints(Core& core, const ops::TouchEvent& event) { core.overlay_part.touch_hints(event); }

// Placement over the whole core (overlay_place.h).
ResolvedAnchor resolved_anchor(const Core& core, Key key) { return resolved_anchor(core.overlay_view(), key); }
std::optional<Rect> page_rect(const Core& core, Key key) { return page_rect(core.overlay_view(), key); }
std::optional<HostBounds> host_bounds(const Core& core, uint32_t host) {
    return host_bounds(core.overlay_view(), host);
}
std::optional<std::pair<float, float>> anchored_room(const Core& core, Key key, uint32_t host,
                                                     const HostBounds& bounds) {
    return anchored_room(core.overlay_view(), key, host, bounds);
}
std::pair<float, float> overlay_origin(Core& core, Key key, const Rect& box) {
    return overlay_origin(core.overlay_scope(), key, box);
}
std::optional<Key> framed(const Core& core, Key key) { return framed(core.overlay_view(), key); }
std::optional<FramedBox> framed_box(const Core& core, Key key) { return framed_box(core.overlay_view(), key); }


}  // namespace overlay

tl::expected<void, ApplyError> OverlayServices::insert(uint32_t parent_id, uint32_t child_id,
                                                       std::optional<uint32_t> anchor) const {
    return m_core.insert(parent_id, child_id, anchor);
}
tl::expected<void, ApplyError> OverlayServices::release(uint32_t id) const { return m_core.release(id); }
void OverlayServices::hint_changed(Key key, bool shown, HintReason reason) const {
    overlay::hint_changed(m_core, key, shown, reason);
}
void OverlayServices::cancel_hint_task(OverlayState& state) const {
    overlay::cancel_hint_task(m_core, state);
}
void OverlayServices::rewatch(const Watched& before, const Watched& after, uint8_t bit) const {
    overlay::rewatch(m_core, before, after, bit);
}
tl::expected<void, ApplyError> OverlayServices::apply_op(ops::Op op) const { return m_core.apply_op(std::move(op)); }
void OverlayServices::detach(Key key) const { m_core.detach(key); }
void OverlayServices::unlink(Key key, bool emit) const { m_core.unlink(key, emit); }
void OverlayServices::element_child_changed(Key key) const { m_core.element_child_changed(key); }
void OverlayServices::sync_layout_style(Key key) const { m_core.sync_layout_style(key); }
void OverlayServices::release_bar(Key host) const { scrollbars::release(m_core, host); }
uint32_t OverlayServices::take_id() const { return m_core.comps().take_id(); }
uint64_t OverlayServices::start_hint_task(uint32_t node, time::Duration delay, uint32_t overlay_id) const {
    auto task = element::task::act_after(m_core.comps().executor, node, delay,
                                         element::task::Action::of(actions::ShowHint{overlay_id}));
    const uint64_t id = task.id();
    m_core.event_state().hint_tasks.emplace(id, std::move(task));
    return id;
}
void OverlayServices::forget_hint_task(uint64_t task) const {
    if (m_core.event_store) m_core.event_store->hint_tasks.erase(task);
}
void OverlayServices::drop_hint_task(uint64_t task) const {
    forget_hint_task(task);
    if (m_core.component_store) m_core.component_store->executor->cancel(task);
}
std::vector<uint32_t> OverlayServices::hint_tooltips() const { return core::hint_tooltips(m_core); }
std::vector<std::pair<uint32_t, OverlayServices::Key>> OverlayServices::overlay_depths(
    const std::vector<Key>& overlays) const {
    return core::overlay_depths(m_core, overlays);
}
std::vector<OverlayServices::Key> OverlayServices::hint_touches(const std::vector<Key>& open) const {
    return core::hint_touches(m_core, open);
}
std::vector<OverlayServices::Key> OverlayServices::overlay_hover(const std::vector<Key>& open, Key node) const {
    return core::overlay_hover(m_core, open, node);
}

// The component store, made on first use with what its components measure text by.
namespace {

// What components measure (`ambient::text_metrics`): the core's own text engine, and on a cell grid
// whole cells, as the layout measures a text leaf, so that what a component works out from a
// measurement lines up with the frames the layout gives it.
canvas::TextMetrics measure_for_components(Core& core, const canvas::CanvasFont& font, std::string_view text) {
    if (!core.text_engine) return {};
    if (const auto& cell = core.measure_cache.cell()) {
        auto attributed = std::make_shared<kiv_core::text::AttributedText>();
        attributed->no_wrap = true;
        attributed->push_run(text, font.text_style());
        auto prepared = core.text_engine->prepare_aligned(attributed, kiv_core::text::AttachmentAlignments{});
        if (!prepared) return {};
        const geometry::Size<float> size = core.text_engine->measure(*prepared, false, 0);
        auto cells = [](float side, float unit) { return unit * std::max(std::ceil(side / unit - 0.001f), 0.0f); };
        return {cells(size.width, cell->width), cells(size.height, cell->height), 0.0f};
    }
    const canvas::LineMetrics m = canvas::line_metrics(*core.text_engine, font, text);
    return {m.width, m.ascent, m.descent};
}

}  // namespace

components::Components& Core::comps() {
    if (!component_store) {
        component_store = std::make_unique<components::Components>();
        component_store->runtime.set_measure(
            [this](const canvas::CanvasFont& font, std::string_view text) { return measure_for_components(*this, font, text); });
    }
    return *component_store;
}

std::shared_ptr<const ::kiv_core::classes::ClassList> Core::class_list_of(uint32_t id) const {
    auto k = key(id);
    if (!k) return nullptr;
    const classes::NodeClasses& c = node(*k).cls;
    return c.parts ? c.parts->own_list : c.classes;
}

// The event side's state, made on first use with the hooks through which the node store reaches it.
events::EventState& Core::event_state() {
    if (event_store) return *event_store;
    event_store = std::make_shared<events::EventState>();
    // The commands the node store takes out of the command stream, and the ops the component side
    // must see first, come here.
    components.block_native = [this](uint32_t id, bool block) { block_native(0, block, id); };
    components.clear_responder = [this] { block_native(0, false, 0); };
    components.cancel_press = [this](uint32_t id) { cancel_press(id); };
    components.intercept = [this](ops::Op op) { return intercept(std::move(op)); };
    // A script's evaluation in a web view: its answer, or the failure, settles the script's call.
    components.start_web_evaluation = [this](ops::op::Evaluate evaluation) {
        const uint32_t call = evaluation.reply ? evaluation.reply->call() : 0;
        start_web_evaluation(
            evaluation.node, std::move(evaluation.script), time::Duration::from_millis(evaluation.timeout_ms),
            [this, call](tl::expected<element::Json, element::system::JsError> answer) {
                apply_action(element::task::Action::of(actions::Settle{call, std::move(answer)}));
            },
            nullptr);
    };
    connect_component_hosts(*this);
    event_store->show_hint = [this](uint32_t id) { overlay::show_hint(*this, id); };
    return *event_store;
}

// --- the concerns' views of the core (store/nodes_view.h and the views over it) ---
NodesView::NodesView(Core& core) : whole(core), store(core.node_store()), ids(core.ids), settling(core.settling) {}
// The functions over a view of a const core only read through it.
NodesView::NodesView(const Core& core) : NodesView(const_cast<Core&>(core)) {}

RoundView::RoundView(Core& core)
    : NodesView(core),
      layout(core.layout),
      prop_world(core.prop_world),
      class_core(core.class_core),
      mount(core.mount),
      component_store(core.component_store),
      reordered(core.components.reordered),
      followers(core.followers),
      root(core.root),
      tree_changed(core.tree_changed),
      follow_due(core.follow_due),
      layout_dirty(core.layout_dirty),
      batches(core.batches) {}
components::Components& RoundView::comps() const { return whole.comps(); }
void RoundView::apply_actions() const { whole.apply_actions(); }
void RoundView::mark(Key key, uint32_t bits) const { whole.mark(key, bits); }
void RoundView::states_changed(Key key) const { whole.states_changed(key); }
void RoundView::update_focus_visible() const { whole.update_focus_visible(); }
bool RoundView::mark_pointer_auto(Key key, uint8_t inherited) const { return whole.mark_pointer_auto(key, inherited); }
bool RoundView::insert(uint32_t parent_id, uint32_t child_id, std::optional<uint32_t> anchor) const {
    return whole.insert(parent_id, child_id, anchor).has_value();
}
void RoundView::set_frame(Key key, std::array<float, 4> frame) const { whole.set_frame(key, frame); }
bool RoundView::update_overflow(Key key) const { return whole.update_overflow(key); }
void RoundView::deny(std::string message) const { whole.deny(std::move(message)); }
follow::Following* Core::following(Key key, bool create) { return round::following(*this, key, create); }
void Core::connect_follow_hooks() { round::connect_follow_hooks(*this); }
std::vector<desktop::MenuItem> Core::check_menu_icons(const std::vector<desktop::MenuItem>& menu) {
    return round::check_menu_icons(*this, menu);
}

components::Components& ActionsView::comps() const { return whole.comps(); }
void ActionsView::apply_actions() const { whole.apply_actions(); }
void ActionsView::apply_action(element::task::Action action) const { whole.apply_action(std::move(action)); }
void ActionsView::component_failed(uint32_t id, std::string message) const {
    whole.component_failed(id, std::move(message));
}
EventsView::EventsView(Core& core)
    : ActionsView(core),
      store(core.node_store()),
      ids(core.ids),
      event_store(core.event_store),
      commands(core.commands),
      layout_seeds(core.layout_seeds) {}
events::EventState& EventsView::event_state() const { return whole.event_state(); }
void EventsView::answer_host(uint64_t id, tl::expected<element::Json, element::system::JsError> result) const {
    whole.answer_host(id, std::move(result));
}
void EventsView::answer_open_url(uint32_t id, bool opened) const { whole.answer_open_url(id, opened); }
void EventsView::answer_clipboard(uint32_t id, const events::ClipboardAnswer& answer) const {
    whole.answer_clipboard(id, answer);
}
void EventsView::answer_image_info(uint32_t id, tl::expected<element::task::ImageSize, std::string> result) const {
    whole.answer_image_info(id, std::move(result));
}
void EventsView::url_scheme(std::string url, bool page, bool quiet, uint8_t kind) const {
    whole.url_scheme(std::move(url), page, quiet, kind);
}
void EventsView::keep_window_placement(uint32_t window_id, const desktop::window_state::WindowPlacement& placement,
                                       bool shown) const {
    whole.keep_window_placement(window_id, placement, shown);
}

// The core's operations that live with the event side (events/events_view.h).
void Core::take_fetches(std::vector<std::pair<uint32_t, platform::HttpRequest>>& requests,
                        std::vector<uint32_t>& abandoned) {
    actions::take_fetches(*this, requests, abandoned);
}
bool Core::fetch_event(uint32_t id, platform::FetchEvent event) { return actions::fetch_event(*this, id, std::move(event)); }
void Core::fetch_refused(uint32_t id, std::string message, std::string url) {
    actions::fetch_refused(*this, id, std::move(message), std::move(url));
}
void Core::start_web_evaluation(uint32_t node, std::string script, time::Duration limit,
                                std::function<void(tl::expected<element::Json, element::system::JsError>)> deliver,
                                std::function<bool()> awaited) {
    actions::start_web_evaluation(*this, node, std::move(script), limit, std::move(deliver), std::move(awaited));
}
void Core::web_view_released(uint32_t node) { actions::web_view_released(*this, node); }
bool Core::start_quit() { return actions::start_quit(*this); }
void Core::answer_host(uint64_t id, tl::expected<element::Json, element::system::JsError> result) {
    events::answer_host(*this, id, std::move(result));
}
void Core::answer_open_url(uint32_t id, bool opened) { events::answer_open_url(*this, id, opened); }
void Core::answer_clipboard(uint32_t id, const events::ClipboardAnswer& answer) {
    events::answer_clipboard(*this, id, answer);
}
void Core::answer_image_info(uint32_t id, tl::expected<element::task::ImageSize, std::string> result) {
    events::answer_image_info(*this, id, std::move(result));
}
void Core::open_url_on_platform(uint32_t id, std::string url) { events::open_url_on_platform(*this, id, std::move(url)); }
std::optional<element::reactive::Owner> EventsView::state_owner(uint32_t instance) const {
    return whole.state_owner(instance);
}
void EventsView::flush_component_emits() const { whole.flush_component_emits(); }
void Core::initialize_layout_listeners(
    uint32_t owner, uint32_t node,
    const std::vector<std::pair<ops::EventKind, element::builder::Listener<ops::EventPayload>>>& fresh,
    const std::vector<std::tuple<uint32_t, ops::EventKind, element::builder::Listener<ops::EventPayload>>>& old) {
    core::initialize_layout_listeners(*this, owner, node, fresh, old);
}
bool Core::run_layout_seeds() { return core::run_layout_seeds(*this); }
components::Components& ComponentsView::comps() const { return whole.comps(); }
void ComponentsView::unlink(Key child, bool emit) const { whole.unlink(child, emit); }
void ComponentsView::detach_id(uint32_t id) const { whole.detach_id(id); }
std::optional<uint32_t> Core::shown_place(const std::vector<uint32_t>& places) { return views::shown_place(*this, places); }
void Core::forget_render_place(uint32_t id) { views::forget_render_place(*this, id); }
void Core::remove_render_holder(uint32_t id, bool forget) { views::remove_render_holder(*this, id, forget); }

}  // namespace kiv_core::core
