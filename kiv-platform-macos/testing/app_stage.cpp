#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/core/core.h"
#include "kiv-core/element/component/root.h"
#include "kiv-engine/driver/engine.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/layer/layer.h"
#include "kiv-host/testing/sanitized.h"
#include "kiv_macos_app/root/native_root.h"
#include "kiv-engine/driver/core_entries.h"
#include "kiv-engine/script/script.h"
#include "kiv-platform-macos/app/app.h"
#include "kiv-platform-macos/app/runner.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/headless_services.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace kiv_platform_macos::testing {

namespace {

// How far the host's clock moves for one display frame.
constexpr uint64_t STAGE_FRAME_MS = 16;
// How long a wait for the engine's network looks again.
constexpr auto STAGE_POLL = std::chrono::milliseconds(2);
// A settle counts as quiet after this many rounds in a row in which nothing ran.
constexpr int STAGE_QUIET_ROUNDS = 2;

std::string_view stage_kind_name(view::ViewKind kind) {
    static constexpr std::string_view NAMES[] = {"View",      "Text",       "Image",          "Scroll", "Input",
                                                 "Stack",     "Screen",     "Modal",          "HeaderItem",
                                                 "InputAccessory", "Canvas", "WebView",        "Native", "Video"};
    const auto index = size_t(kind);
    return index < std::size(NAMES) ? NAMES[index] : "?";
}


void stage_walk(const view::NativeView& native, int depth, std::vector<MountedView>& out) {
    int below = depth;
    if (const auto* kiv = view::KivView::from(const_cast<view::NativeView*>(&native))) {
        MountedView seen;
        seen.id = kiv->id();
        seen.depth = depth;
        seen.kind = kiv->kind();
        seen.frame = shown_frame(native);
        seen.hidden = native.hidden_or_has_hidden_ancestor() || kiv->state().style_hidden();
        seen.window = native.window();
        if (kiv->state().text && kiv->state().text->text) seen.text = kiv->state().text->text->text;
        out.push_back(std::move(seen));
        below = depth + 1;
    }
    for (const auto& sub : native.subviews())
        if (sub) stage_walk(*sub, below, out);
}

}  // namespace

// The view's place in the window as it shows: its frame moved by every ancestor's frame and
// scrolled by every ancestor's bounds origin. A scroll view shows a scroll at once by moving its
// content's layer and moves the bounds a little later: that pending move counts too.
kiv_host::geometry::Rect shown_frame(const view::NativeView& view) {
    auto frame = view.frame();
    for (const view::NativeView* up = view.superview(); up; up = up->superview()) {
        const auto origin = up->bounds_origin();
        frame.x += up->frame().x - origin.x;
        frame.y += up->frame().y - origin.y;
        if (const auto& layer = up->layer()) {
            const auto& pending = layer->sublayer_transform().m;
            frame.x += pending[0][3];
            frame.y += pending[1][3];
        }
    }
    return frame;
}

// What the stage keeps of the engine's side: filled on the engine thread, read on the main thread.
struct AppStage::EngineSide {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<SeenEvent> events;
    kiv_core::core::Core* core = nullptr;
    // Answers to the stage's requests, by request number.
    uint64_t next_request = 1;
    uint64_t answered = 0;
    bool answer = false;

    // Waits until request `number` is answered or `until` passed.
    std::optional<bool> wait(uint64_t number, std::chrono::steady_clock::time_point until) {
        std::unique_lock guard(lock);
        if (!changed.wait_until(guard, until, [&] { return answered >= number; })) return std::nullopt;
        return answer;
    }
    // The answer to request `number`; it may come after the stage is gone.
    static std::function<void(bool)> answer_for(const std::shared_ptr<EngineSide>& side, uint64_t number) {
        return [side, number](bool value) {
            {
                std::lock_guard guard(side->lock);
                side->answered = std::max(side->answered, number);
                side->answer = value;
            }
            side->changed.notify_all();
        };
    }
    uint64_t request() {
        std::lock_guard guard(lock);
        return next_request++;
    }
};

AppStage::AppStage(kiv_core::element::component::Root root, StageOptions options)
    : m_options(std::move(options)),
      m_engine_clock(m_options.clock_step
                         ? kiv_core::time::Clock::stepping(*m_options.clock_step, kiv_core::time::Instant{1000, 0},
                                                           m_options.unix_ms)
                         : kiv_core::time::Clock::manual(kiv_core::time::Instant{1000, 0}, m_options.unix_ms)),
      m_services(std::make_unique<HeadlessServices>()),
      m_engine(std::make_shared<EngineSide>()) {
    // Every wait of the stage is longer in a sanitized build.
    m_options.wait = kiv_host::testing::test_wait(m_options.wait);
    if (m_options.desktop) m_options.desktop(*m_services);
    // A script application starts the way `run_app` starts a bundle: under the default options' script
    // limits, with what its directory holds; a native root the way `run_native` starts it.
    app::AppSource source{std::make_shared<const kiv_core::element::component::Root>(std::move(root))};
    if (m_options.script) source = app::AppSource{m_options.script};
    app::AppOptions app_options;
    if (m_options.app_dir && m_options.script)
        app::apply_app_directory(app_options, *m_options.app_dir);
    else if (m_options.app_dir)
        app_options = app::runner_options(*m_options.app_dir, {}, std::nullopt);
    app_options.name = m_options.name;
    app_options.default_width = m_options.width;
    app_options.default_height = m_options.height;
    if (m_options.options) m_options.options(app_options);

    app::NativeSurface how;
    how.text_engine = m_options.text_engine;
    // The engine's time moves with the display frames the stage steps, and with `advance`.
    how.engine_clock = m_engine_clock;
    how.mounted = [this](surface::Surface&, app::Shell&) { ++m_batches; };
    std::weak_ptr<EngineSide> weak = m_engine;
    how.configure = [weak, environment = m_options.environment](kiv_engine::driver::EngineConfig& config) {
        config.clock_moves_with_frames = true;
        config.overrides = environment;
        auto install = std::move(config.install);
        config.install = [weak, install](kiv_core::core::Core& core, kiv_engine::driver::CoreSide& side) {
            if (install) install(core, side);
            auto engine = weak.lock();
            if (!engine) return;
            {
                std::lock_guard guard(engine->lock);
                engine->core = &core;
            }
            // Every event on its way to the components' listeners is noted with its outcome.
            auto deliver = std::move(side.native_event);
            side.native_event = [weak, deliver](uint32_t node, kiv_core::ops::EventKind kind,
                                                const kiv_core::ops::EventPayload& payload) {
                const bool handled = deliver && deliver(node, kind, payload);
                if (auto engine = weak.lock()) {
                    std::lock_guard guard(engine->lock);
                    engine->events.push_back({node, kind, handled});
                }
                return handled;
            };
        };
    };
    m_backing = std::make_unique<app::Backing>(app::app_backing(
        m_services->services(), app_options, app::Desktop::Display, std::move(source), std::move(how)));
    m_app = std::make_unique<app::App>(m_services->services(), app_options, *m_backing->link,
                                       std::move(m_backing->seam));
    m_app->start(m_backing->main_window, m_backing->placement);
    m_started = settle() && surface().engine_running();
}

AppStage::~AppStage() {
    // The stop the application makes when it quits: the window closes and the engine thread ends.
    if (m_app) {
        // The engine's clock is manual, so the stop's bounded wait for its thread would not wait:
        // the thread is stopped and waited for in real time first.
        if (const auto* engine = m_app->shell() ? surface().engine() : nullptr) {
            surface().control([](const kiv_engine::driver::EngineControl& control) {
                control.post(kiv_engine::driver::message::Stop{});
            });
            const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(m_options.wait).count();
            engine->wait_for_end(kiv_core::time::Duration::from_millis(uint64_t(limit)));
        }
        m_app->finish_running();
        m_app->end();
    }
    m_app.reset();
    m_backing.reset();
    // What the stop posted runs before the host goes.
    m_services->host.loop().drain();
}

app::Shell& AppStage::shell() { return *m_app->shell(); }

surface::Surface& AppStage::surface() { return static_cast<surface::Surface&>(*m_backing->link); }

const std::shared_ptr<view::KivView>& AppStage::root_view() { return surface().root(); }

kiv_host::headless::HeadlessHost& AppStage::host() { return m_services->host; }

kiv_host::window::HostWindow& AppStage::window() { return *shell().windows().main(); }

std::chrono::steady_clock::time_point AppStage::deadline() const {
    return std::chrono::steady_clock::now() + m_options.wait;
}

// --- time ---

std::optional<bool> AppStage::engine_settled() {
    const uint64_t number = m_engine->request();
    bool posted = false;
    surface().control([&](const kiv_engine::driver::EngineControl& control) {
        control.post(kiv_engine::driver::message::Settle{EngineSide::answer_for(m_engine, number)});
        posted = true;
    });
    if (!posted) return true;
    return m_engine->wait(number, deadline());
}

size_t AppStage::run_host() {
    size_t ran = host().loop().drain();
    ran += host().manual_background().run_all();
    return ran;
}

void AppStage::step_frame() {
    host().loop().advance(STAGE_FRAME_MS);
    host().tick(host().media_clock().now());
}

bool AppStage::settle() { return settle_until_quiet(true); }

bool AppStage::settle_between_frames() { return settle_until_quiet(false); }

void AppStage::frames(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        step_frame();
        run_host();
    }
}

bool AppStage::settle_until_quiet(bool step_frames) {
    const auto until = deadline();
    uint32_t stepped = 0;
    int quiet = 0;
    while (std::chrono::steady_clock::now() < until) {
        const auto settled = engine_settled();
        if (!settled) return false;
        size_t ran = run_host();
        if (step_frames && m_app->shell() && surface().needs_ticking()) {
            if (stepped++ >= m_options.max_frames) return false;
            step_frame();
            ++ran;
        }
        if (ran > 0) {
            quiet = 0;
            continue;
        }
        if (*settled) {
            if (++quiet >= STAGE_QUIET_ROUNDS) return true;
            continue;
        }
        // The engine waits for its network, which answers in real time.
        quiet = 0;
        std::unique_lock guard(m_engine->lock);
        m_engine->changed.wait_for(guard, STAGE_POLL);
    }
    return false;
}

bool AppStage::advance(kiv_core::time::Duration duration) {
    const uint64_t number = m_engine->request();
    bool posted = false;
    surface().control([&](const kiv_engine::driver::EngineControl& control) {
        control.post(kiv_engine::driver::message::Advance{duration, [done = EngineSide::answer_for(m_engine, number)] {
                                                              done(true);
                                                          }});
        posted = true;
    });
    if (posted && !m_engine->wait(number, deadline())) return false;
    const uint64_t ms = duration.secs * 1000 + duration.nanos / 1'000'000;
    host().loop().advance(ms);
    run_host();
    return settle();
}

bool AppStage::on_engine(const std::function<void(kiv_core::core::Core&)>& look) {
    const uint64_t number = m_engine->request();
    bool posted = false;
    auto engine = m_engine;
    surface().control([&](const kiv_engine::driver::EngineControl& control) {
        control.post(kiv_engine::driver::message::Advance{
            kiv_core::time::Duration{}, [engine, number, look] {
                kiv_core::core::Core* core = nullptr;
                {
                    std::lock_guard guard(engine->lock);
                    core = engine->core;
                }
                if (core) look(*core);
                EngineSide::answer_for(engine, number)(core != nullptr);
            }});
        posted = true;
    });
    if (!posted) return false;
    const auto answered = m_engine->wait(number, deadline());
    return answered && *answered;
}

// --- the user ---

kiv_host::window::Event AppStage::event_at(kiv_host::window::EventType type, float x, float y) const {
    kiv_host::window::Event event;
    event.type = type;
    event.timestamp = m_services->host.media_clock().now();
    event.location = {x, y};
    return event;
}

bool AppStage::send(kiv_host::window::Event event) {
    if (event.timestamp == 0) event.timestamp = host().media_clock().now();
    host().inject(window(), event);
    return settle();
}

void AppStage::mouse_down(float x, float y, int clicks) {
    auto event = event_at(kiv_host::window::EventType::LeftMouseDown, x, y);
    event.click_count = clicks;
    event.pressed_buttons = 1;
    host().inject(window(), event);
}

void AppStage::mouse_up(float x, float y, int clicks) {
    auto event = event_at(kiv_host::window::EventType::LeftMouseUp, x, y);
    event.click_count = clicks;
    host().inject(window(), event);
}

bool AppStage::click(float x, float y, int clicks) {
    mouse_down(x, y, clicks);
    if (!settle()) return false;
    mouse_up(x, y, clicks);
    return settle();
}

bool AppStage::click_text(std::string_view text) {
    auto found = find_text(text);
    if (!found) return false;
    return click(float(found->frame.x + found->frame.width / 2), float(found->frame.y + found->frame.height / 2));
}

bool AppStage::mouse_move(float x, float y) {
    return send(event_at(kiv_host::window::EventType::MouseMoved, x, y));
}

bool AppStage::key(uint16_t key_code, std::string characters, uint32_t modifiers) {
    auto down = event_at(kiv_host::window::EventType::KeyDown, 0, 0);
    down.key_code = key_code;
    down.characters = characters;
    down.characters_ignoring_modifiers = characters;
    down.modifier_flags = modifiers;
    host().inject(window(), down);
    if (!settle()) return false;
    auto up = down;
    up.type = kiv_host::window::EventType::KeyUp;
    up.timestamp = host().media_clock().now();
    return send(up);
}

bool AppStage::wheel(float x, float y, double dx, double dy, bool precise) {
    auto event = event_at(kiv_host::window::EventType::ScrollWheel, x, y);
    event.delta_x = dx;
    event.delta_y = dy;
    event.precise_deltas = precise;
    return send(event);
}

bool AppStage::wheel_notches(float x, float y, int notches_x, int notches_y) {
    host().inject_wheel(window(), {x, y}, 0, notches_x, notches_y);
    return settle();
}

// --- the desktop ---

bool AppStage::resize(float width, float height) {
    window().set_content_size({double(width), double(height)});
    return settle();
}

bool AppStage::set_dark(bool dark) {
    m_services->system.set_dark(dark);
    return settle();
}

bool AppStage::set_reduce_motion(bool on) {
    m_services->system.set_reduce_motion(on);
    return settle();
}

// --- what shows ---

std::shared_ptr<kiv_host::canvas::Image> AppStage::screenshot() { return host().window_image(window()); }

bool AppStage::screenshot_to(const std::string& path) {
    auto written = screenshot()->write_png(path);
    return bool(written);
}

std::vector<MountedView> AppStage::mounted() const {
    std::vector<MountedView> out;
    auto* self = const_cast<AppStage*>(this);
    const auto& root = self->surface().root();
    if (root) stage_walk(*root, 0, out);
    // Then the trees shown in windows of their own (secondary windows), each in its window's
    // coordinates, in the order of their ids; views in no window are left out.
    std::vector<std::pair<uint32_t, const view::KivView*>> apart;
    for (const auto& [id, v] : self->surface().mount().views()) {
        if (!v || v == root) continue;
        if (root && root->contains(v.get())) continue;
        bool under_node_view = false;
        for (auto* up = v->superview(); up && !under_node_view; up = up->superview())
            under_node_view = view::KivView::from(up) != nullptr;
        if (!under_node_view && v->window()) apart.emplace_back(id, v.get());
    }
    std::sort(apart.begin(), apart.end());
    for (const auto& [id, v] : apart) stage_walk(*v, 0, out);
    return out;
}

std::string AppStage::listing() const {
    std::string out;
    for (const auto& v : mounted()) {
        out += fmt::format("{:{}}{} #{} {},{} {}x{}", "", v.depth * 2, stage_kind_name(v.kind), v.id, v.frame.x,
                           v.frame.y, v.frame.width, v.frame.height);
        if (v.hidden) out += " hidden";
        if (!v.text.empty()) out += fmt::format(" \"{}\"", v.text);
        out += '\n';
    }
    return out;
}

std::optional<MountedView> AppStage::find_text(std::string_view text) const {
    for (auto& v : mounted())
        if (v.text == text) return v;
    return std::nullopt;
}

std::vector<std::string> AppStage::texts() const {
    std::vector<std::string> out;
    for (auto& v : mounted())
        if (!v.text.empty()) out.push_back(v.text);
    return out;
}

// --- what the engine saw ---

std::vector<SeenEvent> AppStage::events() const {
    std::lock_guard guard(m_engine->lock);
    return m_engine->events;
}

void AppStage::clear_events() {
    std::lock_guard guard(m_engine->lock);
    m_engine->events.clear();
}

}  // namespace kiv_platform_macos::testing
