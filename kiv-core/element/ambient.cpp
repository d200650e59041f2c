#include "kiv-core/element/ambient.h"

#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/fatal.h"
#include "kiv-core/storage/store.h"

#include <cmath>

namespace kiv_core::element {

using ambient::Ambient;
using ambient::EnvSignals;
using env::Environment;
using reactive::Comparator;
using reactive::NativeGraph;

namespace ambient {

namespace {
constexpr const char* ENV_FOR_TRACKED = "the core sets the environment before components run";
constexpr const char* ENV_FOR_UNTRACKED = "the core sets the environment";

const EnvSignals& env_signals(const char* message) {
    const Ambient& a = state();
    if (!a.env) fatal(message);
    return *a.env;
}

// The environment read without tracking.
Environment environment_untracked() {
    return env_signals(ENV_FOR_UNTRACKED).environment.get_untracked();
}

template <typename T, typename F>
Memo<T> field_memo(Signal<Environment> env, F field) {
    return reactive::computed([env, field] { return env.with([&](const Environment& e) { return T(field(e)); }); });
}

EnvSignals make_env_signals(const Environment& environment) {
    auto env = reactive::make_signal(environment, Comparator::Custom, &reactive::compare<Environment>);
    return EnvSignals{
        env,
        field_memo<Size<Points>>(env, [](const Environment& e) { return e.window_size; }),
        field_memo<Edges<Points>>(env, [](const Environment& e) { return e.safe_area; }),
        field_memo<Edges<Points>>(env, [](const Environment& e) { return e.title_bar; }),
        field_memo<std::optional<desktop::window_state::WindowState>>(env, [](const Environment& e) { return e.window_state; }),
        field_memo<Points>(env, [](const Environment& e) { return e.keyboard_height; }),
        field_memo<float>(env, [](const Environment& e) { return e.keyboard_duration; }),
        field_memo<bool>(env, [](const Environment& e) { return e.dark; }),
        field_memo<float>(env, [](const Environment& e) { return e.font_scale; }),
        field_memo<bool>(env, [](const Environment& e) { return e.reduce_motion; }),
        field_memo<bool>(env, [](const Environment& e) { return e.screen_reader; }),
        field_memo<bool>(env, [](const Environment& e) { return e.layout_rtl; }),
        field_memo<float>(env, [](const Environment& e) { return e.pixel_ratio; }),
        field_memo<platform::Locale>(env, [](const Environment& e) { return e.locale; }),
        field_memo<platform::LocaleSettings>(env, [](const Environment& e) { return e.locale_settings; }),
        field_memo<platform::Lifecycle>(env, [](const Environment& e) { return e.lifecycle; }),
        field_memo<bool>(env, [](const Environment& e) { return e.can_pick_screen_color; }),
        field_memo<bool>(env, [](const Environment& e) { return e.shaders_available; }),
    };
}

// Makes a runtime-level row on first use: owned by nothing, recorded by no computation.
template <typename F>
auto runtime_level(F make) {
    return reactive::with_owner(reactive::NO_ROW, make);
}

bool same_displays(const Displays& a, const Displays& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return *a == *b;
}

bool displays_equal(const reactive::Value& old_value, const reactive::Value& new_value) {
    auto both = reactive::both_of<Displays>(old_value, new_value);
    if (both.old_value) return same_displays(*both.old_value, *both.new_value);
    return both.verdict;
}

platform::Idiom idiom_of(const Environment& e) {
    using platform::Idiom;
    using platform::OsKind;
    if (e.idiom == Idiom::Terminal) return Idiom::Terminal;
    switch (e.os) {
    case OsKind::Macos:
    case OsKind::Windows:
    case OsKind::Linux:
        return Idiom::Desktop;
    case OsKind::Web:
        return e.idiom;
    case OsKind::Ios:
    case OsKind::Android:
        break;
    }
    return e.idiom == Idiom::Desktop ? Idiom::Phone : e.idiom;
}

bool apple_keys_of(const Environment& e) {
    using platform::OsKind;
    switch (e.os) {
    case OsKind::Ios:
    case OsKind::Macos:
        return true;
    case OsKind::Web:
        return e.web_apple_keys;
    default:
        return false;
    }
}
}  // namespace

Ambient& state() { return *reactive::graph().host.ambient; }

bool has_runtime() { return reactive::NativeHost::try_graph() != nullptr; }

Size<Points> window() { return env_signals(ENV_FOR_TRACKED).window_size.get(); }
Edges<Points> safe_area() { return env_signals(ENV_FOR_TRACKED).safe_area.get(); }
Points keyboard_height() { return env_signals(ENV_FOR_TRACKED).keyboard_height.get(); }
bool dark() { return env_signals(ENV_FOR_TRACKED).dark.get(); }
float font_scale() { return env_signals(ENV_FOR_TRACKED).font_scale.get(); }
bool reduce_motion() { return env_signals(ENV_FOR_TRACKED).reduce_motion.get(); }
bool screen_reader() { return env_signals(ENV_FOR_TRACKED).screen_reader.get(); }
bool layout_rtl() { return env_signals(ENV_FOR_TRACKED).layout_rtl.get(); }
float pixel_ratio() { return env_signals(ENV_FOR_TRACKED).pixel_ratio.get(); }
bool can_pick_screen_color() { return env_signals(ENV_FOR_TRACKED).can_pick_screen_color.get(); }

float round_to_nearest_pixel(float value) {
    constexpr float SMALLEST_NORMAL = 1.1754944e-38f;
    float r = pixel_ratio();
    if (std::isnan(r) || r < SMALLEST_NORMAL) r = SMALLEST_NORMAL;
    return std::round(value * r) / r;
}

platform::OsKind os() { return environment_untracked().os; }
platform::Idiom idiom() { return idiom_of(environment_untracked()); }

bool is_desktop() {
    using platform::OsKind;
    const Environment e = environment_untracked();
    if (e.os == OsKind::Macos || e.os == OsKind::Windows || e.os == OsKind::Linux) return true;
    if (e.os == OsKind::Web && e.idiom == platform::Idiom::Desktop) return true;
    return e.idiom == platform::Idiom::Terminal;
}

bool apple_keys() { return apple_keys_of(environment_untracked()); }

std::optional<bool> try_apple_keys() {
    if (!has_runtime() || !state().env) return std::nullopt;
    return apple_keys();
}

std::optional<Size<Points>> cell_size() { return environment_untracked().cell_size; }

std::string keystroke_label(keymap::Keystroke keystroke) {
    const Environment e = environment_untracked();
    const bool apple = apple_keys_of(e);
    if (e.meta_as_control != 0 && keystroke.modifiers.platform && !keystroke.modifiers.control) {
        keystroke.modifiers.platform = false;
        keystroke.modifiers.control = true;
    }
    return keystroke.label(e.os, apple);
}

std::shared_ptr<const tokens::Tokens> tokens() {
    const Ambient& a = state();
    if (!a.tokens) fatal("the core sets the tokens");
    return a.tokens->get();
}

Signal<Displays> displays_signal() {
    if (auto s = state().displays) return *s;
    auto made = runtime_level([] {
        return reactive::make_signal<Displays>(std::make_shared<const std::vector<desktop::window_state::Display>>(),
                                               Comparator::Custom, &displays_equal);
    });
    state().displays = made;
    return made;
}

Signal<bool> perf_monitor_signal() {
    if (auto s = state().perf_monitor) return *s;
    auto made = runtime_level([] { return reactive::signal(false); });
    state().perf_monitor = made;
    return made;
}

Signal<std::pair<uint64_t, bool>> main_close_press_signal() {
    if (auto s = state().main_close_press) return *s;
    auto made = runtime_level([] { return reactive::signal(std::pair<uint64_t, bool>(0, false)); });
    state().main_close_press = made;
    return made;
}

std::shared_ptr<task::Executor> executor() {
    const Ambient& a = state();
    if (!a.executor) fatal("the core sets the executor");
    return a.executor;
}

namespace {
std::shared_ptr<MeasureFn> measure_fn() {
    const Ambient& a = state();
    if (!a.measure) fatal("the core sets the text engine");
    return a.measure;
}

canvas::TextMetrics measure_with(const MeasureFn& measure, std::string_view font, std::string_view text) {
    // A font text that does not parse measures with the canvas default: 10 points, weight 400.
    canvas::CanvasFont parsed = canvas::CanvasFont::parse(font).value_or(canvas::CanvasFont{10, 400, std::nullopt});
    return measure(parsed, text);
}
}  // namespace

std::function<float(std::string_view, std::string_view)> text_measurer() {
    std::shared_ptr<MeasureFn> measure = measure_fn();
    return [measure](std::string_view font, std::string_view text) { return measure_with(*measure, font, text).width; };
}

canvas::TextMetrics text_metrics(std::string_view font, std::string_view text) {
    return measure_with(*measure_fn(), font, text);
}

float measure_text(std::string_view font, std::string_view text) { return text_metrics(font, text).width; }

reactive::Value global_lookup(reactive::TypeKey key) {
    const Ambient& a = state();
    auto found = a.global_signals.find(key.id);
    return found == a.global_signals.end() ? nullptr : found->second;
}

void global_store(reactive::TypeKey key, reactive::Value boxed) {
    reactive::Value replaced = std::exchange(state().global_signals[key.id], std::move(boxed));
}

std::shared_ptr<storage::Store> storage_handle() {
    Ambient& a = state();
    if (!a.storage) a.storage = storage::Store::new_in_memory();
    return a.storage;
}

}  // namespace ambient

// --- the runtime's setters ---

namespace reactive {

namespace {
void expect_live(Handle h) { h.expect("a signal"); }
}  // namespace

void Runtime::set_environment(const platform::Environment& environment) const {
    Entered entered = enter();
    Ambient& a = ambient::state();
    if (a.env) {
        const Handle h = a.env->environment.handle();
        expect_live(h);
        write_row(h.row, make_value(environment));
        return;
    }
    EnvSignals made = ambient::runtime_level([&] { return ambient::make_env_signals(environment); });
    ambient::state().env = made;
}

void Runtime::set_tokens(std::shared_ptr<const tokens::Tokens> tokens) const {
    Entered entered = enter();
    Ambient& a = ambient::state();
    if (a.tokens) {
        a.tokens->set(std::move(tokens));
        return;
    }
    auto made = ambient::runtime_level([&] { return make_signal(std::move(tokens), Comparator::Always); });
    ambient::state().tokens = made;
}

void Runtime::set_displays(std::shared_ptr<const std::vector<desktop::window_state::Display>> displays) const {
    Entered entered = enter();
    auto signal = ambient::displays_signal();
    const bool same = signal.with_untracked([&](const ambient::Displays& current) {
        return ambient::same_displays(current, displays);
    });
    if (!same) signal.set(std::move(displays));
}

void Runtime::set_insets(uint32_t host, geometry::Edges<geometry::Points> insets) const {
    Entered entered = enter();
    auto& table = ambient::state().insets;
    auto found = table.find(host);
    if (found == table.end()) return;
    auto signal = found->second;
    expect_live(signal.handle());
    signal.set(insets);
}

void Runtime::forget_host(uint32_t host) const {
    Entered entered = enter();
    ambient::state().insets.erase(host);
}

std::vector<uint32_t> Runtime::inset_hosts() const {
    Entered entered = enter();
    std::vector<uint32_t> out;
    for (const auto& [host, signal] : ambient::state().insets) out.push_back(host);
    return out;
}

void Runtime::set_measure(std::function<canvas::TextMetrics(const canvas::CanvasFont&, std::string_view)> measure) const {
    Entered entered = enter();
    ambient::state().measure = std::make_shared<ambient::MeasureFn>(std::move(measure));
}

void Runtime::set_storage(std::shared_ptr<storage::Store> storage) const {
    Entered entered = enter();
    ambient::state().storage = std::move(storage);
}

void Runtime::set_data_dir(std::string path) const {
    Entered entered = enter();
    ambient::state().data_dir = std::move(path);
}

void Runtime::set_perf_monitor(bool on) const {
    Entered entered = enter();
    auto signal = ambient::perf_monitor_signal();
    if (signal.get_untracked() != on) signal.set(on);
}

void Runtime::main_close_pressed(bool value) const {
    Entered entered = enter();
    auto signal = ambient::main_close_press_signal();
    // The count always grows, so every press notifies, also when the value repeats.
    signal.update([&](std::pair<uint64_t, bool>& press) { press = {press.first + 1, value}; });
}

desktop::window_state::WindowPlacement Runtime::fit_window_placement(
    const desktop::window_state::WindowPlacement& placement) const {
    Entered entered = enter();
    ambient::Displays displays = ambient::displays_signal().get_untracked();
    return displays ? placement.fit_on_displays(*displays) : placement;
}

}  // namespace reactive

}  // namespace kiv_core::element
