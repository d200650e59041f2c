#pragma once
// Applying declarations to a node's style, and the accumulator that assembles composite
// properties (transforms, box shadows and rings, gradients, filters, numeric variants,
// transitions, animations, text shadows, viewport sizes) from the parts several classes give.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/theme.h"
#include "kiv-core/classes/utilities/decl.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace kiv_core::classes::utilities {

// Composite groups, as bits of the groups mask.
namespace group {
inline constexpr uint16_t VIEWPORT = 1;
inline constexpr uint16_t TRANSFORM = 2;
inline constexpr uint16_t SHADOW = 4;
inline constexpr uint16_t GRADIENT = 8;
inline constexpr uint16_t FILTER = 16;
inline constexpr uint16_t BACKDROP = 32;
inline constexpr uint16_t NUMERIC = 64;
inline constexpr uint16_t TRANSITION = 128;
inline constexpr uint16_t ANIMATION = 256;
inline constexpr uint16_t TEXT_SHADOW = 512;
inline constexpr uint16_t ALL = 0xFFFF;
}  // namespace group

// The accumulator of one node's parts for one style pass.
class Parts {
public:
    Parts(Color current_color, float font_size) : m_current(current_color), m_font_size(font_size) {}

    void push(const Part& part);
    // Writes the composite values of the groups in `mask` into the style and the class props.
    void finish(style::Style& style, ClassProps& props, const Theme& theme, uint16_t mask, float viewport_width,
                float viewport_height) const;

    Color current_color() const { return m_current; }
    float font_size() const { return m_font_size; }
    uint16_t groups() const { return m_groups; }
    // Forgets the touched groups and the viewport list before the important pass.
    void restart_groups() {
        m_groups = 0;
        m_viewport.clear();
    }
    void add_viewport(float vw, style::StyleKey key, float vh);

private:
    struct Viewport {
        float vw;
        style::StyleKey key;
        float vh;
    };
    enum class GradientState : uint8_t { Unset, Arbitrary, Keyword, None };

    Color m_current;
    float m_font_size;
    uint16_t m_groups = 0;
    uint8_t m_transform_slots = 0;
    bool m_transforms_changed = false;
    std::vector<Viewport> m_viewport;
    std::optional<float> m_rotate, m_rotate_x, m_rotate_y, m_rotate_z, m_scale_x, m_scale_y, m_skew_x, m_skew_y;
    std::optional<TranslateLength> m_translate_x, m_translate_y;
    std::optional<float> m_perspective;

    std::optional<Shared<effects::BoxShadow>> m_shadow, m_inset_shadow;
    std::optional<Color> m_shadow_color, m_inset_shadow_color;
    std::optional<float> m_shadow_alpha, m_inset_shadow_alpha;
    std::optional<float> m_ring_width, m_ring_offset_width, m_inset_ring_width;
    std::optional<Color> m_ring_color, m_ring_offset_color, m_inset_ring_color;
    bool m_ring_inset = false;
    bool m_shadows_changed = false;

    GradientState m_gradient = GradientState::Unset;
    std::optional<effects::GradientKind> m_geometry;
    std::optional<StopColor> m_from, m_via, m_to;
    std::optional<float> m_from_position, m_via_position, m_to_position;

    std::array<std::optional<effects::Filter>, 9> m_filters, m_backdrop;
    std::optional<Shared<effects::Filter>> m_drop_shadow;
    std::optional<Color> m_drop_shadow_color;
    std::optional<float> m_drop_shadow_alpha;
    bool m_filters_changed = false, m_backdrop_changed = false;

    std::optional<uint8_t> m_numeric;

    std::optional<uint8_t> m_transition_mask;
    bool m_transition_none = false;
    std::optional<float> m_duration, m_delay;
    std::optional<Ease> m_ease;

    bool m_animation_set = false;
    std::optional<effects::KeyframeAnimation> m_animation;  // absent when set: explicitly none

    std::optional<Shared<TextShadow>> m_text_shadow;
    std::optional<Color> m_text_shadow_color;
    std::optional<float> m_text_shadow_alpha;
};

// Applies one declaration. `dark` picks the scheme's value of adaptive declarations; `important`
// is the rule's flag (child spacing records it).
void apply(const Decl& decl, bool dark, bool important, style::Style& style, ClassProps& props, Parts& parts);

// The current colour with its alpha scaled by clamp(alpha, 0, 1).
Color scaled_current(Color current, float alpha);

}  // namespace kiv_core::classes::utilities

namespace kiv_core::classes::utilities {

// What resolving a class list for one node needs besides the list.
struct Resolve {
    const ClassEnv* env = nullptr;
    const DataTest* data = nullptr;
    const Theme* theme = nullptr;
    Color current_color;
    float font_size = 0;
    // Runs after the ordinary rules and before the important ones: the core applies a node's inline
    // style there, so that the inline style beats every ordinary rule and loses to important ones.
    std::function<void(style::Style&)> hook;
};

// Applies the matching rules of a list to a style in the order declarations require: defaults
// first, then every declaration in rule order and the composite parts; then, when an important
// rule matched, the important rules once more so that they win inside composites too.
// Placeholder and selection rules set only their colour in the class props.
void apply_rules(const ClassList& list, const Resolve& resolve, style::Style& style, ClassProps& props);

}  // namespace kiv_core::classes::utilities
