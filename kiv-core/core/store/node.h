#pragma once
// One node of the engine's store: its place in the tree, its kind, what must be sent to its native
// view again (the dirty word), its style parts and the state records of its kind.

#include "kiv-core/core/store/boxed.h"
#include "kiv-core/core/store/gap_list.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/core/shaders/shaders.h"
#include "kiv-core/core/classes/classes.h"
#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/round/round_records.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/ops/image_source.h"
#include "kiv-core/ops/prop_types.h"
#include "kiv-core/ops/tag.h"
#include "kiv-core/shader/values.h"
#include "kiv-core/style/style.h"

#include "kiv-layout/style/style.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kiv_core::canvas {
class Drawing;
}
namespace kiv_core::ops {
class NativeProp;
}
namespace kiv_core::style {
class StylePatch;
}
namespace kiv_core::text {
class AttributedText;
}

namespace kiv_core::core {

using Key = uint32_t;
// The parent of a node that has none (the root, detached nodes).
inline constexpr Key NO_KEY = 0xFFFFFFFFu;

enum class NodeKind : uint8_t {
    View = 0,
    Text = 1,
    RawText = 2,
    Image = 3,
    Scroll = 4,
    List = 5,
    Cell = 6,
    Input = 7,
    Stack = 8,
    Screen = 9,
    Modal = 10,
    HeaderItem = 11,
    InputAccessory = 12,
    Canvas = 13,
    WebView = 14,
    Video = 15,
    Native = 16,
    Overlay = 17,
    Shader = 18,
};
inline constexpr uint8_t NODE_KIND_COUNT = 19;

// The kind a tag makes; the five shader tags share one kind.
NodeKind kind_of(ops::Tag tag);
// The class of native view the platform makes for a kind.
uint8_t view_class(NodeKind kind);
std::string_view debug_name(NodeKind kind);

// Kinds that host their own native hierarchy and are laid out apart from their parent.
bool hosts_own_hierarchy(NodeKind kind);
// Kinds whose children get native views of their own.
bool has_native_children(NodeKind kind);
// Kinds that keep a copy of their own layout style to derive the effective one from.
bool keeps_layout_style(NodeKind kind);

// The aspects of a node whose mount items must be sent again.
namespace dirty {
inline constexpr uint32_t VIEW_STYLE = 0x1;
inline constexpr uint32_t LISTENERS = 0x2;
inline constexpr uint32_t TEXT_LAYOUT = 0x4;
inline constexpr uint32_t TEXT = 0x8;
inline constexpr uint32_t IMAGE = 0x10;
inline constexpr uint32_t SCROLL = 0x20;
inline constexpr uint32_t REFRESHING = 0x40;
inline constexpr uint32_t CONTENT = 0x80;
inline constexpr uint32_t GESTURES = 0x100;
inline constexpr uint32_t INPUT = 0x200;
inline constexpr uint32_t INPUT_TEXT = 0x400;
inline constexpr uint32_t VIEW_PROPS = 0x800;
inline constexpr uint32_t SCREEN = 0x1000;
inline constexpr uint32_t MODAL = 0x2000;
inline constexpr uint32_t NATIVE_PROPS = 0x4000;
inline constexpr uint32_t SCROLL_SETTINGS = 0x8000;
inline constexpr uint32_t DRAWING = 0x10000;
inline constexpr uint32_t COMPONENT_PROPS = 0x20000;
inline constexpr uint32_t ACCESSIBILITY_LABEL = 0x40000;
inline constexpr uint32_t SHADER = 0x80000;
inline constexpr uint32_t NAV_SHADER = 0x100000;
}  // namespace dirty

struct ImageState {
    std::optional<ops::ImageSource> source;
    std::optional<ops::ImageSource> placeholder;
    std::optional<float> fade_duration;
    float blur_radius = 0.0f;
    bool svg_current_color = false;
};

struct ScrollState {
    bool horizontal = false;
    bool indicator = true;
    bool refreshing = false;
    uint8_t keyboard_dismiss = 0;
    std::optional<uint32_t> scroll_value;
    std::optional<uint32_t> pull_value;
    // The content size last laid out, and whether the platform has it.
    std::optional<std::pair<float, float>> content_size;
    bool content_sent = false;
    // The built-in scroll bar's node, when one is made for this view.
    std::optional<Key> scrollbar;
    std::shared_ptr<const mount::ScrollSettings> settings;
    // The scroll bar the script asked for; none until one is set.
    std::optional<ops::ScrollbarSetting> scrollbar_setting;

    // --- scroll content and layout reports ---
    float zoom_scale = 1.0f;
    // A right-to-left horizontal view was scrolled to its start edge.
    bool start_applied = false;
    // Where the last ScrollContent item of this view sits in the pending mount items: the batch
    // count it was queued under and its index.
    std::optional<std::pair<uint64_t, size_t>> content_item;
    // Lists whose viewport follows this view.
    std::vector<Key> dependents;

    // --- built-in scroll bars ---
    // The setting the bar was made with (none: the default) and the bar node's id.
    std::optional<std::pair<std::optional<ops::ScrollbarSetting>, uint32_t>> bar;
    // --- scroll offsets and requests ---
    // The offset the platform reported last is `offset_x`/`offset_y` below.
    // The one scroll the engine asks of the view in this commit (the list update, the reading
    // position kept across a relayout): an absolute offset, a relative delta added after it, and
    // the mode (0 to the offset, 1 animated, 2 no absolute scroll, 255 none). The commit sends it
    // once its rounds are done.
    float request_offset = 0.0f;
    float request_delta = 0.0f;
    uint8_t request_mode = 255;
    // The content view may not zoom unless the maximum exceeds the minimum.
    float minimum_zoom = 1.0f;
    float maximum_zoom = 1.0f;
    // --- commit round: reading position and culling ---
    // The content offset the platform reported last (or the engine set).
    float offset_x = 0.0f, offset_y = 0.0f;
    // An offset the engine asked the platform to scroll to and that is not confirmed yet.
    std::optional<std::pair<float, float>> pending_scroll;
    // The culling walk must look at this view's content again.
    bool cull_due = false;
    bool cull_host = false;
    // --- scrolls sent to the platform ---
    // Scrolls sent to the platform and not yet acknowledged, as (sequence, kind 0 by / 1 to, value),
    // kept while lists depend on the view; the counter, the number of a programmatic scroll not yet
    // reported done, and deltas sent meanwhile.
    std::vector<std::tuple<uint32_t, uint32_t, float>> issued_scrolls;
    uint32_t scroll_seq = 0;
    std::optional<uint32_t> awaited;
    std::array<float, 2> pending_delta{0.0f, 0.0f};
};

namespace list {
class ListState;
std::shared_ptr<ListState> make_state();
}  // namespace list

struct ListState {
    uint32_t count = 0;
    // Rendered cells as (cell key, row).
    std::vector<std::pair<Key, uint32_t>> cells;
    // Rows kept rendered whatever the viewport shows.
    std::vector<uint32_t> kept;
    // The list scrolls in its parent scroll view's viewport, not in a viewport of its own.
    bool parent_viewport = false;
    bool refresh_rows = false;

    // The row model and the settings the list's properties give it.
    float estimated = 50.0f;
    uint32_t columns = 1;
    bool inverted = false;
    uint8_t alignment = 0;
    float sticky_offset = 0.0f;
    std::optional<ops::AnimatedRef> sticky_offset_value;
    ops::Viewability viewability;
    float load_more_threshold = 0.0f;
    float load_more_at_start_threshold = 0.0f;
    bool loads_at_start = false;
    // The anchor row's offset measured last; NaN when it must be measured again.
    float measured_anchor = NAN;
    // Rows or settings changed since the list was last laid out.
    bool dirty = false;
    // Property groups the list ignores because it scrolls in its parent's view (bits of the
    // `IGNORED_*` values), reported once each.
    uint16_t ignored = 0;
    bool follow_end = false;
    float follow_threshold = 0.0f;
    std::vector<uint32_t> sticky_rows;
    ops::ListContentStyle content;
    bool mirrored = false;
    bool horizontal = false;
    // Cells that fill a slot: (slot kind, value, cell key).
    std::vector<std::tuple<uint32_t, uint32_t, Key>> slot_cells;

    static constexpr uint16_t IGNORED_INVERTED = 0x1;
    static constexpr uint16_t IGNORED_SCROLL_VALUE = 0x10;
    static constexpr uint16_t IGNORED_REFRESH = 0x20;
    static constexpr uint16_t IGNORED_SCROLLING = 0x40;
    static constexpr uint16_t IGNORED_SCROLLBAR = 0x80;

    std::optional<uint32_t> row_of(Key cell) const;
    void set_kept(std::vector<uint32_t> rows) { kept = std::move(rows); }

    // The row model's operations, each leaving the list dirty when it changed something.
    void set_count(uint32_t rows);
    void set_estimated(float extent);
    void set_columns(uint32_t count);
    void splice(uint32_t at, uint32_t removed, uint32_t inserted);
    void set_follow_end(bool present, float threshold);
    void set_sticky(std::vector<uint32_t> rows);
    void set_content(const ops::ListContentStyle& style);
    void set_mirrored(bool on);
    void set_horizontal(bool on);
    // A cell that fills a slot (kind 0 a row with its index, 1 header, 2 footer, 3 other).
    void add_slot_cell(uint32_t kind, uint32_t value, Key cell);
    // The cell now shows the row.
    void rendered(Key cell, uint32_t row);

    // --- lists: rows, cells, window and scroll model ---
    // The list's full model; the setters above pass their changes on to it.
    std::shared_ptr<list::ListState> model = list::make_state();
};

struct InputState {
    float font_weight = 400.0f;
    float font_size = 14.0f;
    std::string text;
    uint32_t edits = 0;
    std::array<float, 4> content_insets{0, 0, 0, 0};
    // A `value` (or a first `defaultValue`) was applied; later default values are ignored.
    bool value_set = false;
    // The text field's settings as the platform receives them.
    mount::InputConfig config;
    std::optional<ops::ScrollbarSetting> scrollbar;

    // --- text measurement and layout reports ---
    std::string placeholder;
    bool multiline = false;
    // The measured text is the placeholder (the value is empty).
    bool placeholder_shown = false;
    std::optional<std::string> accessory_id;
    // The size of the empty value while the placeholder shows, for the text's layout hash.
    std::optional<std::pair<uint64_t, std::pair<float, float>>> value_size;
    // The content size last reported with `onContentSizeChange`.
    std::optional<std::pair<float, float>> reported_size;

    // --- built-in scroll bars ---
    // The setting the bar was made with (none: the default) and the bar node's id.
    std::optional<std::pair<std::optional<ops::ScrollbarSetting>, uint32_t>> bar;
};

// Where an overlay sits: its anchor, placement and the settings only built-in components give.
struct OverlayState {
    uint8_t anchor_kind = 0;
    std::array<float, 4> anchor_values{0, 0, 0, 0};
    uint32_t anchor_node = 0;
    uint32_t anchor_beside = 0;
    uint8_t placement = 0;
    uint8_t align = 0;
    float offset = 0.0f;
    float margin = 0.0f;
    std::optional<ops::HintDelayValue> hint;
    std::optional<bool> hint_open;
    uint8_t mode = 2;
    // The placement computed last; 255 when it must be computed again.
    uint8_t placed = 255;

    // --- overlay synchronisation, placement and hints ---
    // The node of the content to lie centred over the anchor.
    std::optional<uint32_t> cover;
    // The hint's pointer flags and whether it shows.
    bool hovered = false;
    bool focused = false;
    bool shown = false;
    // The task waiting out the hint delay, if one runs.
    std::optional<uint64_t> hint_task;
    // The hover watch entries the overlay phase last found for the hint (node and id).
    std::array<std::pair<Key, uint32_t>, 2> hover_entries{};
    uint8_t hover_count = 0;
    // Where the pointer opened the hint.
    std::optional<std::pair<float, float>> hint_point;
    std::optional<float> natural_extent;
    std::optional<float> fitted_length;
    // The cover node's offset and size inside the overlay, for the content size and cover bounds
    // they were measured with.
    bool cover_valid = false;
    std::array<float, 4> cover_box{0, 0, 0, 0};
    std::array<float, 6> cover_for{0, 0, 0, 0, 0, 0};
    std::optional<std::pair<float, float>> reported_available;
    // The last report: placement, origin, available size and the overlay's size.
    struct Report {
        uint8_t placement = 0;
        std::array<float, 6> values{0, 0, 0, 0, 0, 0};
        bool operator==(const Report&) const = default;
    };
    std::optional<Report> last_report;
    // The native anchor last handed to the platform: kind (0 rect, 1 node, 2 none), node, rect and
    // placement.
    uint8_t native_kind = 2;
    uint32_t native_node = 0;
    std::array<float, 4> native_rect{0, 0, 0, 0};
    uint8_t native_placement = 1;
    // The native view that precedes the overlay in tree order.
    std::optional<uint32_t> preceding;
};

struct RootState {
    // The root was placed in its host since it was last (re)created.
    bool placed = false;

    // Screen settings.
    // --- windows, screens and detached layout ---
    // What the platform reported for the root: its insets (top, right, bottom, left) and size.
    std::array<float, 4> inset{0, 0, 0, 0};
    bool size_known = false;
    std::pair<float, float> size{0, 0};
    // Status-bar setting: the low byte the style (255 none), the high byte its second setting.
    uint16_t status_bar = 0x00FF;
    std::optional<uint32_t> status_entry;
    // The transition shader with its duration in microseconds.
    std::optional<std::pair<std::shared_ptr<const shader::ShaderLayer>, uint32_t>> nav_shader;
    // The available size and header offset the root was last laid out for.
    std::pair<float, float> laid_out_size{0, 0};
    float laid_out_offset = 0.0f;
    // The least form of the settings the screen, header, accessory and overlay properties give a
    // root; those property families fill them.
    std::array<std::optional<style::Color>, 3> header_colors;
    std::array<std::optional<uint32_t>, 4> header_items;
    std::optional<element::SharedString> title;
    std::optional<element::SharedString> back_title;
    std::optional<element::SharedString> right_symbol;
    std::optional<element::SharedString> left_symbol;
    bool header_visible = true;
    bool large_title = false;
    bool transparent = false;
    bool hides_bottom_bar = false;
    bool back_visible = true;
    bool pop_on_swipe = true;
    bool pop_on_back_blocked = false;
    std::optional<uint8_t> right_system_item;
    std::optional<uint8_t> left_system_item;
    // 0 default or slide, 1 fade, 2 none.
    uint8_t animation = 0;
    // Cleared whenever a header setting or the overlay placement changes, so the root is laid out
    // again.
    uint32_t laid_out = 0;
    // Modal settings.
    mount::ModalConfig modal;
    // Header items: 0 left, 1 right, 2 title, 3 search.
    uint8_t header_slot = 0;
    // Input accessories: the name inputs attach them by.
    std::optional<std::string> accessory_id;
    std::unique_ptr<OverlayState> overlay;
    std::optional<float> header_height;
    // Modal: the top inset of its window's content.
    float top_inset = 0.0f;
    // Overlay or fixed view: whether its anchor is active and the node it is anchored in.
    bool anchor_active = false;
    std::optional<uint32_t> anchor_host;
};

struct ComponentState {
    std::optional<element::SharedString> name;
    std::vector<std::pair<element::SharedString, std::optional<element::Json>>> props;
    std::vector<element::SharedString> changed;
    // The number values as the animator reads them: one buffer of (u16 index, u32 animated value id,
    // u32 generation) records, little-endian, rebuilt whenever a number changes.
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> numbers;
    // Names of the number properties in first-set order; a name's position is its index.
    std::vector<element::SharedString> number_names;
    // The animated value each number follows, by index; each index at most once.
    std::vector<std::pair<uint16_t, ops::AnimatedRef>> number_values;
    bool numbers_changed = false;
    // Props bound to values the component reads itself.
    std::vector<element::SharedString> bound;

    bool is_bound(std::string_view prop) const;
    // Rebuilds `numbers` from `number_values`.
    void pack_numbers();
};

// What a shader node's layer is made from; equal inputs make an equal layer.
struct ShaderLayerInputs {
    // The program (compiled or given whole), by identity; none with the built-in crossfade.
    const void* program = nullptr;
    bool crossfade = false;
    shader::ShaderUniforms uniforms;
    shader::ShaderProgress progress;
    bool paused = false;
    float max_sample_offset = 0;
    bool operator==(const ShaderLayerInputs&) const = default;
};

struct ShaderNode {
    // 0 shader, 1 shader effect, 2 shader transition, 3 screen effect, 4 screen transition.
    uint8_t sub_kind = 0;
    std::shared_ptr<const shader::ShaderLayer> layer;
    bool has_inputs = false;

    shader::ShaderUniforms uniforms;
    shader::ShaderProgress progress;
    std::optional<float> duration;
    std::optional<shader::TransitionKey> key;
    // The key the last transition started from.
    std::optional<shader::TransitionKey> shown_key;
    std::optional<element::SharedString> source;
    // The compiled program: compiled from `source` here, or given whole by native code.
    std::shared_ptr<const CompiledShader> compiled;
    std::shared_ptr<const shader::Program> program;
    float max_sample_offset = 0.0f;
    bool paused = false;
    // 0 fade, 1 none.
    uint8_t fallback = 0;

    // The inputs the current layer was made from; none while the node has no layer.
    std::optional<ShaderLayerInputs> made_from;

    bool is_transition() const { return sub_kind == 2 || sub_kind == 4; }
};

// Where a subtree's frames were last emitted from: the absolute origin and the scale, so that a
// move by whole device pixels can skip the subtree.
struct FrameParams {
    float x = 0, y = 0, scale_x = 1, scale_y = 1;
};

// Frame parameters or none, read and written like `std::optional<FrameParams>` in the space of the
// parameters alone: none is a NaN origin, which no frame is emitted from (it matches no origin).
class OptionalFrameParams {
public:
    OptionalFrameParams() = default;
    OptionalFrameParams& operator=(const FrameParams& params) {
        m_params = params;
        return *this;
    }
    bool has_value() const { return !std::isnan(m_params.x); }
    explicit operator bool() const { return has_value(); }
    const FrameParams& operator*() const { return m_params; }
    const FrameParams* operator->() const { return &m_params; }
    void reset() { m_params.x = NAN; }

private:
    FrameParams m_params{NAN, 0, 1, 1};
};

// The settings and records few nodes have, kept out of the node in one record made on first use:
// a node that sets none of them pays one pointer for all.
struct NodeExtras {
    style::PaintStyle paint;
    std::optional<float> perspective;
    // 1: an open overlay watches presses on the node; 2: a hover-driven overlay watches it.
    uint8_t watchers = 0;
    float elevation = 0.0f;
    effects::BackdropMaterial backdrop_material = effects::BackdropMaterial::UltraThin;
    // Additions to the node's padding and margin, in that order; none when both are all zero.
    std::unique_ptr<std::array<ops::EdgeValues, 2>> env_insets;
    mount::Gestures gestures;
    bool allow_font_scaling = true;
    float max_font_multiplier = 0.0f;
    bool adjusts_font_to_fit = false;
    float min_font_scale = 0.0f;
    // The environment edges the node's style reads; none while it reads none.
    std::unique_ptr<EnvEdgeState> env_edges;
    // Made on first use by the follow properties.
    std::unique_ptr<follow::Following> following;
    // The style's animated values, as the animator writes them into the view.
    std::vector<style::LiveBinding> live;
    // The own layout style of a kind that keeps one (`keeps_layout_style`) or of a node inside a
    // text block.
    std::unique_ptr<kiv_layout::Style> kept_layout_style;
    // A shader node's records.
    std::unique_ptr<ShaderNode> shader;
    // A canvas's drawing, once one was drawn.
    std::shared_ptr<const canvas::Drawing> drawing;
    // Corners (bits 1, 2, 4, 8 in the view style's order) whose radius is kept; none keeps all.
    std::optional<uint8_t> corner_mask;
    // The colour of selected text in a text block that allows selection.
    std::optional<uint32_t> selection_color;
    // The macOS backdrop the node asks for.
    std::optional<effects::MacOsBackdrop> backdrop;
    // The slot of a list's child.
    std::optional<ops::ListSlot> slot;

    // The record of a node that sets none of these.
    static const NodeExtras& none();
};

// What the platform shows of a text node's text, kept from the first time it is shown.
struct ShownText {
    // The attributed text and the box it was last sent with.
    std::shared_ptr<const text::AttributedText> sent_text;
    std::optional<std::array<float, 4>> sent_box;
    // The layout the platform shows the text with, made for `sent_box`.
    text::TextLayout sent_layout;
    // Only the span metadata (test ids) of the text changed since it was shown.
    bool text_metadata_changed = false;
    // The ids of the inline views a text mounted into its view last.
    std::vector<uint32_t> mounted_attachments;

    static const ShownText& none();
    // From a pool of equal slots, as nodes are: every shown text of a long list goes at once.
    static void* operator new(std::size_t size);
    static void operator delete(void* shown, std::size_t size) noexcept;
};

// A raw text node's text, kept out of the node: only raw text nodes have one, and most of those
// live compact in the store (`CompactText`), so a full node pays one pointer for it. It reads like
// the shared text it holds (the empty text while none is set).
class NodeText {
public:
    NodeText() = default;
    NodeText(const NodeText& o) : m_text(o.m_text ? std::make_unique<element::SharedString>(*o.m_text) : nullptr) {}
    NodeText(NodeText&&) noexcept = default;
    NodeText& operator=(const NodeText& o) {
        if (this != &o) *this = o.get();
        return *this;
    }
    NodeText& operator=(NodeText&&) noexcept = default;
    NodeText& operator=(element::SharedString text) {
        if (m_text)
            *m_text = std::move(text);
        else
            m_text = std::make_unique<element::SharedString>(std::move(text));
        return *this;
    }

    const element::SharedString& get() const { return m_text ? *m_text : empty_text(); }
    operator const element::SharedString&() const { return get(); }
    operator std::string_view() const { return get().view(); }
    std::string_view view() const { return get().view(); }
    std::string str() const { return get().str(); }
    const char* data() const { return get().data(); }
    size_t size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    // The text, given up by the node, which holds none after.
    element::SharedString take() {
        element::SharedString text = m_text ? std::move(*m_text) : element::SharedString();
        m_text.reset();
        return text;
    }

    friend bool operator==(const NodeText& a, const element::SharedString& b) { return a.get() == b; }
    friend bool operator==(const NodeText& a, std::string_view b) { return a.get().view() == b; }

private:
    static const element::SharedString& empty_text();

    std::unique_ptr<element::SharedString> m_text;
};

struct Node {
    Node(uint32_t id, NodeKind kind, ops::Tag tag);

    // A long list holds a dozen of these a row: the small fields come first, packed together (the
    // flags are single bits), then the records and pointers.
    OptionalIndex layout_node;
    uint32_t id = 0;
    Key parent = NO_KEY;
    uint32_t dirty = 0;
    int32_t z_index = 0;
    NodeKind kind = NodeKind::View;
    ops::Tag tag = ops::Tag::View;
    style::VerticalAlign vertical_align = style::VerticalAlign::Baseline;
    uint8_t object_fit = 0xFF;
    // The pointer-events value the node's classes set (0 auto, 1 none, 2 box-none, 3 box-only).
    uint8_t class_pointer_events = 0;
    std::optional<bool> direction;  // true: right-to-left; none: inherited
    uint16_t tracked_states = 0;
    uint16_t tracked_group_states = 0;
    // Interaction states (0x1 active, 0x2 hover, 0x4 focus, 0x8 disabled, 0x10 focus-within,
    // 0x20 selected, 0x40 checked, 0x80 indeterminate, 0x100 expanded, 0x200 pressed, 0x400 busy,
    // 0x800 focus-visible, 0x1000 invalid) and the states projected onto the node.
    uint16_t states = 0;
    uint16_t projected_states = 0;
    bool queued : 1 = false;
    bool created : 1 = false;
    bool held_back : 1 = false;
    bool cullable : 1 = false;
    bool cull_listed : 1 = false;
    bool fixed : 1 = false;
    bool apart : 1 = false;
    bool in_text_block : 1 = false;
    bool spare : 1 = false;
    bool hidden_in_text : 1 = false;
    bool left_behind : 1 = false;
    bool pan_enabled : 1 = true;
    bool sticky : 1 = false;
    bool has_gestures : 1 = false;
    // The commit gave the node a pointer-events override from an enclosing scope.
    bool pointer_override : 1 = false;
    // --- fixed views ---
    // The node's style asks to fix it to the window; whether it is lifted is `fixed`.
    bool fixed_wish : 1 = false;
    // --- commit round: culling marks ---
    // The node wants a native view that was not made yet (deferred by culling or pacing).
    bool creation_pending : 1 = false;
    // A held-back row that came near the viewport and was reported once.
    bool asked : 1 = false;
    // Its list must emit the row's inner frames again.
    bool row_relaid : 1 = false;
    bool rtl : 1 = false;  // the resolved direction
    std::array<float, 4> last_frame{NAN, NAN, NAN, NAN};
    // The text colour inherited from the ancestors.
    std::optional<style::Color> current_color;

    GapList<Key> children;
    mount::EventSet listeners;
    // A raw text node's text, shared with the description it was made from.
    NodeText text;
    // Style parts as the node's native view shows them.
    std::shared_ptr<const style::ViewStyle> view_style;
    // Shared between nodes with equal text styles; unset reads as the empty style.
    SharedRecord<style::TextStyle> text_style;
    std::shared_ptr<const style::StylePatch> patch;
    std::unique_ptr<mount::ViewProps> view_props;

    // The state records of the node's kind: none for most nodes, which are plain views and texts.
    ImageState* image() const { return m_rare ? m_rare->image.get() : nullptr; }
    ScrollState* scroll() const { return m_rare ? m_rare->scroll.get() : nullptr; }
    ListState* list() const { return m_rare ? m_rare->list.get() : nullptr; }
    InputState* input() const { return m_rare ? m_rare->input.get() : nullptr; }
    RootState* root_state() const { return m_rare ? m_rare->root_state.get() : nullptr; }
    mount::NativeProps* native() const { return m_rare ? m_rare->native.get() : nullptr; }
    ComponentState* component() const { return m_rare ? m_rare->component.get() : nullptr; }
    // Gives the node a fresh root record, in place of the one it had (a view fixed to the window
    // becomes a root of its own).
    RootState& make_root_state();
    // Takes the root record away again (a fixed view let go).
    void drop_root_state();
    // Whether the node holds any record of those kept out of it (kind states, extras, shown text,
    // frame parameters).
    bool has_rare_records() const { return m_rare != nullptr; }

    bool disabled() const { return states & 0x8; }
    // The view style as mounted: the node's surface settings, masks and sizes applied.
    std::shared_ptr<const style::ViewStyle> mounted_view_style() const;

    bool has_last_frame() const { return !std::isnan(last_frame[0]); }
    bool is_list_in_parent_viewport() const { return list() && list()->parent_viewport; }
    // The events the view reports: pan events only while panning is enabled.
    mount::EventSet mounted_events() const;
    // The view props as mounted: hidden while spare, hidden in text or left behind.
    std::shared_ptr<const mount::ViewProps> mounted_props() const;

    // --- style classes and restyling ---
    // Class lists, state styles, interaction states and what the last restyle resolved with. The
    // inherited colour is `current_color`, the own colour `text_style.color`, the direction
    // setting `direction` and the resolved one `rtl`.
    classes::NodeClasses cls;

    // --- commit round II: environment edges, follow record, content overflow, shown text layout ---
    // Where the node's content reaches outside its frame, relative to its origin; none when inside.
    Boxed<std::array<float, 4>> overflow;
    // --- end commit round II ---

    // The rarely set settings: `extras()` reads them (the defaults while none is set), `extras_mut()`
    // makes the record on first use.
    const NodeExtras& extras() const { return m_rare && m_rare->extras ? *m_rare->extras : NodeExtras::none(); }
    NodeExtras& extras_mut();
    bool has_extras() const { return m_rare && m_rare->extras; }
    // What the platform shows of the text, read the same way.
    const ShownText& shown() const { return m_rare && m_rare->shown ? *m_rare->shown : ShownText::none(); }
    ShownText& shown_mut();
    // Forgets the text and box last sent; the layout and inline views stay for the next showing.
    void forget_sent_text();

    // The style's logical (direction-relative) parts and the sticky insets (top, right, bottom,
    // left), none while the style sets none: few nodes set either, so both live with the rare
    // records. Setting none makes no record.
    const Boxed<style::Logical>& logical() const;
    void set_logical(const style::Logical& logical);
    void reset_logical() {
        if (m_rare) m_rare->logical.reset();
    }
    const Boxed<std::array<kiv_layout::Length, 4>>& sticky_insets() const;
    void set_sticky_insets(const std::optional<std::array<kiv_layout::Length, 4>>& insets);

    // Where the node's subtree was last framed from; only a node with a view is framed, so the
    // parameters live with its other rare records.
    const OptionalFrameParams& frame_params() const;
    void set_frame_params(const FrameParams& params) { rare_mut().frame_params = params; }
    void reset_frame_params() {
        if (m_rare) m_rare->frame_params.reset();
    }

    // Nodes come from a pool of equal slots: a long list holds a million of them, and a slot of the
    // node's own size wastes none of the room a general allocator rounds each up to.
    static void* operator new(std::size_t size);
    static void operator delete(void* node, std::size_t size) noexcept;

private:
    // What few nodes have, in one record so that the others pay one pointer for all of it: the state
    // records of the kinds that have some (made with the node), the rarely set settings, the shown
    // text, the frame parameters of a node with a view, the logical style parts and the sticky
    // insets (each made on first use).
    struct Rare {
        std::unique_ptr<ImageState> image;
        std::unique_ptr<ScrollState> scroll;
        std::unique_ptr<ListState> list;
        std::unique_ptr<InputState> input;
        std::unique_ptr<RootState> root_state;
        std::unique_ptr<mount::NativeProps> native;
        std::unique_ptr<ComponentState> component;
        std::unique_ptr<NodeExtras> extras;
        std::unique_ptr<ShownText> shown;
        OptionalFrameParams frame_params;
        Boxed<style::Logical> logical;
        Boxed<std::array<kiv_layout::Length, 4>> sticky_insets;

        // From a pool of equal slots, as nodes are.
        static void* operator new(std::size_t size);
        static void operator delete(void* rare, std::size_t size) noexcept;
    };
    Rare& rare_mut();

    std::unique_ptr<Rare> m_rare;
};

// Whether the events include a press (press, long press, press in or out).
bool pressable(const mount::EventSet& events);
// Whether the events include any that a disabled node stops reporting.
bool disabling_changes(const mount::EventSet& events);
// Stores one web view or video setting in the record; a setting of the other kind is ignored.
void apply_native(mount::NativeProps& record, const ops::NativeProp& setting);

// The view style every node starts from; shared so unchanged nodes cost one pointer.
const std::shared_ptr<const style::ViewStyle>& default_view_style();

}  // namespace kiv_core::core
