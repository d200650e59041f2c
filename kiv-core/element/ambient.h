#pragma once
// The ambient layer: what components know about the world around them without being told (the
// window, the safe area, dark mode, the locale, the operating system, the tokens, the executor,
// the text measurer). The engine core pushes these facts into the runtime through the setters of
// `Runtime`; components pull them out through the free functions here, which find the runtime
// through the thread's current graph. Each environment fact has its own memo, so a change of one
// re-runs only its readers.

#include "kiv-core/canvas/font.h"
#include "kiv-core/desktop/window_state.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/platform/environment.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv_core::url_scheme {
class AppUrlState;
}
namespace kiv_core::storage {
class Store;
}
namespace kiv_core::element::tokens {
class Tokens;
}
namespace kiv_core::element::task {
class Executor;
}

namespace kiv_core::element::env {
// The environment as components see it: the platform's record, field for field.
using Environment = platform::Environment;
}  // namespace kiv_core::element::env

namespace kiv_core::element::ambient {

using geometry::Edges;
using geometry::Points;
using geometry::Size;
using reactive::Memo;
using reactive::Signal;
using Displays = std::shared_ptr<const std::vector<::kiv_core::desktop::window_state::Display>>;
using MeasureFn = std::function<canvas::TextMetrics(const canvas::CanvasFont&, std::string_view)>;

// The environment signal and one memo per fact components track.
struct EnvSignals {
    Signal<env::Environment> environment;
    Memo<Size<Points>> window_size;
    Memo<Edges<Points>> safe_area;
    Memo<Edges<Points>> title_bar;
    Memo<std::optional<::kiv_core::desktop::window_state::WindowState>> window_state;
    Memo<Points> keyboard_height;
    Memo<float> keyboard_duration;
    Memo<bool> dark;
    Memo<float> font_scale;
    Memo<bool> reduce_motion;
    Memo<bool> screen_reader;
    Memo<bool> layout_rtl;
    Memo<float> pixel_ratio;
    Memo<platform::Locale> locale;
    Memo<platform::LocaleSettings> locale_settings;
    Memo<platform::Lifecycle> lifecycle;
    Memo<bool> can_pick_screen_color;
    Memo<bool> shaders_available;
};

struct Ambient {
    std::optional<std::string> data_dir;
    std::unordered_map<const void*, reactive::Value> global_signals;
    std::unordered_map<uint32_t, Signal<Edges<Points>>> insets;
    std::shared_ptr<task::Executor> executor;
    std::shared_ptr<MeasureFn> measure;
    std::shared_ptr<storage::Store> storage;
    std::shared_ptr<url_scheme::AppUrlState> app_url;
    std::optional<EnvSignals> env;
    std::optional<Signal<std::shared_ptr<const tokens::Tokens>>> tokens;
    std::optional<Signal<Displays>> displays;
    std::optional<Signal<bool>> perf_monitor;
    std::optional<Signal<std::pair<uint64_t, bool>>> main_close_press;
};

// The ambient state of the current runtime.
Ambient& state();

// --- tracked environment facts ---
Size<Points> window();
Edges<Points> safe_area();
Points keyboard_height();
bool dark();
float font_scale();
bool reduce_motion();
bool screen_reader();
bool layout_rtl();
float pixel_ratio();
bool can_pick_screen_color();
float round_to_nearest_pixel(float value);

// --- untracked environment facts ---
platform::OsKind os();
platform::Idiom idiom();
bool is_desktop();
bool apple_keys();
std::optional<bool> try_apple_keys();
std::optional<Size<Points>> cell_size();
std::string keystroke_label(keymap::Keystroke keystroke);

std::shared_ptr<const tokens::Tokens> tokens();
Signal<Displays> displays_signal();
Signal<bool> perf_monitor_signal();
Signal<std::pair<uint64_t, bool>> main_close_press_signal();

std::shared_ptr<task::Executor> executor();
std::function<float(std::string_view, std::string_view)> text_measurer();
canvas::TextMetrics text_metrics(std::string_view font, std::string_view text);
float measure_text(std::string_view font, std::string_view text);

// --- per-runtime singletons ---
reactive::Value global_lookup(reactive::TypeKey key);
void global_store(reactive::TypeKey key, reactive::Value boxed);
bool has_runtime();

// The runtime's one `Signal<T>`, made holding `T{}` the first time it is asked for; it belongs to
// no owner, so it outlives whichever component asked first.
template <typename T>
Signal<T> global() {
    const auto key = reactive::type_key<Signal<T>>();
    reactive::Value boxed = global_lookup(key);
    if (boxed && boxed.holds<Signal<T>>()) return boxed.as<Signal<T>>();
    Signal<T> made = reactive::with_owner(reactive::NO_ROW, [] { return reactive::make_signal<T>(T{}, reactive::Comparator::Always); });
    global_store(key, reactive::make_value(made));
    return made;
}

template <typename T>
std::optional<Signal<T>> try_global() {
    if (!has_runtime()) return std::nullopt;
    return global<T>();
}

std::shared_ptr<storage::Store> storage_handle();

// Calls `f` with the runtime's store, made in memory on first use.
template <typename F>
decltype(auto) with_storage(F&& f) {
    std::shared_ptr<storage::Store> store = storage_handle();
    return f(*store);
}

}  // namespace kiv_core::element::ambient
