#pragma once
// What the engine knows about the device, the window and the application, made reactive for the
// scripts of one VM: sixteen environment values behind read-only accessors, the display list, the
// colour-scheme override, the design tokens and the theme, and the application's information.
// The host hands every report of the engine to the operations here between script turns; scripts
// read the accessors through the "kiv" module's device, accessibility and desktop members.
//
// Engine thread only. Nothing here is borrowed across a call into script code.

extern "C" {
#include "quickjs.h"
}

#include "kiv-core/desktop/window_state.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/platform/environment.h"
#include "kiv-js/web/js.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_js::env {

using kiv_core::desktop::window_state::Display;
using kiv_core::platform::Environment;
using web::js::Result;
using web::js::V;

// The index of each environment value among the signals and accessors.
enum class Value : uint8_t {
    WindowSize = 0,
    SafeArea = 1,
    KeyboardFrame = 2,
    ColorScheme = 3,
    FontScale = 4,
    ScreenReader = 5,
    ReduceMotion = 6,
    PixelRatio = 7,
    TitleBar = 8,
    Locale = 9,
    Lifecycle = 10,
    LocaleSettings = 11,
    MainWindowState = 12,
    Displays = 13,
    FpsOverlay = 14,
    ShadersAvailable = 15,
};
inline constexpr size_t VALUES = 16;

// The application's information from the setup call.
struct AppInfo {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<double> build;
    bool development = false;
};
// Reads the setup's JSON text; the error says why it is no app info (a key given twice included).
tl::expected<AppInfo, std::string> read_app_info(std::string_view text);

struct Env {
    std::array<V, VALUES> signals;
    std::array<V, VALUES> accessors;
    // The key under which screens and dialogs provide their own insets accessor.
    V insets_key;
    V tokens_revision_signal;
    std::optional<std::string> theme_text;
    std::vector<Display> displays;
    std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens;
    std::optional<Environment> environment;
    kiv_core::element::tokens::ThemeTokens theme_tokens;
    AppInfo app_info;
    uint32_t tokens_revision = 0;
    // 0 follows the system, 1 light, 2 dark.
    uint8_t appearance = 0;

    // The last environment, or the default one before the engine reported any.
    const Environment& current() const;
    bool dark() const;
};

// Makes the record of a context whose state and element store are installed.
Result<void> install(JSContext* ctx);
// The record of a context; none before `install` or once the state is released.
Env* of(JSContext* ctx);

// --- the engine's reports (each returns true when an exception was left pending) ---
bool set_environment(JSContext* ctx, const Environment& environment);
bool set_displays(JSContext* ctx, const std::vector<Display>& displays);
void set_tokens(JSContext* ctx, std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens);
void set_theme_tokens(JSContext* ctx, kiv_core::element::tokens::ThemeTokens::Parse parse,
                      std::shared_ptr<const kiv_core::element::tokens::Tokens> base);
// The frame-rate overlay flag the engine sets.
bool set_fps(JSContext* ctx, bool on);

// --- the setup call of a compiled application ---
Result<void> set_appearance(JSContext* ctx, uint8_t appearance);
void take_theme(JSContext* ctx, std::string_view text);
void set_app_info(JSContext* ctx, std::string_view text);

// --- for the other script modules ---
// A single-precision value as scripts see it: its shortest decimal, an integer when integral.
JSValue number(JSContext* ctx, float value);
// The accessor of one value (a new reference).
JSValue accessor(JSContext* ctx, Value value);
// Whether the platform asks for reduced motion now (untracked).
bool reduce_motion(JSContext* ctx);
// The script forms of a window's state, a display and a frame, as the environment hands them out.
JSValue window_state_to_js(JSContext* ctx, const kiv_core::desktop::window_state::WindowState& state);
JSValue display_to_js(JSContext* ctx, const Display& display);
JSValue bounds_to_js(JSContext* ctx, const kiv_core::geometry::Bounds<kiv_core::geometry::Points>& bounds);
// The platform object of the current environment.
Result<V> platform(JSContext* ctx);
bool is_desktop_os(kiv_core::platform::OsKind os);
std::string_view os_name(kiv_core::platform::OsKind os);

// --- script functions ---
JSValue js_token(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_set_theme(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_app_info(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_set_color_scheme(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_safe_area_insets(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_platform_select(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

// --- the makers of module values ---
JSValue make_window_size(JSContext* ctx);
JSValue make_color_scheme(JSContext* ctx);
JSValue make_fps_enabled(JSContext* ctx);
JSValue make_font_scale(JSContext* ctx);
JSValue make_pixel_ratio(JSContext* ctx);
JSValue make_locale(JSContext* ctx);
JSValue make_locale_settings(JSContext* ctx);
JSValue make_lifecycle(JSContext* ctx);
JSValue make_platform(JSContext* ctx);
JSValue make_shaders_available(JSContext* ctx);
JSValue make_reduce_motion(JSContext* ctx);
JSValue make_screen_reader(JSContext* ctx);
JSValue make_displays(JSContext* ctx);

// The runtime natives a registered module may ask for by name; a ReferenceError for other names.
JSValue reexport(JSContext* ctx, std::string_view name);
// Whether `reexport` makes the name in this build.
bool reexports(std::string_view name);

}  // namespace kiv_js::env
