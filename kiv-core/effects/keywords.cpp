#include "kiv-core/effects/keywords.h"

namespace kiv_core::effects {
namespace {

template <typename T, size_t N>
std::optional<T> find(const std::pair<std::string_view, T> (&table)[N], std::string_view text) {
    for (const auto& [name, value] : table) {
        if (name == text) return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<BlendMode> parse_blend_mode(std::string_view text) {
    using B = BlendMode;
    static constexpr std::pair<std::string_view, B> TABLE[] = {
        {"normal", B::Normal},          {"multiply", B::Multiply},       {"screen", B::Screen},
        {"overlay", B::Overlay},        {"darken", B::Darken},           {"lighten", B::Lighten},
        {"color-dodge", B::ColorDodge}, {"color-burn", B::ColorBurn},    {"hard-light", B::HardLight},
        {"soft-light", B::SoftLight},   {"difference", B::Difference},   {"exclusion", B::Exclusion},
        {"hue", B::Hue},                {"saturation", B::Saturation},   {"color", B::Color},
        {"luminosity", B::Luminosity},  {"plus-darker", B::PlusDarker},  {"plus-lighter", B::PlusLighter},
    };
    return find(TABLE, text);
}

std::optional<Cursor> parse_cursor(std::string_view text) {
    using C = Cursor;
    static constexpr std::pair<std::string_view, C> TABLE[] = {
        {"auto", C::Auto},           {"default", C::Default},         {"copy", C::Default},
        {"cell", C::Default},        {"alias", C::Default},           {"context-menu", C::Default},
        {"pointer", C::Pointer},     {"text", C::Text},               {"vertical-text", C::Text},
        {"wait", C::Wait},           {"progress", C::Progress},       {"help", C::Help},
        {"crosshair", C::Crosshair}, {"move", C::Move},               {"all-scroll", C::Move},
        {"grab", C::Grab},           {"grabbing", C::Grabbing},       {"not-allowed", C::NotAllowed},
        {"no-drop", C::NotAllowed},  {"zoom-in", C::ZoomIn},          {"zoom-out", C::ZoomOut},
        {"ew-resize", C::EwResize},  {"e-resize", C::EwResize},       {"w-resize", C::EwResize},
        {"col-resize", C::EwResize}, {"ns-resize", C::NsResize},      {"n-resize", C::NsResize},
        {"s-resize", C::NsResize},   {"row-resize", C::NsResize},     {"none", C::None},
        {"nwse-resize", C::NwseResize}, {"nw-resize", C::NwseResize}, {"se-resize", C::NwseResize},
        {"nesw-resize", C::NeswResize}, {"ne-resize", C::NeswResize}, {"sw-resize", C::NeswResize},
    };
    return find(TABLE, text);
}

std::optional<GlassEffect> parse_glass_effect(std::string_view text) {
    static constexpr std::pair<std::string_view, GlassEffect> TABLE[] = {
        {"none", GlassEffect::None}, {"regular", GlassEffect::Regular}, {"clear", GlassEffect::Clear}};
    return find(TABLE, text);
}

std::optional<BackdropMaterial> parse_backdrop_material(std::string_view text) {
    using M = BackdropMaterial;
    static constexpr std::pair<std::string_view, M> TABLE[] = {
        {"ultraThin", M::UltraThin}, {"thin", M::Thin}, {"regular", M::Regular}, {"thick", M::Thick},
        {"chrome", M::Chrome}};
    return find(TABLE, text);
}

std::optional<MacOsBackdropMaterial> parse_macos_material(std::string_view text) {
    using M = MacOsBackdropMaterial;
    static constexpr std::pair<std::string_view, M> TABLE[] = {
        {"titlebar", M::Titlebar},
        {"selection", M::Selection},
        {"menu", M::Menu},
        {"popover", M::Popover},
        {"sidebar", M::Sidebar},
        {"headerView", M::HeaderView},
        {"sheet", M::Sheet},
        {"windowBackground", M::WindowBackground},
        {"hudWindow", M::HudWindow},
        {"fullScreenUI", M::FullScreenUi},
        {"toolTip", M::ToolTip},
        {"contentBackground", M::ContentBackground},
        {"underWindowBackground", M::UnderWindowBackground},
        {"underPageBackground", M::UnderPageBackground},
    };
    return find(TABLE, text);
}

std::optional<MacOsBackdropBlending> parse_macos_blending(std::string_view text) {
    static constexpr std::pair<std::string_view, MacOsBackdropBlending> TABLE[] = {
        {"withinWindow", MacOsBackdropBlending::WithinWindow}, {"behindWindow", MacOsBackdropBlending::BehindWindow}};
    return find(TABLE, text);
}

std::optional<MacOsBackdropState> parse_macos_state(std::string_view text) {
    static constexpr std::pair<std::string_view, MacOsBackdropState> TABLE[] = {
        {"followsWindowActiveState", MacOsBackdropState::FollowsWindowActiveState},
        {"active", MacOsBackdropState::Active},
        {"inactive", MacOsBackdropState::Inactive}};
    return find(TABLE, text);
}

}  // namespace kiv_core::effects
