#include "kiv-base/testing/desktop_stage.h"

#include "kiv-base/testing/stage_page.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/components/components_view.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/layer/compositor.h"
#include "kiv-host/layer/layer.h"
#include "kiv-host/qt/qt_host.h"
#include "kiv-host/qt/qt_system.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/testing/xtest_input.h"
#include "kiv-host/testing/xvfb_server.h"
#include "kiv-host/window/keys.h"
#include "kiv-host/window/host_window.h"
#include "kiv_macos_app/root/native_root.h"
#include "kiv-platform-macos/app/runner.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/text_input/state.h"
#include "kiv-platform-macos/text_input/text_input.h"

#include <fmt/format.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace kiv_base::testing {

namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace qtt = kiv_host::qt::testing;

// How long one turn of Qt's loop waits for a frame the surface wants.
constexpr int QT_STAGE_FRAME_WAIT_MS = 20;
// How long one turn waits while the engine is busy with something that answers in real time.
constexpr int QT_STAGE_POLL_MS = 2;
// A settle counts as quiet after this many turns in a row in which nothing happened.
constexpr int QT_STAGE_QUIET_TURNS = 3;
// The engine quiet for this long on the desktop's clock (two frames at 60 Hz) ends a settle
// though the surface still animates.
constexpr double QT_STAGE_CALM_SECONDS = 0.035;

}  // namespace

// What the stage keeps of the engine's side: the core, and the answers to the stage's requests.
struct QtStageEngineSide {
    std::mutex lock;
    std::condition_variable changed;
    kiv_core::core::Core* core = nullptr;
    uint64_t next_request = 1;
    uint64_t answered = 0;
    bool answer = false;

    uint64_t request() {
        std::lock_guard guard(lock);
        return next_request++;
    }
    std::optional<bool> wait(uint64_t number, std::chrono::steady_clock::time_point until) {
        std::unique_lock guard(lock);
        if (!changed.wait_until(guard, until, [&] { return answered >= number; })) return std::nullopt;
        return answer;
    }
    static std::function<void(bool)> answer_for(const std::shared_ptr<QtStageEngineSide>& side, uint64_t number) {
        return [side, number](bool value) {
            {
                std::lock_guard guard(side->lock);
                side->answered = std::max(side->answered, number);
                side->answer = value;
            }
            side->changed.notify_all();
        };
    }
};

struct DesktopStage::Impl {
    explicit Impl(DesktopStageOptions o)
        : qt_up(qtt::application() != nullptr),
          options(o),
          engine_clock(kiv_core::time::Clock::manual(kiv_core::time::Instant{1000, 0}, o.unix_ms.value_or(1'715'162'400'000.0))),
          alerts([this](uint64_t id) { return host.widget(id); }),
          menus([this](uint64_t id) { return host.widget(id); }, &host) {}

    // The Qt application comes first: the host is made on it.
    bool qt_up;
    DesktopStageOptions options;
    kiv_core::time::Clock engine_clock;
    kiv_host::qt::QtHost host;
    kiv_host::qt::QtSystemInfo system;
    kiv_host::qt::QtClipboard clipboard;
    kiv_host::qt::QtAlertHost alerts;
    kiv_host::qt::QtMenuHost menus;
    kiv_host::qt::QtTrayHost tray;
    std::shared_ptr<QtStageEngineSide> engine = std::make_shared<QtStageEngineSide>();
    kiv_platform_macos::app::Backing backing;
    std::unique_ptr<kiv_platform_macos::app::App> app;
    uint64_t batches = 0;
    // The other window focus goes to, made when first asked for.
    QWidget* elsewhere = nullptr;
    kiv_host::testing::XtestInput* input = nullptr;

    QWidget* content() { return host.widget(app->shell()->windows().main()->id()); }
    uint32_t top() { return qtt::x_window(content()); }

    // Turns Qt's loop until `done` holds or the wait is over.
    bool pump_until(const std::function<bool()>& done) {
        auto* qt = qtt::application();
        if (!qt) return false;
        const auto until = deadline();
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            qt->process_events(QT_STAGE_POLL_MS);
            // Qt's reader thread takes the server's events off the socket meanwhile.
            std::this_thread::yield();
        }
        return true;
    }

    // What was sent to the server is handled there, Qt has read the events it made (a mark sent
    // after them has come through) and handled them, and the engine has settled.
    bool deliver() {
        const uint32_t window = top();
        if (!window || !input) return false;
        // The marks' serials are the test program's, not this stage's: one sent by a stage
        // before this one may still be on its way, and must not pass for this one.
        const uint32_t serial = input->mark(window);
        if (!serial || !input->sync()) return false;
        if (!pump_until([serial] { return qtt::last_mark() >= serial; })) return false;
        // The window system's events the marked ones became are handed to the widgets now.
        qtt::application()->process_events(0);
        return settle(false);
    }

    // A point of the content (points) on the root window (pixels).
    std::optional<std::pair<int, int>> on_screen(float x, float y) {
        QWidget* widget = content();
        const uint32_t window = top();
        if (!widget || !window || !input) return std::nullopt;
        const auto origin = input->origin(window);
        if (!origin) return std::nullopt;
        const auto offset = qtt::offset_in_window(widget);
        const double scale = app->shell()->windows().main()->backing_scale();
        return std::pair<int, int>{origin->first + offset.x + int(std::lround(x * scale)),
                                   origin->second + offset.y + int(std::lround(y * scale))};
    }

    kiv_platform_macos::app::HostServices services() { return {host, system, clipboard, alerts, menus, tray}; }
    kiv_platform_macos::surface::Surface& surface() {
        return static_cast<kiv_platform_macos::surface::Surface&>(*backing.link);
    }
    std::chrono::steady_clock::time_point deadline() const { return std::chrono::steady_clock::now() + options.wait; }

    std::optional<bool> engine_settled() {
        const uint64_t number = engine->request();
        bool posted = false;
        surface().control([&](const kiv_engine::driver::EngineControl& control) {
            control.post(kiv_engine::driver::message::Settle{QtStageEngineSide::answer_for(engine, number)});
            posted = true;
        });
        if (!posted) return true;
        return engine->wait(number, deadline());
    }

    // With `whole`, until the surface wants no more frames either. Without, the surface's own
    // animations (a scroll indicator fading out, a row's highlight easing) may go on once the
    // engine has been quiet for a few of the desktop's frames: the input's effect is all in, and a
    // test of keys need not wait out the fade in real time, as the headless stage's virtual frames
    // never do.
    bool settle(bool whole = true) {
        auto* qt = qtt::application();
        if (!qt) return false;
        const auto until = deadline();
        int quiet = 0;
        std::optional<double> calm_since;
        while (std::chrono::steady_clock::now() < until) {
            const auto settled = engine_settled();
            if (!settled) return false;
            const uint64_t before = batches;
            qt->process_events(0);
            const bool mounted = batches != before;
            bool busy = mounted;
            if (app->shell() && surface().needs_ticking()) {
                // The desktop's frame clock delivers the frame the surface waits for.
                qt->process_events(QT_STAGE_FRAME_WAIT_MS);
                busy = true;
                if (!whole && *settled && !mounted) {
                    const double now = surface().now();
                    if (!calm_since) calm_since = now;
                    if (now - *calm_since >= QT_STAGE_CALM_SECONDS) return true;
                } else {
                    calm_since.reset();
                }
            }
            if (busy) {
                quiet = 0;
                continue;
            }
            calm_since.reset();
            if (*settled) {
                if (++quiet >= QT_STAGE_QUIET_TURNS) return true;
            } else {
                quiet = 0;
            }
            // What the engine's last turn sent the window, and what the window answers in turn (a
            // report the host makes once the batch is in), comes from other threads: the next turn
            // looks again once Qt has had its events.
            qt->process_events(QT_STAGE_POLL_MS);
        }
        return false;
    }

    bool on_engine(const std::function<void(kiv_core::core::Core&)>& look) {
        const uint64_t number = engine->request();
        bool posted = false;
        auto side = engine;
        surface().control([&](const kiv_engine::driver::EngineControl& control) {
            control.post(kiv_engine::driver::message::Advance{kiv_core::time::Duration{}, [side, number, look] {
                                                                  kiv_core::core::Core* core = nullptr;
                                                                  {
                                                                      std::lock_guard guard(side->lock);
                                                                      core = side->core;
                                                                  }
                                                                  if (core) look(*core);
                                                                  QtStageEngineSide::answer_for(side, number)(core != nullptr);
                                                              }});
            posted = true;
        });
        if (!posted) return false;
        const auto answered = engine->wait(number, deadline());
        return answered && *answered;
    }
};

namespace {

// The test program's keyboard and mouse on its X server, made on first use; null without one.
kiv_host::testing::XtestInput* shared_input() {
    static std::unique_ptr<kiv_host::testing::XtestInput> input = []() -> std::unique_ptr<kiv_host::testing::XtestInput> {
        if (!qtt::application()) return nullptr;
        auto made = std::make_unique<kiv_host::testing::XtestInput>(kiv_host::testing::XvfbServer::shared().display());
        qtt::watch_marks(made->mark_atom());
        return made;
    }();
    return input.get();
}

}  // namespace

bool DesktopStage::available() { return shared_input() != nullptr && shared_input()->valid(); }

std::string DesktopStage::problem() {
    if (!qtt::application()) return qtt::problem();
    if (auto* input = shared_input()) return input->problem();
    return "no X input";
}

DesktopStage::DesktopStage(WidgetStage::Build build, DesktopStageOptions options)
    : m_impl(std::make_unique<Impl>(options)) {
    auto& d = *m_impl;
    d.input = shared_input();
    auto shared = std::make_shared<const WidgetStage::Build>(std::move(build));
    Notes notes = m_notes;
    auto root = detail::stage_page(std::move(shared), notes);

    kiv_platform_macos::app::AppOptions app_options;
    app_options.name = "Widgets";
    app_options.default_width = options.width;
    app_options.default_height = options.height;

    kiv_platform_macos::app::NativeSurface how;
    how.engine_clock = d.engine_clock;
    how.mounted = [this](kiv_platform_macos::surface::Surface&, kiv_platform_macos::app::Shell&) { ++m_impl->batches; };
    std::weak_ptr<QtStageEngineSide> weak = d.engine;
    how.configure = [weak](kiv_engine::driver::EngineConfig& config) {
        config.clock_moves_with_frames = true;
        auto install = std::move(config.install);
        config.install = [weak, install](kiv_core::core::Core& core, kiv_engine::driver::CoreSide& side) {
            if (install) install(core, side);
            if (auto engine = weak.lock()) {
                std::lock_guard guard(engine->lock);
                engine->core = &core;
            }
        };
    };
    kiv_platform_macos::app::AppSource source{std::make_shared<const component::Root>(std::move(root))};
    d.backing = kiv_platform_macos::app::app_backing(d.services(), app_options, kiv_platform_macos::app::Desktop::Display,
                                                     std::move(source), std::move(how));
    d.app = std::make_unique<kiv_platform_macos::app::App>(d.services(), app_options, *d.backing.link,
                                                           std::move(d.backing.seam));
    d.app->start(d.backing.main_window, d.backing.placement);
    if (!d.input || !d.input->valid() || !settle() || !d.surface().engine_running()) return;
    // On screen, above the rest, with the input focus: there is no window manager to see to it.
    const uint32_t top = d.top();
    if (!top || !d.pump_until([&] { return d.input->viewable(top); })) return;
    d.input->raise(top);
    d.input->focus(top);
    if (!d.deliver()) return;
    QWidget* content = d.content();
    m_started = d.pump_until([&] { return qtt::window_active(content) && d.input->focused() == top; }) && settle();
}

DesktopStage::~DesktopStage() {
    auto& d = *m_impl;
    if (d.app) {
        // The engine's clock is manual, so the stop's bounded wait for its thread would not wait:
        // the thread is stopped and waited for in real time first.
        if (const auto* engine = d.app->shell() ? d.surface().engine() : nullptr) {
            d.surface().control([](const kiv_engine::driver::EngineControl& control) {
                control.post(kiv_engine::driver::message::Stop{});
            });
            const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(d.options.wait).count();
            engine->wait_for_end(kiv_core::time::Duration::from_millis(uint64_t(limit)));
        }
        d.app->finish_running();
        d.app->end();
    }
    d.app.reset();
    d.backing = {};
    qtt::close_other_window(d.elsewhere);
    // Widgets the stop let go are deleted on the loop's next turns.
    if (auto* qt = qtt::application()) qt->process_events(0);
}

bool DesktopStage::settle() { return m_impl->settle(false); }

bool DesktopStage::on_engine(const std::function<void(kiv_core::core::Core&)>& look) { return m_impl->on_engine(look); }

bool DesktopStage::change(std::function<void()> change) {
    const bool ran = on_engine([&](const kiv_core::core::ComponentsView& core) {
        auto entered = core.comps().runtime.enter();
        auto [owner, done] = kiv_core::element::reactive::create_root([&] {
            change();
            return true;
        });
        owner.dispose();
    });
    return ran && settle();
}

bool DesktopStage::wait(const std::function<bool()>& done) { return m_impl->pump_until(done) && settle(); }

void DesktopStage::pump(int max_ms) {
    if (auto* qt = qtt::application()) qt->process_events(max_ms);
}

kiv_platform_macos::surface::Surface& DesktopStage::surface() { return m_impl->surface(); }

kiv_host::window::HostWindow& DesktopStage::window() { return *m_impl->app->shell()->windows().main(); }

// --- the user ---

namespace {

std::optional<std::pair<float, float>> middle_of(const DesktopStage& stage, std::string_view test_id) {
    const auto found = stage.view(test_id);
    if (!found) return std::nullopt;
    return std::pair{float(found->frame.x + found->frame.width / 2), float(found->frame.y + found->frame.height / 2)};
}

}  // namespace

bool DesktopStage::hover(float x, float y) {
    const auto at = m_impl->on_screen(x, y);
    if (!at) return false;
    m_impl->input->move(at->first, at->second);
    return m_impl->deliver();
}

bool DesktopStage::hover(std::string_view test_id) {
    const auto at = middle_of(*this, test_id);
    return at && hover(at->first, at->second);
}

bool DesktopStage::press(float x, float y) {
    const auto at = m_impl->on_screen(x, y);
    if (!at) return false;
    m_impl->input->move(at->first, at->second);
    m_impl->input->button(1, true);
    return m_impl->deliver();
}

bool DesktopStage::press(std::string_view test_id) {
    const auto at = middle_of(*this, test_id);
    return at && press(at->first, at->second);
}

bool DesktopStage::release(float x, float y) {
    const auto at = m_impl->on_screen(x, y);
    if (!at) return false;
    m_impl->input->move(at->first, at->second);
    m_impl->input->button(1, false);
    return m_impl->deliver();
}

bool DesktopStage::release(std::string_view test_id) {
    const auto at = middle_of(*this, test_id);
    return at && release(at->first, at->second);
}

bool DesktopStage::click(float x, float y) { return press(x, y) && release(x, y); }

bool DesktopStage::click(std::string_view test_id) {
    const auto at = middle_of(*this, test_id);
    return at && click(at->first, at->second);
}

bool DesktopStage::wheel(float x, float y, int notches) {
    const auto at = m_impl->on_screen(x, y);
    if (!at) return false;
    m_impl->input->move(at->first, at->second);
    m_impl->input->wheel(notches);
    return m_impl->deliver();
}

bool DesktopStage::send_key(uint16_t key_code, uint32_t modifiers) {
    const auto keysym = kiv_host::window::keysym_for_key_code(key_code);
    if (!keysym || !m_impl->input->key(*keysym, modifiers)) return false;
    const uint32_t window = m_impl->top();
    m_impl->input->mark(window);
    return m_impl->input->sync();
}

bool DesktopStage::key(uint16_t key_code, uint32_t modifiers) {
    const auto keysym = kiv_host::window::keysym_for_key_code(key_code);
    if (!keysym || !m_impl->input->key(*keysym, modifiers)) return false;
    return m_impl->deliver();
}

bool DesktopStage::tab(bool back) {
    return key(kiv_host::window::key::TAB, back ? kiv_host::window::modifier::SHIFT : 0);
}

bool DesktopStage::type(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (at + length > text.size()) return false;
        char32_t c = length == 1 ? lead : lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        at += length;
        if (!m_impl->input->type_character(c) || !m_impl->deliver()) return false;
    }
    return true;
}

bool DesktopStage::compose(std::string_view marked, std::string_view commit) {
    QWidget* focus = focus_widget();
    if (!focus) return false;
    qtt::send_composition(focus, std::string(marked), std::string(commit));
    return settle();
}

bool DesktopStage::focus_elsewhere() {
    m_impl->elsewhere = qtt::focus_other_window(m_impl->elsewhere);
    return m_impl->elsewhere && settle();
}

bool DesktopStage::return_focus() {
    auto& d = *m_impl;
    const uint32_t top = d.top();
    if (!top) return false;
    d.input->raise(top);
    d.input->focus(top);
    if (!d.deliver()) return false;
    QWidget* content = d.content();
    return wait([&] { return qtt::window_active(content); });
}

QWidget* DesktopStage::focus_widget() const { return qtt::focus_widget(); }

std::shared_ptr<kiv_host::window::NativeEditor> DesktopStage::focused_editor() const {
    return detail::focused_editor(m_impl->surface());
}

std::optional<std::string> DesktopStage::focused_text() const { return detail::focused_text(m_impl->surface()); }

bool DesktopStage::editor_has_focus() const { return focused_editor() != nullptr && focus_widget() != nullptr; }

// --- what shows ---

std::vector<WidgetView> DesktopStage::views() const {
    std::vector<WidgetView> out;
    auto& d = *m_impl;
    if (const auto& root = d.surface().root()) detail::walk_views(*root, 0, out);
    std::unordered_map<uint32_t, uint16_t> states;
    d.on_engine([&](const kiv_core::core::ComponentsView& core) {
        for (const WidgetView& v : out) {
            const auto key = core.key(v.id);
            if (!key) continue;
            const auto& node = core.node(*key);
            states[v.id] = node.states | node.projected_states | node.cls.states | node.cls.projected_states;
        }
    });
    for (WidgetView& v : out) v.states |= states[v.id];
    return out;
}

std::optional<WidgetView> DesktopStage::view(std::string_view test_id) const {
    for (auto& v : views())
        if (v.test_id == test_id) return v;
    return std::nullopt;
}

std::string DesktopStage::listing() const { return detail::listing(views()); }

size_t DesktopStage::count(std::string_view test_id) const {
    size_t n = 0;
    for (const auto& v : views())
        if (v.test_id == test_id) ++n;
    return n;
}

std::shared_ptr<kiv_host::canvas::Image> DesktopStage::read(const kiv_host::geometry::Rect& part) {
    auto& d = *m_impl;
    QWidget* content = d.content();
    const uint32_t top = d.top();
    if (!content || !top) return nullptr;
    const double scale = window().backing_scale();
    const auto offset = qtt::offset_in_window(content);
    return d.input->read(top, offset.x + int(std::lround(part.x * scale)), offset.y + int(std::lround(part.y * scale)),
                         int(std::ceil(part.width * scale)), int(std::ceil(part.height * scale)), scale);
}

std::shared_ptr<kiv_host::canvas::Image> DesktopStage::screenshot() {
    // A picture waits for the surface's animations too.
    if (!m_impl->settle(true)) return nullptr;
    qtt::finish_painting();
    const auto content = window().content_rect();
    return read({0, 0, content.width, content.height});
}

kiv_host::testing::ImageMatch DesktopStage::matches(std::string_view name, kiv_host::testing::Tolerance tolerance) {
    auto shot = screenshot();
    if (!shot) return kiv_host::testing::ImageMatch{false, "the window could not be read back"};
    return kiv_host::testing::compare_to_reference(*shot, fmt::format("kiv-base/tests/reference/{}.png", name),
                                                   tolerance);
}

int DesktopStage::wheel_scroll_lines() const { return qtt::wheel_scroll_lines(); }

std::vector<std::string> DesktopStage::take_notes() {
    auto out = m_notes.lines();
    m_notes.clear();
    return out;
}

std::unique_ptr<UserStage> make_stage(Host host, WidgetStage::Build build, HostStageOptions options) {
    if (host == Host::Headless)
        return std::make_unique<WidgetStage>(
            std::move(build), WidgetStageOptions{.width = options.width, .height = options.height, .unix_ms = options.unix_ms});
    if (!DesktopStage::available()) return nullptr;
    return std::make_unique<DesktopStage>(
        std::move(build), DesktopStageOptions{.width = options.width, .height = options.height, .unix_ms = options.unix_ms});
}

}  // namespace kiv_base::testing
