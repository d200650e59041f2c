#pragma once
// The typed style of one node: the logical (start/end) part, the layout engine's record, the view,
// paint and text parts, and the bookkeeping that keeps derived values consistent as values are
// written one key at a time.

#include "kiv-core/effects/keywords.h"
#include "kiv-core/style/value.h"

#include "kiv-layout/style/style.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::style {

// Bits of `Style::current_color_flags`: colour properties that follow the current colour.
namespace current_color_bit {
constexpr uint16_t BORDER_TOP = 1 << 0;
constexpr uint16_t BORDER_RIGHT = 1 << 1;
constexpr uint16_t BORDER_BOTTOM = 1 << 2;
constexpr uint16_t BORDER_LEFT = 1 << 3;
constexpr uint16_t BORDER_START = 1 << 4;
constexpr uint16_t BORDER_END = 1 << 5;
constexpr uint16_t OUTLINE = 1 << 6;
constexpr uint16_t BACKGROUND = 1 << 7;
constexpr uint16_t DECORATION = 1 << 8;
constexpr uint16_t CARET = 1 << 9;
}  // namespace current_color_bit

// Start/end values that still depend on the writing direction.
struct Logical {
    std::optional<LayoutLength> margin_start, margin_end;
    std::optional<LayoutLength> padding_start, padding_end;
    std::optional<LayoutLength> start, end;
    std::optional<float> border_start_width, border_end_width;
    std::optional<Color> border_start_color, border_end_color;
    std::optional<float> border_top_start_radius, border_top_end_radius, border_bottom_end_radius,
        border_bottom_start_radius;

    bool is_empty() const { return *this == Logical{}; }
    bool operator==(const Logical&) const = default;
};

// Per edge of padding (bytes 0-3) then margin (4-7): the environment variable the length adds, 0xFF
// for a plain length.
struct EnvEdges {
    std::array<uint8_t, 8> bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bool is_empty() const;
    bool operator==(const EnvEdges&) const = default;
};

struct Borders {
    std::array<float, 4> widths{0, 0, 0, 0};  // top, right, bottom, left
    std::array<Color, 4> colors{Color::black(), Color::black(), Color::black(), Color::black()};
    uint8_t style = 0;

    bool is_visible() const;
    // The width and colour when all four sides agree.
    std::optional<std::pair<float, Color>> uniform() const;
    bool operator==(const Borders&) const = default;
};

struct CornerRadii {
    std::array<float, 4> radii{0, 0, 0, 0};  // top-left, top-right, bottom-right, bottom-left
    uint8_t curve = 0;

    // Scales all four radii down when neighbouring corners would overlap on a side.
    CornerRadii fit(float width, float height) const;
    bool operator==(const CornerRadii&) const = default;
};

// What the native view and its layers draw.
struct ViewStyle {
    std::array<std::optional<float>, 4> corner_radii{};  // top-left, top-right, bottom-right, bottom-left
    std::optional<Color> tint_color;
    std::optional<Color> glass_tint_color;
    std::optional<effects::Transition> transition;
    ObjectPosition object_position;
    float outline_width = 0.0f;
    Color outline_color = Color::black();
    float outline_offset = 0.0f;
    uint8_t outline_style = 0;
    effects::SharedEffects effects;
    TransformOrigin transform_origin;
    std::optional<effects::KeyframeAnimation> animation;
    Borders borders;
    transform::Transform transform;
    Color background_color = Color::transparent();
    float border_radius = 0.0f;
    float opacity = 1.0f;
    uint8_t border_curve = 0;
    uint8_t overflow = 0;
    uint8_t backface_visibility = 0;
    uint8_t visibility = 0;
    effects::GlassEffect glass_effect = effects::GlassEffect::None;
    effects::BlendMode mix_blend_mode = effects::BlendMode::Normal;
    effects::Cursor cursor = effects::Cursor::Auto;
    // Filled by the engine from node properties, not by style keys.
    std::optional<effects::MacOsBackdrop> backdrop;
    float backdrop_amount = 0.0f;
    uint8_t backdrop_flag = 0;
    // Set by the engine on a list that scrolls in its parent's viewport: its view does not scroll.
    bool list_in_parent_viewport = false;

    CornerRadii radii() const;
    void clear_background_images();
    bool operator==(const ViewStyle& o) const;
};

// Vector fill and stroke, inherited where unset.
struct PaintStyle {
    std::optional<float> stroke_width;
    SvgPaint fill;
    SvgPaint stroke;
    std::optional<Shared<std::vector<float>>> dash_array;

    static PaintStyle inherit(const PaintStyle& child, const PaintStyle& parent);
    bool operator==(const PaintStyle&) const = default;
};

// Text properties; absent fields take the inherited value.
struct TextStyle {
    std::optional<Color> color;
    std::optional<float> font_size;
    std::optional<float> line_height;
    std::optional<FontFamily> font_family;
    std::optional<float> letter_spacing;
    std::optional<float> letter_spacing_em;
    std::optional<float> line_height_percent;
    std::optional<float> line_height_multiple;
    std::optional<float> decoration_thickness;
    std::optional<float> underline_offset;
    std::optional<Color> decoration_color;
    std::optional<Color> shadow_color;
    std::optional<std::pair<float, float>> shadow_offset;
    std::optional<float> shadow_blur;
    std::optional<float> align_vertical;
    std::optional<Color> placeholder_color;
    std::optional<Color> selection_color;
    std::optional<Color> caret_color;
    std::optional<uint16_t> font_weight;
    std::optional<uint8_t> font_variant;
    std::optional<std::array<uint8_t, 2>> decoration_line;
    bool text_align_physical = false;
    uint8_t text_align = 0xFF;  // 0xFF: absent
    std::optional<bool> font_style;  // true: italic
    std::optional<bool> writing_direction;  // true: right-to-left
    std::optional<TextTransform> text_transform;
    std::optional<uint8_t> decoration_style;

    // The effective shadow of the text, if any.
    std::optional<TextShadow> shadow() const;
    bool operator==(const TextStyle&) const = default;
};

// An animated value bound to a style slot: the slot word's low byte is the kind (4: a transform
// operation whose index is the second byte).
struct LiveBinding {
    uint32_t slot = 0;
    uint32_t live_id = 0;
    bool operator==(const LiveBinding&) const = default;
};
constexpr uint8_t LIVE_KIND_TRANSFORM_OP = 4;

// A declared animation setting: not declared, or declared with a possibly absent value.
template <typename T>
struct Declared {
    bool declared = false;
    std::optional<T> value;
    bool operator==(const Declared&) const = default;
};

struct Style {
    Logical logical;
    kiv_layout::Style layout = default_layout();
    std::vector<LiveBinding> live;
    std::vector<std::pair<StyleKey, std::string>> pending;
    std::optional<float> declared_border_start_width;
    std::optional<float> declared_border_end_width;
    std::optional<float> animation_duration;
    std::optional<float> animation_delay;
    std::optional<uint32_t> number_of_lines;
    Declared<uint32_t> animation_iteration_count;  // declared absent: infinite
    Declared<float> animation_frame_rate;
    EnvEdges env_edges;
    std::array<float, 4> declared_border_widths{0, 0, 0, 0};
    uint64_t shadow_current_color = 0;
    uint64_t filter_current_color = 0;
    std::optional<std::array<float, 4>> animation_timing;
    float declared_outline_width = 0.0f;
    uint16_t current_color_flags = 0;
    bool outline_none = false;
    bool border_none = false;
    bool fixed = false;
    bool sticky = false;
    bool text_shadow_current_color = false;
    std::optional<bool> user_select;
    uint8_t text_overflow = 0xFF;
    uint8_t pointer_events = 0xFF;
    uint8_t object_fit = 0xFF;
    std::array<uint8_t, 5> transform_counts{0, 0, 0, 0, 0};
    ViewStyle view;
    PaintStyle paint;
    TextStyle text;
    int32_t z_index = 0;
    std::optional<bool> direction;  // true: right-to-left
    VerticalAlign vertical_align = VerticalAlign::Baseline;

    // The layout engine's defaults with the differences a native view wants: column direction, no
    // shrinking, zero minimum sizes, relative positioning.
    static kiv_layout::Style default_layout();

    // Writes one value (see style application).
    StyleResult<void> apply_value(StyleKey key, const PropertyValue& value);
    StyleResult<void> set_transform(uint8_t segment, const std::vector<TransformEntry>& ops);
    void set_box_shadows(std::vector<effects::BoxShadow> shadows);
    void set_background_images(std::vector<effects::Gradient> images);
    void set_filters(std::vector<effects::Filter> filters, bool backdrop);
    void set_color(StyleKey key, Color color);
    void apply_current_color(Color color);
    void set_border_width(std::span<const uint8_t> edges, float width);

    bool operator==(const Style&) const = default;

private:
    StyleResult<void> apply_rule(StyleKey key, const PropertyValue& value);
    template <typename Edit>
    void edit_effects(Edit edit);
};

// Copies the present logical values onto the physical sides for the direction, and records it.
void apply_direction(kiv_layout::Style& layout, ViewStyle& view, const Logical& logical, bool rtl);
// The same for the layout record alone (what the view record would take is left out).
void apply_direction(kiv_layout::Style& layout, const Logical& logical, bool rtl);
// The layout record the engine gives a node without style.
kiv_layout::Style unstyled_layout();

}  // namespace kiv_core::style
