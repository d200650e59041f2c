#pragma once
// The engine core: the node store addressed by front-end ids, the layout tree, the text engine and
// caches, and the queues of mount items, commands and script events that a commit hands out. It
// lives on the engine thread; ops come in through `apply`, and every change of a node that the
// platform must hear about goes through `mark` (or, for structure, straight into `mount`).

#include "kiv-core/animation/finished.h"
#include "kiv-core/core/store/apply_error.h"
#include "kiv-core/core/text/inline_text.h"
#include "kiv-core/core/scroll/scroll_content.h"
#include "kiv-core/core/round/settling.h"
#include "kiv-core/core/windows/windows.h"
#include "kiv-core/core/actions/media_access.h"
#include "kiv-core/id_table/id_table.h"
#include "kiv-core/core/events/events_view.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/core/layout/apart.h"
#include "kiv-core/core/layout/layout.h"
#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/lists/list_scope.h"
#include "kiv-core/core/lists/lists.h"
#include "kiv-core/core/overlays/overlay_part.h"
#include "kiv-core/core/store/node.h"
#include "kiv-core/core/store/node_store.h"
#include "kiv-core/core/props/props.h"
#include "kiv-core/core/round/mounting.h"
#include "kiv-core/core/round/round.h"
#include "kiv-core/core/shaders/shader_part.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/text/measure_cache.h"
#include "kiv-core/text/text_engine.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace kiv_core::element::value {
class SharedString;
}
namespace kiv_core::element {
using value::SharedString;
}
namespace kiv_core::element::builder {
struct ElNode;
struct Attrs;
}
namespace kiv_core::element::style {
class StyleRefinement;
}
namespace kiv_core::element::component {
class AnyInstance;
struct ComponentSpec;
struct Root;
class Registry;
}
namespace kiv_core::classes {
struct ClassList;
}
namespace kiv_core::core::components {
struct Components;
struct Expanded;
struct Identity;
struct Instance;
}
namespace kiv_core::core::views {
struct Bound;
}
namespace kiv_core::core::components {
struct RootContext;
struct Anchor;
}
namespace kiv_core::platform {
struct Environment;
}
namespace kiv_core::element::tokens {
class Tokens;
}
namespace kiv_core::i18n {
class Translations;
}
namespace kiv_core::classes {
struct Space;
}
namespace kiv_core::core::events {
struct EventState;
struct ClipboardAnswer;
}
namespace kiv_core::ops {
struct KeyBindingList;
}
namespace kiv_core::platform {
struct FetchEvent;
struct HttpRequest;
}
namespace kiv_core::element::responder {
struct ResponderEl;
}
namespace kiv_core::element::builder {
class AnyEvent;
template <typename T>
class Listener;
}
namespace kiv_core::element::system {
class JsError;
}
namespace kiv_core::desktop {
class DesktopCommand;
}
namespace kiv_core::element::task {
class Action;
struct ImageSize;
}
namespace kiv_core::element::reactive {
class Owner;
}
// Virtual lists of the component world.
namespace kiv_core::element::reactive {
template <typename T>
class Signal;
}
namespace kiv_core::element::builder {
struct VirtualListEl;
struct ListConfig;
class Position;
}  // namespace kiv_core::element::builder

namespace kiv_core::desktop {
struct MenuItem;
}

namespace kiv_core::core {

// Lists: the round's list queues, a parent viewport handed to a list update, a list's binds.
struct ListRound;
struct OuterViewport;
struct ListBind;
namespace components {
struct VirtualLists;
struct Child;
}  // namespace components

// The scroll views' and the windows' parts (scroll/scroll_part.h, windows/window_part.h).
class ScrollPart;
class WindowPart;

using ApplyResult = tl::expected<void, ApplyError>;

// What the component world does with an op it intercepts.
struct Interception {
    enum class Outcome : uint8_t { Consumed, Failed, Handed };
    Outcome outcome = Outcome::Handed;
    ApplyError error;
    std::optional<ops::Op> op;
};

// The parts of the component world the node store calls into. The component machinery fills the
// hooks; unset hooks do nothing.
struct Components {
    // Interceptors registered by components (drag handles, key maps, native commands).
    uint32_t interceptors = 0;
    std::function<Interception(ops::Op)> intercept;
    bool webviews_available = true;
    // Parents whose children moved, for components that watch order; each id once in a row.
    std::vector<uint32_t> reordered;
    ops::StatusBarConfig status_bar;
    bool status_bar_changed = false;
    std::function<void(ops::op::Evaluate)> start_web_evaluation;
    std::function<void(uint32_t id, bool block)> block_native;
    std::function<void()> clear_responder;
    std::function<void(uint32_t id)> cancel_press;
    // Whether the native call's posts run now or wait (set while a native call runs).
    bool posts_busy = false;
};

class Core {
public:
    Core(std::shared_ptr<text::TextEngine> text_engine, float width, float height);
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    ~Core();

    // --- store ---
    tl::expected<Key, ApplyError> key(uint32_t id) const;
    tl::expected<Key, ApplyError> alloc(uint32_t id, NodeKind kind, ops::Tag tag);
    void mark(Key key, uint32_t bits);
    void deny(std::string message);
    void became(Key key, kiv_layout::Style layout_style);
    Node& node(Key key) { return m_store.node(key); }
    const Node& node(Key key) const { return m_store.node(key); }
    bool contains(Key key) const { return m_store.contains(key); }
    size_t node_count() const { return m_store.count(); }
    // The nodes by slot, for the parts that need nothing else of the core.
    NodeStore& node_store() { return m_store; }
    const NodeStore& node_store() const { return m_store; }

    // --- operations ---
    ApplyResult apply(ops::Op op);
    ApplyResult apply_op(ops::Op op);
    // What a Create or a CreateText op does, for the engine's own nodes that come with no op.
    ApplyResult create(uint32_t id, ops::Tag tag);
    ApplyResult create_text(uint32_t id, element::SharedString text);
    void discard_ops(std::vector<ops::Op> remaining);

    // --- properties ---
    ApplyResult set_prop(uint32_t id, const ops::Prop& prop);

    // --- tree edits ---
    ApplyResult insert(uint32_t parent_id, uint32_t child_id, std::optional<uint32_t> anchor);
    void unlink(Key child, bool emit);
    void detach(Key key);
    ApplyResult release(uint32_t id);
    // `release` of a raw text held compact, without making it full first; false (nothing done)
    // where its parent asks more of a leaving child than a plain text block does.
    bool release_compact_text(uint32_t id, Key key);
    void leave_parent(Key parent, Node& p, Key child);
    void leave_queues(Key key);
    void restack(Key key);
    // The parent's id and the id of the child's next sibling.
    std::pair<uint32_t, std::optional<uint32_t>> retag_position(Key parent, Key child) const;

    // --- mounting ---
    // Making views and placing them (round/mounting.h); the core's operations hand over to it.
    Mounting mounting{*this};
    friend class Mounting;
    uint32_t mount_state(Key key) { return mounting.mount_state(key); }
    void ensure_created(Key key) { mounting.ensure_created(key); }
    void emit_frames(Key key) { mounting.emit_frames(key); }
    void emit_frames_in(Key key, bool hidden, float ox, float oy) {
        mounting.emit_frames_in(key, hidden, ox, oy);
    }
    void set_frame(Key key, std::array<float, 4> frame) { mounting.set_frame(key, frame); }
    void report_frame(Key key) { mounting.report_frame(key); }
    void take_events(std::vector<JsEvent>& destination);
    // The native sibling a child's view goes before: the next created, non-inline, non-fixed
    // sibling in stacking order.
    std::optional<uint32_t> native_before(Key parent, Key child) const;
    // The same for a child known to sit at `position` in its parent's children.
    std::optional<uint32_t> native_before(Key parent, Key child, size_t position) const;
    // Where a layout child newly at `index` in its parent's children goes among the parent's
    // layout children.
    size_t layout_index(Key parent, size_t index) const;

    // --- upkeep ---
    void remount();
    void sync_kept();
    void set_spare(Key key, bool spare);
    ShaderResult compile(std::string_view source);

    // --- style ---
    // `records`, when given, holds the shared records an equal style made before, and is given them
    // when it holds none.
    ApplyResult set_style(Key key, const style::Style& style, classes::AppliedRecords* records = nullptr);
    // Nodes with sticky insets, in the order they became sticky.
    std::vector<Key> sticky_nodes;
    bool sticky_changed = false;
    // Re-derives the layout node's style from the node's kept layout style and its kind.
    void sync_layout_style(Key key);
    // Hands the effective text colour down to a node that has none of its own.
    void pass_color(Key key, std::optional<style::Color> color);
    // Marks the text blocks below the node that inherit its text style.
    void mark_inheriting_text(Key key);
    // Marks the images and canvases in the subtree that draw in the current colour.
    void mark_current_color_users(Key key);

    // --- text measurement ---
    // The size of a text context for a query, from (in this order) its previous query, its fit
    // range, the shared cache, and only then the text engine; rounded up to the device-pixel grid.
    geometry::Size<float> measure_text(TextContext& text, bool has_width, float width);
    // Live resizing: texts measured in an earlier round keep their size until the resize ends.
    void set_resizing(bool on);
    bool resizing = false;
    uint32_t resize_generation = 0;

    // --- commit ---
    // Sends what the marks ask for, lays the tree out when it changed, emits frames and hands the
    // queued items out; none when nothing was queued.
    std::optional<mount::MountBatch> commit();
    // Turns each marked node's dirty bits into its mount items.
    void flush();
    void layout_round();

    float display_scale() const { return m_scale; }
    void set_display_scale(float scale);
    void set_viewport(float width, float height);

    // Fields shared by the engine's parts.
    Components components;
    IdTable ids;
    LayoutTree layout;
    std::shared_ptr<text::TextEngine> text_engine;
    // Makes the text engines of the threads that lay out the many children of a container side by
    // side; without it every layout stays on the engine thread.
    std::function<std::shared_ptr<text::TextEngine>()> text_engine_maker;
    // Fonts registered with the text engine so far.
    uint32_t font_registrations = 0;
    text::MeasureCache measure_cache;
    // Shader compilation and transition shaders (shaders/shader_part.h); `compile` and
    // `set_nav_shader` hand over to it.
    ShaderPart shader_part{m_store, marked, recull};
    // The part's compiler and cache, under the names the engine sets and reads them by.
    std::shared_ptr<ShaderCompiler>& shader_compiler = shader_part.compiler;
    ShaderCache& shaders = shader_part.cache;
    std::vector<mount::MountItem> mount;
    std::vector<std::pair<uint32_t, ops::Command>> commands;
    std::vector<JsEvent> events;
    std::vector<Key> marked;
    std::vector<Key> pending_roots;
    std::vector<Key> pending_scrollbars;
    // The deferred nodes (stand-ins and placeholders), by key, with their ids.
    std::unordered_map<Key, uint32_t> cullables;
    // Ids the culling pass listed for the script side since events were last taken.
    std::vector<uint32_t> culled_ids;
    std::set<std::string> denials;
    std::optional<ops::LayoutAnimation> root_layout_animation;
    size_t node_limit = std::numeric_limits<size_t>::max();
    Key root = 0;
    bool layout_dirty = true;
    bool recull = false;
    bool tree_changed = false;
    bool relayout_requested = false;
    uint64_t batches = 0;
    // Nodes the platform asked to keep rendered, the focused node, and the lists kept last time.
    std::vector<uint32_t> kept_ids;
    std::optional<std::pair<Key, uint32_t>> focused;
    std::vector<Key> kept_lists;
    // Raw-text and text nodes waiting for their text to be laid out and sent, each once, in the
    // order they were first queued; a released node's entry is left as `NO_KEY`.
    std::vector<Key> text_queue;
    // By key, where the node stands in the queue plus one (0: not queued), so that queueing and
    // releasing take a step each however long the queue (every label of a list in one batch).
    std::vector<uint32_t> text_queue_places;

    // --- components: reconciliation, component rendering and the instance lifecycle ---
    using ClassListPair = std::pair<std::shared_ptr<const ::kiv_core::classes::ClassList>, std::shared_ptr<const ::kiv_core::classes::ClassList>>;
    // The component store, made on first use.
    components::Components& comps();
    components::Expanded reconcile_node(std::optional<components::Expanded> old, element::builder::ElNode element,
                                        components::Identity identity, uint32_t owner,
                                        components::Instance& instance);
    std::vector<components::Expanded> reconcile_children(uint32_t parent, std::vector<components::Expanded> olds,
                                                         std::vector<element::builder::ElNode> news, uint32_t owner,
                                                         components::Instance& instance);
    void apply_attrs_over(uint32_t id, const element::builder::Attrs& fresh, const element::builder::Attrs& old);
    ClassListPair apply_el_styles(uint32_t id, const element::style::StyleRefinement& fresh,
                                  const element::style::StyleRefinement& old, ClassListPair old_lists,
                                  const std::optional<element::SharedString>& app_class,
                                  std::shared_ptr<const ::kiv_core::classes::ClassList> user);
    ClassListPair apply_styles(uint32_t id, const element::style::StyleRefinement& fresh,
                               const element::style::StyleRefinement& old, ClassListPair old_lists,
                               std::shared_ptr<const ::kiv_core::classes::ClassList> extra);
    void render_components();
    void component_failed(uint32_t id, std::string message);
    void mount_root(const element::component::Root& root);
    void expand_root(uint32_t id, components::Instance& instance, element::builder::ElNode element);
    void create_instance_of(uint32_t id, std::string_view name,
                            std::unique_ptr<element::component::AnyInstance> (*make)(),
                            std::shared_ptr<const element::component::ComponentSpec> (*spec)());
    void release_component(uint32_t id, const std::vector<uint32_t>& keep);
    void release_expanded(components::Expanded record);
    void release_id(uint32_t id);
    void detach_id(uint32_t id);
    // Runs due timers and ready tasks of components: at most 64 rounds per turn.
    void run_component_tasks();
    // The class list last set on a node (none when it has none).
    std::shared_ptr<const ::kiv_core::classes::ClassList> class_list_of(uint32_t id) const;
    std::unique_ptr<components::Components> component_store;
    // --- property families ---
    // Capability rules, services other parts hand properties to, and core-wide lists of the families.
    PropWorld prop_world;
    // Each property family reaches the store's private services (text blocks, text queue).
    friend struct PropDispatch;
    // --- style classes and restyling ---
    // Classes on nodes.
    void set_classes(Key key, std::optional<std::string> app_class, std::optional<std::vector<std::string>> names);
    void set_class_list(Key key, classes::SharedList list);
    void set_part_style(Key key, classes::Part part, classes::SharedPatch patch);
    void set_part_class(Key key, classes::Part part, std::string_view text);
    void set_part_class_list(Key key, classes::Part part, classes::SharedList list);
    void part_changed(Key key, classes::Part part);
    std::optional<style::Style> part_resolved(Key key, classes::Part part);
    void resolve_classes(Key key, float ch, style::Style& style, kiv_core::classes::ClassProps& props);
    std::optional<kiv_core::classes::Space> space_of(Key key) const;
    bool is_element_child(Key key) const;
    uint8_t position_bits(Key key) const;
    // Restyling.
    void restyle(Key key);
    void restyle_where(uint16_t mask);
    void restyle_subtree(Key key);
    void states_changed(Key key);
    void set_node_states(Key key, uint16_t reported);
    void hold_pressed(bool held, uint32_t id);
    void set_disabled(Key key, bool disabled);
    void set_accessibility_states(Key key, uint16_t bits);
    void set_projected_states(Key key, uint16_t states);
    void set_projected_data(Key key, std::vector<std::string> tokens);
    void update_focus_visible();
    void groups_changed(Key key, std::optional<Key> new_parent);
    void positions_changed(Key parent);
    void spacing_changed(Key parent, std::optional<Key> changed);
    void ch_changed(Key key);
    float zero_advance(const classes::FontKey& font);
    // What a tree edit changes for classes: groups, positions, spacing, colour and `ch`.
    void classes_inserted(Key parent, Key child);
    void classes_unlinked(Key parent, Key child);
    // The queued restyles of the commit: `ch` checks, colour changes and focus-visible.
    // Round phases 4 and 5: nodes whose inherited colour, then whose `ch` size, may have changed.
    void restyle_color_queue();
    void restyle_ch_queue();
    // Class-derived properties and inheritance.
    // `shared`, when given, holds `props` already: the node holds that record instead of a copy.
    void set_class_props(Key key, const kiv_core::classes::ClassProps& props,
                         const classes::SharedProps* shared = nullptr);
    void inherit_color_from(Key key, std::optional<style::Color> color);
    void pointer_events_moved(Key key);
    bool mark_pointer_auto(Key key, uint8_t inherited);
    // The view style the platform gets: the node's own, with the parent's perspective put in front
    // of a transform that tilts the view out of the screen's plane.
    style::ViewStyle mounted_view_style(Key key) const;
    // Queues the node for a restyle at the commit when its inline style or classes read the
    // current colour; called as the inherited colour changes.
    void queue_color_reader(Key key);
    // Whether the node's style is resolved here from its classes, inline style and spacing rather
    // than taken as the front end computed it.
    bool class_styled(Key key) const;
    // Class environment, appearance and theme.
    void apply_class_environment(uint64_t packed);
    void set_appearance(uint8_t appearance);
    void set_class_theme(std::string_view json);
    // Points the property dispatch's class hooks at the class handling above.
    void connect_class_hooks();
    std::vector<Key> nodes_with_class_text(uint16_t mask) const;
    std::vector<std::tuple<Key, classes::Part, std::string>> part_class_strings() const;
    std::vector<std::pair<Key, classes::Part>> parts_to_refresh() const;
    classes::CoreClasses class_core;
    // The root viewport and the end of the slot range, for class evaluation and slot-order walks.
    std::pair<float, float> viewport_size() const { return {m_width, m_height}; }
    Key slot_end() const { return m_store.end(); }
    // --- layout passes and node queries ---
    // A leaf laid out by `style` around what its content (`context`, the node's own) measures.
    kiv_layout::LayoutOutput measure_leaf_layout(uint32_t layout_node, const kiv_layout::LayoutInput& input,
                                                 LeafContext* context, const kiv_layout::Style& style);
    LayoutRecords layout_records;
    // Runs the layout engine's work for many children of one container (`kiv_layout::LayoutTree::
    // for_each_apart`), side by side on the layout crew's threads when there is enough of it.
    void run_apart(std::size_t count, kiv_layout::ApartBody body);
    // What text measuring uses on the calling thread.
    Measuring text_measuring();
    // The view and text styles made last, handed to the next node whose style equals one of them.
    struct SharedStyles {
        RecentShare<style::ViewStyle> views;
        RecentShare<style::TextStyle> texts;
    };
    SharedStyles shared_styles;

private:
    bool is_inline(const Node& child) const;
    bool is_layout_child(const Node& parent, const Node& child) const;
    void set_inline(Key key, bool on);
    void mark_text_block(Key key);
    void queue_text(Key key);
    // `context` is the layout node's own, as the layout pass hands it over.
    kiv_layout::Size<float> measure_leaf(uint32_t layout_node, LeafContext* context,
                                         const kiv_layout::Size<std::optional<float>>& known,
                                         const kiv_layout::Size<kiv_layout::AvailableSpace>& available);
    void collect_text(Key key);
    // The text a text block shows, collected from its subtree over what `inheritance` resolves its
    // ancestors to hand down. It only reads the tree: layout's crew threads collect the texts they
    // measure that are not kept (`TextContext::on_demand`), each with an inheritance of its own.
    std::shared_ptr<text::AttributedText> collected_text(Key key, TextInheritance& inheritance,
                                                         text::AttachmentAlignments& alignments);
    void flush_node(Key key);
    // What ancestors hand down to text blocks, kept through one flush.
    TextInheritance text_inheritance;
    PreparedTexts prepared_texts;
    RecentTexts recent_texts;
    // The layout crew and its threads' measuring, made when a container first has enough children.
    LayoutApart* layout_apart();
    std::unique_ptr<LayoutApart> m_apart;

    NodeStore m_store;
    float m_width = 0, m_height = 0;
    float m_scale = 1.0f;

public:
    // --- text measurement, inline text, windows and screens, scroll content, detached layout ---
    // The widest piece of the text between two line-break opportunities, computed once per text.
    float min_content_width(TextContext& text);
    // The attributed text an Input node shows for `text`.
    text::AttributedText input_text(Key key, std::string_view text);
    // Brings an Input node's leaf texts in line with its value, placeholder and style.
    void measure_input(Key key);
    // The platform reports an edit of a text field.
    void input_changed(uint32_t id, std::string text, uint32_t edit_count);

    // Appends the subtree below `key` (not the node itself) to a text block's text.
    void collect_text(Key key, const text::ResolvedTextStyle& parent, text::AttributedText& out,
                      text::AttachmentAlignments& alignments, bool in_link);
    // A text block measured without keeping its text (`TextContext::on_demand`) keeps it from now
    // on, as its view is about to be made.
    void keep_text(Key key);
    // The style a text block starts from: what its ancestors give it.
    text::ResolvedTextStyle inherited_text_style(Key key) const;
    void font_settings_changed(Key key);
    void relayout_text();
    void fonts_changed();
    tl::expected<void, std::string> register_font(std::span<const uint8_t> data);
    void attachments_of(Key key, std::vector<Key>& out) const;
    void hide_attachments(Key key, bool hide);
    void set_hidden_in_text(Key key, bool hidden);
    TextSettings text_settings;

    void set_main_window(const desktop::window::MainWindowOptions& options);
    void keep_window_placement(uint32_t window_id, const desktop::window_state::WindowPlacement& placement,
                               bool shown);
    void fit_window(Key key, uint32_t layout_node);
    void set_root_size(uint32_t id, std::array<float, 4> inset, std::pair<float, float> size);
    std::optional<std::pair<float, float>> root_view_size(Key key) const;
    std::optional<std::pair<float, float>> screen_size(Key key) const;
    float top_overlap(Key key) const;
    std::optional<mount::ScreenConfig> screen_config(Key key);
    void set_status_bar(Key key, uint16_t setting);
    void accessory_attached(Key key, bool attached);
    uint32_t render_index(Key parent, size_t count) const;
    void update_direction(Key key);
    void update_children_direction(Key key);
    void flip_direction(Key key, bool rtl);
    // Whether the node's class rules or the sibling spacing it receives read the direction.
    bool reads_direction(Key key) const;
    // Whether a node whose direction flipped must resolve its style again: it reads the direction,
    // or has start and end edges resolved against it.
    bool needs_direction_restyle(Key key) const;
    std::pair<float, float> viewport() const { return {m_width, m_height}; }
    Windows windows;

    void set_scroll_content(Key key, float width, float height);
    void report_content_size(Key key, float width);
    std::optional<ScrollListener> scroll_listener(uint32_t id) const;
    static std::pair<float, float> layout_origin(const LayoutTree& layout, uint32_t n);
    static std::optional<uint32_t> positioning_parent(const LayoutTree& layout, uint32_t n);
    void set_component_size(uint32_t id, float width, float height);
    void set_left_behind(Key key, bool left);

    // Lays out one root that is laid out apart from its parent.
    void layout_detached(Key key);
    // Lays out every detached root that is shown, outermost first.
    void layout_detached_roots();
    // Lays a detached root's layout node out in its room; false (logged once) when the layout
    // engine refuses it.
    bool lay_out_detached(uint32_t layout_node, kiv_layout::Size<kiv_layout::AvailableSpace> room);

    // --- commit round: the commit sequence, the round's phases, layout pass and culling, answers,
    // command routing ---
    RoundState cycle;
    // One pass of the round over everything that changed since the last one.
    void commit_round();
    // One pass over the dirty queue: one mount item per changed aspect of each created node.
    void flush_dirty_once();
    // The layout phase; true when the tree was laid out.
    bool layout_pass();
    std::vector<ResizeAnchor> resize_anchors() const;
    void stamp_resize_generation();
    void lay_out_list_rows();
    void restore_anchors(const std::vector<ResizeAnchor>& anchors);
    // Sizes held-back rows from their siblings; true when a row's size changed.
    bool estimate_held_back();
    // Whether the child is one of the siblings a held-back row takes its size from: laid out in its
    // parent's flow, itself not held back, fixed, a layer or the parent's scroll bar.
    bool sizes_held_back_siblings(Key parent, Key child) const;
    // The culling walk over every culling scroll view.
    void view_holders();
    // Creates the deferred native views, nearest to the visible area first, within the pace.
    void sync_paced();
    // Whether the child's native view waits for the culling walk instead of being made now.
    bool defer_creation(Key parent, Key child);
    // Makes the node's native view and attaches it to its parent's.
    void create_attached(Key key);
    // The platform (or the engine) scrolled a view to this content offset.
    void set_scroll_offset(Key key, float x, float y);
    // Sends queued drawings and lays out and sends queued texts.
    void mount_drawings_and_text();
    void publish_status_and_windows();
    void answer_requests();
    void resolve_reveals();
    void route_commands();
    std::optional<measure::Measurement> measure(uint32_t id) const;
    std::optional<measure::ListScrollPosition> list_scroll_position(uint32_t id) const;
    void answer_measure(uint32_t id, uint32_t call);
    void answer_scroll_position(uint32_t id, uint32_t call);
    // The press target under a point in the node's own coordinates: (id, x, y) in the target's.
    std::optional<std::tuple<uint32_t, float, float>> press_target_in(Key key, bool ignore_own, float x,
                                                                      float y) const;
    std::optional<std::vector<uint32_t>> tree_path(uint32_t id) const;
    // How long the node's transition runs (duration plus delay).
    time::Duration transition_time(uint32_t id) const;
    bool connected_to_root(Key key) const;

private:
    bool resolve_rtl(Key key) const;
    std::optional<std::pair<float, float>> overlay_host_size(Key key) const;

public:
    // --- events, actions and the platform's answers ---
    // The event side's state: pending answers, parked waits, touches; made on first use.
    events::EventState& event_state();
    std::shared_ptr<events::EventState> event_store;
    // Dispatches one event of the platform; true when the core consumed it or a listener ran.
    bool dispatch_event(uint32_t node, ops::EventKind kind, const ops::EventPayload& payload);
    // The same inside the reactive runtime, routing the emits the listeners raised.
    bool component_event(uint32_t node, ops::EventKind kind, const ops::EventPayload& payload);
    // Calls every listener the instance registered for (node, kind), in registration order.
    bool handle(uint32_t instance, uint32_t node, ops::EventKind kind, const ops::EventPayload& payload);
    // The first of the instance's listeners for (node, kind) at or after `start`.
    std::optional<std::pair<size_t, element::builder::Listener<ops::EventPayload>>> next_handler(
        uint32_t instance, uint32_t node, ops::EventKind kind, size_t start) const;
    std::shared_ptr<const element::responder::ResponderEl> responder_el(uint32_t instance, uint32_t node) const;
    // The owner under which the instance's listeners run; none when it is gone or has none.
    std::optional<element::reactive::Owner> state_owner(uint32_t instance) const;
    // Records an element's listeners and responder for its node and tells the platform which kinds
    // the node now reports; gives the node's new kind mask.
    mount::EventSet apply_handlers(uint32_t instance, uint32_t node,
                                   std::vector<std::pair<ops::EventKind, element::builder::Listener<ops::EventPayload>>> listeners,
                                   std::shared_ptr<const element::responder::ResponderEl> responder,
                                   const mount::EventSet& previous,
                                   components::Instance* rendering = nullptr);
    void route_emit(uint32_t node, std::unique_ptr<element::builder::AnyEvent> emit);
    void flush_component_emits();
    // The key map the platform installs: the application's, the views' shortcuts, then Escape.
    ops::KeyBindingList keymap();
    // Touches.
    void touches(const ops::TouchEvent& event);
    void block_native(uint8_t slot, bool active, uint32_t node);
    void cancel_press(uint32_t node);
    // The component side of an op before the node store applies it.
    Interception intercept(ops::Op op);
    // Actions the component world queued.
    void apply_actions();
    void apply_action(element::task::Action action);
    // Answers of the platform.
    void answer_host(uint64_t id, tl::expected<element::Json, element::system::JsError> result);
    void answer_open_url(uint32_t id, bool opened);
    void answer_clipboard(uint32_t id, const events::ClipboardAnswer& answer);
    void answer_image_info(uint32_t id, tl::expected<element::task::ImageSize, std::string> result);
    void open_url_on_platform(uint32_t id, std::string url);
    // Fetches: the network pump takes the queued requests; events of native requests come back.
    void take_fetches(std::vector<std::pair<uint32_t, platform::HttpRequest>>& requests,
                      std::vector<uint32_t>& abandoned);
    bool fetch_event(uint32_t id, platform::FetchEvent event);
    void fetch_refused(uint32_t id, std::string message, std::string url);
    // Starts the quit listeners; true while one is still pending.
    bool start_quit();
    // Links, files and app-URL changes the platform reports.
    void url_scheme(std::string url, bool page, bool quiet, uint8_t kind);
    // The URL schemes the application claims ("file" for accepting files), kept in lower case;
    // reported links and files are checked against them.
    void set_url_schemes(std::vector<std::string> schemes);
    // Web evaluation and speech.
    void start_web_evaluation(uint32_t node, std::string script, time::Duration limit,
                              std::function<void(tl::expected<element::Json, element::system::JsError>)> deliver,
                              std::function<bool()> awaited);
    void web_view_released(uint32_t node);
    // --- scroll bars, focus path, fixed views, overlays, watches, settled-tree passes, frames ---
    Settling settling;
    // --- lists: list updates and the commit round's list phases ---
    // The lists' part: pending lists, the round state and the virtual lists, and what the lists'
    // passes reach of the core (lists/lists.h).
    friend struct Lists;
    Lists lists{*this};
    // The lists' queues and round state (made on first use).
    ListRound& list_round();
    // What overlay placement reads of the core, and what placing an overlay writes
    // (overlays/overlay_scope.h).
    OverlayView overlay_view() const { return overlay_part.view(); }
    OverlayScope overlay_scope() { return overlay_part.scope(); }
    // What the lists' own passes reach of the core (lists/list_scope.h).
    ListScope list_scope() { return lists.scope(); }
    // Measures a list's cells, moves its offset, updates its window and places its cells; a list
    // scrolled by an enclosing scroll view gets that view's viewport as `outer`.
    void update_list(Key key, bool force, const OuterViewport* outer);
    // Hands out the binds lists held back, at most `budget`, one per list per pass.
    size_t take_paced_list_binds(size_t budget, std::vector<ListBind>& out);
    // --- bound parts, slots, render places, environment, root context, tokens and user classes ---
    // Slots: the slot element reconciled onto its slot node, and the target its shared part goes to.
    components::Expanded reconcile_slot(std::optional<components::Expanded> old, uint32_t slot,
                                        element::builder::ElNode element, uint32_t host,
                                        components::Instance& instance);
    void ensure_slot_target(uint32_t slot, uint32_t host, components::Instance* instance);
    void retarget_slot(uint32_t slot, components::Instance* instance);
    void leave_slot_target(uint32_t slot);
    void drop_slot_target(uint32_t slot);
    void target_released(uint32_t id);
    // Records whether a slot target listens to the kind on its own; true when its slot needs it.
    bool target_listens(uint32_t id, ops::EventKind kind, bool on);
    void apply_slot_attrs(uint32_t slot, uint32_t host, const element::builder::Attrs& fresh,
                          const element::builder::Attrs& old, components::Instance* instance);
    // False (and nothing done) when the node is no slot target.
    bool apply_target_attrs(uint32_t id, const element::builder::Attrs& fresh, const element::builder::Attrs& old);
    std::optional<uint32_t> adopted_host(uint32_t id);
    // The node a component node renders into: through nested instances to the innermost.
    uint32_t base_of(uint32_t id);
    // Regions: their rows placed contiguously before an anchor resolved when nodes are placed.
    std::optional<uint32_t> first_node(uint32_t region);
    std::optional<uint32_t> anchor_node(components::Anchor anchor);
    void release_region(uint32_t region);
    // Whether the node stands in the parent immediately before the anchor (last without one).
    bool precedes(uint32_t parent, uint32_t id, std::optional<uint32_t> anchor);
    // Render places.
    std::optional<uint32_t> shown_place(const std::vector<uint32_t>& places);
    void forget_render_place(uint32_t id);
    void remove_render_holder(uint32_t id, bool forget);
    // The platform's environment and what each change costs.
    void set_environment(platform::Environment environment);
    void apply_environment(platform::Environment environment);
    void root_direction_changed(bool rtl);
    std::array<float, 4> insets_of(uint32_t id);
    std::array<float, 4> env_insets(uint32_t id, std::array<uint8_t, 4> sources);
    components::RootContext root_context(const components::Instance& instance);
    std::optional<components::RootContext> root_context_of(uint32_t id);
    // Design tokens and translations.
    void set_tokens(element::tokens::Tokens tokens);
    void set_host_tokens(std::optional<element::tokens::Tokens> tokens);
    void tokens_changed();
    void set_ui_theme(std::optional<std::string_view> theme);
    void set_translations(std::shared_ptr<const i18n::Translations> translations);
    // User classes of components and the cached merge of two class lists.
    std::shared_ptr<const ::kiv_core::classes::ClassList> app_class_list(std::string_view text);
    // The same for a shared text: one given to many elements alike (one storage) is looked up by
    // that storage, without reading the text again.
    std::shared_ptr<const ::kiv_core::classes::ClassList> app_class_list(const element::SharedString& text);
    // `own` with `shared` as its layer, one list per pair of lists.
    std::shared_ptr<const ::kiv_core::classes::ClassList> layered_classes(
        std::shared_ptr<const ::kiv_core::classes::ClassList> own,
        std::shared_ptr<const ::kiv_core::classes::ClassList> shared);
    std::shared_ptr<const ::kiv_core::classes::ClassList> merge_user(
        std::shared_ptr<const ::kiv_core::classes::ClassList> a, std::shared_ptr<const ::kiv_core::classes::ClassList> b);
    void update_user_class(uint32_t id);
    void set_user(uint32_t id, std::shared_ptr<const ::kiv_core::classes::ClassList> list);
    void set_given(uint32_t id, element::builder::Attrs attrs);
    // The environment last applied and the flags the commit round reads and clears.
    struct Surroundings {
        std::shared_ptr<platform::Environment> environment;
        bool root_mounted = false;
        bool keyboard_changed = false;
        // Insets that override the safe area for a node and everything under it.
        std::unordered_map<uint32_t, std::array<float, 4>> node_insets;
    };
    Surroundings surroundings;

    // --- character-cell layout roles ---
    // Derives the node's cell role from its kind, view style, listeners, accessibility and text,
    // and stores it in its layout node; a changed role in cell mode asks for a layout pass.
    void sync_grid_role(Key key);
    // --- end character-cell layout roles ---
    // --- virtual lists of the component world: one recycled cell per slot, the row count, keyed
    // splices, binds served between rounds and the report of viewable rows (virtual_list.cpp) ---
    // The lists' states and counts (made on first use, in `lists`).
    components::VirtualLists& vlists();
    // Points the property, event and commit hooks the lists need at the handling below.
    void connect_virtual_lists();
    void update_virtual_list(uint32_t list, uint32_t owner_node, element::builder::VirtualListEl element,
                             const element::builder::ListConfig& previous);
    void bind_virtual_cell(uint32_t list, size_t slot, uint64_t row);
    bool bind_virtual_lists();
    void release_virtual_list(uint32_t list);
    element::reactive::Signal<size_t> list_count(uint32_t list, size_t initial);
    std::optional<element::reactive::Owner> list_component_owner(bool has_list, uint32_t list);
    element::builder::ListConfig bind_list_layout(
        uint32_t list, element::builder::ListConfig config,
        const std::vector<std::shared_ptr<const std::function<void(element::builder::ListConfig&)>>>& binders);
    void wrap_row(uint32_t node, std::shared_ptr<const std::function<element::builder::ElNode(
                                     const components::Child&, const element::builder::Position&)>> wrapper);
    void report_viewable(uint32_t list);
    // A later row count and keys of a list: one splice property, then the count when it changed.
    void apply_virtual_rows(uint32_t list, uint32_t count, std::shared_ptr<const std::vector<uint64_t>> keys);
    // Records the rows the platform reports viewable; true when the list is a virtual list, whose
    // owner hears of them through `report_viewable` (at once, or after its minimum view time).
    bool viewable_changed(uint32_t list, const ops::EventPayload& payload);
    // Hands the binds lists held back to `out` one at a time while fewer than 150 were handed and
    // less than 2 ms have passed since `started` on the engine's clock; the number handed.
    size_t pace_list_binds(time::Instant started, std::vector<ListBind>& out);
    // --- keyed child order ---
    // Applies a run of insert ops under one parent, each (child, anchor) as `insert` would, in one
    // pass over the parent's children instead of one pass per op. Only parents whose children all
    // stack and lay out plainly qualify; false, with nothing done, for any other parent or run.
    bool place_children(uint32_t parent_id, const std::vector<std::pair<uint32_t, std::optional<uint32_t>>>& run);
    // Applies the leading part of a run of remove ops under one parent, each child as its `Remove`
    // would, without a search of the parent's children for each: up to the first op `Remove` would
    // refuse, or whose child does more than leave (an input's bar, a header, sibling spacing). Only
    // parents whose children leave plainly qualify. The number of ops applied; 0, with nothing
    // done, for a parent or run that does not qualify.
    size_t unlink_children(uint32_t parent_id, const std::vector<uint32_t>& run);
    // --- end keyed child order ---
    // --- node store leftovers: element children, navigation shaders and the property hooks ---
    // An overlay or bar under the node's parent changed whether it counts as an element child:
    // its siblings' structural positions and spacing are resolved again.
    void element_child_changed(Key key);
    // The `transitionShader` of a page or dialog: compiled and made into a layer, or none.
    void set_nav_shader(Key key, std::optional<shader::NavShaderSpec> spec);
    // Points the property hooks whose services the core itself owns at them.
    void connect_core_hooks();
    // The first open overlay shown in the parent's native view: children go below it.
    std::optional<uint32_t> overlay_above(Key parent) const;
    // --- end node store leftovers ---
    // --- commit round II: root key settings, environment edges, caret and overflow answers,
    // follow records, menu icons (round_settings.cpp, answers.cpp, frame_services.cpp) ---
    // The root's back-press and key-command listening and its merged key map, applied when the key
    // registries or the overlays' Escape and hint interest changed.
    void apply_root_key_settings();
    // Restyles the nodes whose style reads an environment edge that now resolves differently.
    void refresh_env_edges();
    // Resolves the environment edges of a node's style (dropping the record when it reads none) and
    // adds them, with the node's extra padding and margin, to the plain lengths of the layout style.
    void apply_env_edges(Key key, const style::EnvEdges& edges, kiv_layout::Style& layout_style);
    // Ids of the nodes whose style reads environment edges, ascending.
    std::vector<uint32_t> inset_users;
    // Adds "pageBounds" (and "bounds" when missing) to a caret report; "pageBounds" to a selection
    // report that carries "bounds".
    void locate_caret(uint32_t id, ops::EventPayload& payload) const;
    void locate_selection(uint32_t id, ops::EventPayload& payload) const;
    // Recomputes where the node's content reaches outside its frame; true when an item was emitted.
    bool update_overflow(Key key);
    // Walks up from each queued node's parent updating content overflow until one does not change.
    void propagate_overflow_from(std::vector<Key> queue);
    // The node's follow record, made (and the node listed among `followers`) when asked to create.
    follow::Following* following(Key key, bool create);
    std::vector<Key> followers;
    // A copy of the menu whose icons the media rules refuse are removed (and reported).
    std::vector<desktop::MenuItem> check_menu_icons(const std::vector<desktop::MenuItem>& menu);
    // Installs the property hooks that write follow records.
    void connect_follow_hooks();
    // --- end commit round II ---
    // --- component registry ---
    // Installs the merged registry of the UI sets: its tokens (when it reads any) become the
    // application's, its setups run once inside the component runtime, and it is kept for themes.
    void set_components(element::component::Registry registry);
    // --- end component registry ---
    // --- finished animations ---
    // Settles the core's own waiters of animations that ended and of value reads the platform
    // answered; the records no waiter of the core takes stay in `records`, in their order.
    void animations_finished(std::vector<animation::graph::Finished>& records);
    // --- end finished animations ---
    // --- commit round III: layout listeners told on attach, followers ---
    // Listeners that joined a node already listening for its layout, each told the node's current
    // frame once; they run after the commit, inside the component runtime (`run_layout_seeds`).
    std::vector<std::function<void()>> layout_seeds;
    // After a node's listeners were applied: the layout listeners among `fresh` that `old` (the
    // listeners the node had before, as (node, kind, listener)) did not hold are queued with the
    // node's current frame, when the node has been laid out.
    void initialize_layout_listeners(
        uint32_t owner, uint32_t node,
        const std::vector<std::pair<ops::EventKind, element::builder::Listener<ops::EventPayload>>>& fresh,
        const std::vector<std::tuple<uint32_t, ops::EventKind, element::builder::Listener<ops::EventPayload>>>& old);
    // Runs the queued layout seeds; true when any ran.
    bool run_layout_seeds();
    // A followed view moved without a layout: followers are placed again in the next round.
    bool follow_due = false;
    // --- end commit round III ---
    // --- capability rules, media sources and pass-through layout ---
    // Hands the core the application's capability rules: the window's ambient rules follow them,
    // the media answers worked out so far are dropped, and node properties are screened by them.
    void set_access(std::shared_ptr<const access::Access> rules);
    // What the media rules answer for a URL, judged against the base URL and the granted files.
    MediaSource media_source(std::string_view url);
    // A View's layout passes through to what it holds (a component host, a slot wrapper): with no
    // style of its own, the layout sees its children in its place.
    void lay_out_through(Key key);
    MediaAccess media;
    // --- end capability rules, media sources and pass-through layout ---
    // --- overlays ---
    // The overlays' part (overlays/overlay_part.h): the overlay functions over the core hand over
    // to it. Held last, as it binds the parts of the core made before it.
    friend class OverlayPart;
    OverlayPart overlay_part{*this};
    // --- end overlays ---
    // --- scroll views and windows ---
    // The scroll views' part and the windows' part, made with the core (core.cpp); their headers
    // stay out of this one, so that a change there rebuilds only the files of their concern.
    friend class ScrollPart;
    friend class WindowPart;
    std::unique_ptr<ScrollPart> scroll_part;
    std::unique_ptr<WindowPart> window_part;
    // --- end scroll views and windows ---
};

// The layout style of the root for a viewport of that size.
kiv_layout::Style root_style(float width, float height);

}  // namespace kiv_core::core
