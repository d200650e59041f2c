#pragma once
// The keyword-valued paint settings of a view (blend mode, cursor, glass effect, backdrop
// materials) and the stored forms of its transition and keyframe animation.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv_core::effects {

enum class BlendMode : uint8_t {
    Normal = 0, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight, SoftLight,
    Difference, Exclusion, Hue, Saturation, Color, Luminosity, PlusDarker, PlusLighter,
};

enum class Cursor : uint8_t {
    Auto = 0, Default, Pointer, Text, Wait, Progress, Help, Crosshair, Move, Grab, Grabbing, NotAllowed,
    ZoomIn, ZoomOut, EwResize, NsResize, None, NwseResize, NeswResize,
};

enum class GlassEffect : uint8_t { None = 0, Regular = 1, Clear = 2 };
enum class BackdropMaterial : uint8_t { UltraThin = 0, Thin = 1, Regular = 2, Thick = 3, Chrome = 4 };

enum class MacOsBackdropMaterial : uint8_t {
    Titlebar = 0, Selection, Menu, Popover, Sidebar, HeaderView, Sheet, WindowBackground, HudWindow,
    FullScreenUi, ToolTip, ContentBackground, UnderWindowBackground, UnderPageBackground,
};
enum class MacOsBackdropBlending : uint8_t { WithinWindow = 0, BehindWindow = 1 };
enum class MacOsBackdropState : uint8_t { FollowsWindowActiveState = 0, Active = 1, Inactive = 2 };

struct MacOsBackdrop {
    MacOsBackdropMaterial material = MacOsBackdropMaterial::Popover;
    MacOsBackdropBlending blending = MacOsBackdropBlending::WithinWindow;
    MacOsBackdropState state = MacOsBackdropState::Active;
    bool operator==(const MacOsBackdrop&) const = default;
};

// Exact, case-sensitive keyword matches.
std::optional<BlendMode> parse_blend_mode(std::string_view text);
std::optional<Cursor> parse_cursor(std::string_view text);
std::optional<GlassEffect> parse_glass_effect(std::string_view text);
std::optional<BackdropMaterial> parse_backdrop_material(std::string_view text);
std::optional<MacOsBackdropMaterial> parse_macos_material(std::string_view text);
std::optional<MacOsBackdropBlending> parse_macos_blending(std::string_view text);
std::optional<MacOsBackdropState> parse_macos_state(std::string_view text);

// The transition property groups: colours, opacity, transforms, shadows, border widths and radii.
constexpr uint8_t ALL_TRANSITION_GROUPS = 0x1F;

struct Transition {
    std::array<float, 4> timing{0.25f, 0.1f, 0.25f, 1.0f};  // cubic Bézier x1, y1, x2, y2 ("ease")
    float duration = 0.0f;  // milliseconds
    float delay = 0.0f;
    uint8_t properties = ALL_TRANSITION_GROUPS;
    bool operator==(const Transition&) const = default;
};

enum class BuiltInAnimation : uint8_t { Spin = 0, Ping = 1, Pulse = 2, Bounce = 3 };

struct KeyframeAnimation {
    BuiltInAnimation name = BuiltInAnimation::Spin;
    float duration = 1000.0f;
    float delay = 0.0f;
    std::array<float, 4> timing{0.0f, 0.0f, 1.0f, 1.0f};  // linear
    std::optional<uint32_t> iterations;  // none: infinite
    std::optional<float> frame_rate;
    bool operator==(const KeyframeAnimation&) const = default;
};

}  // namespace kiv_core::effects
