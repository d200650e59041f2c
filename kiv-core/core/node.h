#pragma once
// One node of the engine's store: its place in the tree, its kind, what must be sent to its native
// view again (the dirty word), its style parts and the state records of its kind.

#include "kiv-core/mount/item.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/ops/image_source.h"
#include "kiv-core/ops/tag.h"
#include "kiv-core/style/style.h"

#include "kiv-layout/style/style.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::canvas {
class Drawing;
}
namespace kiv_core::style {
class StylePatch;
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

    // --- scroll content and layout reports ---
    float event_throttle = 0.0f;
    float zoom_scale = 1.0f;
    // A right-to-left horizontal view was scrolled to its start edge.
    bool start_applied = false;
    // Where the last ScrollContent item of this view sits in the pending mount items: the batch
    // count it was queued under and its index.
    std::optional<std::pair<uint64_t, size_t>> content_item;
    // Lists whose viewport follows this view.
    std::vector<Key> dependents;
};

struct ListState {
    uint32_t count = 0;
    // Rendered cells as (cell key, row).
    std::vector<std::pair<Key, uint32_t>> cells;
    // Rows kept rendered whatever the viewport shows.
    std::vector<uint32_t> kept;
    // The list scrolls in its parent scroll view's viewport, not in a viewport of its own.
    bool parent_viewport = false;
    bool refresh_rows = false;

    std::optional<uint32_t> row_of(Key cell) const;
    void set_kept(std::vector<uint32_t> rows) { kept = std::move(rows); }
};

struct InputState {
    float font_weight = 400.0f;
    float font_size = 14.0f;
    std::string text;
    uint32_t edits = 0;
    std::array<float, 4> content_insets{0, 0, 0, 0};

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
};

struct RootState {
    // The root was placed in its host since it was last (re)created.
    bool placed = false;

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
    bool laid_out = false;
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
    uint8_t animation = 0;
    uint8_t right_system_item = 0xFF;
    uint8_t left_system_item = 0xFF;
    std::optional<float> header_height;
    // HeaderItem: 0 left, 1 right, 2 title, 3 (or anything else) search.
    uint8_t header_slot = 0;
    // InputAccessory: the name inputs refer to it by.
    std::optional<std::string> accessory_id;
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
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> numbers;
};

struct ShaderNode {
    // 0 shader, 1 shader effect, 2 shader transition, 3 screen effect, 4 screen transition.
    uint8_t sub_kind = 0;
    std::shared_ptr<const shader::ShaderLayer> layer;
    bool has_inputs = false;
};

// Where a subtree's frames were last emitted from: the absolute origin and the scale, so that a
// move by whole device pixels can skip the subtree.
struct FrameParams {
    float x = 0, y = 0, scale_x = 1, scale_y = 1;
};

struct Node {
    Node(uint32_t id, NodeKind kind, ops::Tag tag);

    std::optional<uint32_t> layout_node;
    std::vector<Key> children;
    uint32_t id = 0;
    Key parent = NO_KEY;
    NodeKind kind = NodeKind::View;
    ops::Tag tag = ops::Tag::View;
    uint32_t dirty = 0;
    bool queued = false;
    bool created = false;
    bool held_back = false;
    bool cullable = false;
    bool cull_listed = false;
    bool fixed = false;
    bool apart = false;
    bool in_text_block = false;
    bool spare = false;
    bool hidden_in_text = false;
    bool left_behind = false;
    bool pan_enabled = true;
    bool sticky = false;
    bool has_gestures = false;
    // The commit gave the node a pointer-events override from an enclosing scope.
    bool pointer_override = false;
    mount::EventSet listeners;
    std::unique_ptr<kiv_layout::Style> kept_layout_style;
    std::shared_ptr<const canvas::Drawing> drawing;
    std::unique_ptr<ShaderNode> shader;
    std::string text;
    std::array<float, 4> last_frame{NAN, NAN, NAN, NAN};
    std::optional<FrameParams> frame_params;

    // Style parts as the node's native view shows them.
    std::shared_ptr<const style::ViewStyle> view_style;
    style::TextStyle text_style;
    style::PaintStyle paint;
    std::vector<style::LiveBinding> live;
    std::shared_ptr<const style::StylePatch> patch;
    int32_t z_index = 0;
    std::optional<bool> direction;  // true: right-to-left; none: inherited
    bool rtl = false;               // the resolved direction
    // The text colour inherited from the ancestors.
    std::optional<style::Color> current_color;
    std::optional<style::Logical> logical;
    std::optional<std::array<kiv_layout::Length, 4>> sticky_insets;  // top, right, bottom, left
    std::optional<float> perspective;
    style::VerticalAlign vertical_align = style::VerticalAlign::Baseline;
    uint8_t object_fit = 0xFF;
    uint16_t tracked_states = 0;
    uint16_t tracked_group_states = 0;
    std::unique_ptr<mount::ViewProps> view_props;

    std::unique_ptr<ImageState> image;
    std::unique_ptr<ScrollState> scroll;
    std::unique_ptr<ListState> list;
    std::unique_ptr<InputState> input;
    std::unique_ptr<RootState> root_state;
    std::unique_ptr<mount::NativeProps> native;
    std::unique_ptr<ComponentState> component;

    bool has_last_frame() const { return !std::isnan(last_frame[0]); }
    bool is_list_in_parent_viewport() const { return list && list->parent_viewport; }
    // The events the view reports: pan events only while panning is enabled.
    mount::EventSet mounted_events() const;
    // The view props as mounted: hidden while spare, hidden in text or left behind.
    std::shared_ptr<const mount::ViewProps> mounted_props() const;
};

// The view style every node starts from; shared so unchanged nodes cost one pointer.
const std::shared_ptr<const style::ViewStyle>& default_view_style();

}  // namespace kiv_core::core
