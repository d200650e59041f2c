#include "kiv-base/testing/qt_widget_stage.h"

#include "kiv-base/testing/stage_page.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-engine/driver/engine.h"
#include "kiv-host/layer/compositor.h"
#include "kiv-host/layer/layer.h"
#include "kiv-host/qt/qt_host.h"
#include "kiv-host/qt/qt_system.h"
#include "kiv-host/qt/qt_test_support.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/window/host_window.h"
#include "kiv-platform-macos/app/app.h"
#include "kiv-platform-macos/app/native_root.h"
#include "kiv-platform-macos/app/runner.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/text_input/state.h"
#include "kiv-platform-macos/text_input/text_input.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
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
constexpr int QT_STAGE_QUIET_TURNS = 2;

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

struct QtWidgetStage::Impl {
    explicit Impl(QtWidgetStageOptions o)
        : qt_up(qtt::application() != nullptr),
          options(o),
          engine_clock(kiv_core::time::Clock::manual(kiv_core::time::Instant{1000, 0}, 1'715'162'400'000.0)),
          alerts([this](uint64_t id) { return host.widget(id); }),
          menus([this](uint64_t id) { return host.widget(id); }, &host) {}

    // The Qt application comes first: the host is made on it.
    bool qt_up;
    QtWidgetStageOptions options;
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

    bool settle() {
        auto* qt = qtt::application();
        if (!qt) return false;
        const auto until = deadline();
        int quiet = 0;
        while (std::chrono::steady_clock::now() < until) {
            const auto settled = engine_settled();
            if (!settled) return false;
            const uint64_t before = batches;
            qt->process_events(0);
            bool busy = batches != before;
            if (app->shell() && surface().needs_ticking()) {
                // The desktop's frame clock delivers the frame the surface waits for.
                qt->process_events(QT_STAGE_FRAME_WAIT_MS);
                busy = true;
            }
            if (busy) {
                quiet = 0;
                continue;
            }
            if (*settled) {
                if (++quiet >= QT_STAGE_QUIET_TURNS) return true;
                continue;
            }
            quiet = 0;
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

bool QtWidgetStage::available() { return qtt::application() != nullptr; }

std::string QtWidgetStage::problem() { return qtt::problem(); }

QtWidgetStage::QtWidgetStage(WidgetStage::Build build, QtWidgetStageOptions options)
    : m_impl(std::make_unique<Impl>(options)) {
    auto& d = *m_impl;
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
    m_started = settle() && d.surface().engine_running();
}

QtWidgetStage::~QtWidgetStage() {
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

bool QtWidgetStage::settle() { return m_impl->settle(); }

bool QtWidgetStage::on_engine(const std::function<void(kiv_core::core::Core&)>& look) { return m_impl->on_engine(look); }

bool QtWidgetStage::change(std::function<void()> change) {
    const bool ran = on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto [owner, done] = kiv_core::element::reactive::create_root([&] {
            change();
            return true;
        });
        owner.dispose();
    });
    return ran && settle();
}

kiv_platform_macos::surface::Surface& QtWidgetStage::surface() { return m_impl->surface(); }

kiv_host::window::HostWindow& QtWidgetStage::window() { return *m_impl->app->shell()->windows().main(); }

// --- the user ---

bool QtWidgetStage::click(float x, float y) {
    QWidget* content = m_impl->host.widget(window().id());
    if (!content) return false;
    qtt::send_mouse(content, qtt::MouseAction::Press, x, y);
    if (!settle()) return false;
    qtt::send_mouse(content, qtt::MouseAction::Release, x, y);
    return settle();
}

bool QtWidgetStage::click(std::string_view test_id) {
    const auto found = view(test_id);
    if (!found) return false;
    return click(float(found->frame.x + found->frame.width / 2), float(found->frame.y + found->frame.height / 2));
}

bool QtWidgetStage::type(std::string_view text) {
    QWidget* focus = focus_widget();
    if (!focus) return false;
    qtt::type_text(focus, std::string(text));
    return settle();
}

bool QtWidgetStage::compose(std::string_view marked, std::string_view commit) {
    QWidget* focus = focus_widget();
    if (!focus) return false;
    qtt::send_composition(focus, std::string(marked), std::string(commit));
    return settle();
}

bool QtWidgetStage::focus_elsewhere() {
    m_impl->elsewhere = qtt::focus_other_window(m_impl->elsewhere);
    return m_impl->elsewhere && settle();
}

bool QtWidgetStage::return_focus() {
    QWidget* content = m_impl->host.widget(window().id());
    if (!content || !qtt::activate_window(content)) return false;
    return settle();
}

QWidget* QtWidgetStage::focus_widget() const { return qtt::focus_widget(); }

std::shared_ptr<kiv_host::window::NativeEditor> QtWidgetStage::focused_editor() const {
    // Each mounted input keeps the desktop's editor it shows through.
    for (const auto& [id, view] : m_impl->surface().mount().views()) {
        if (!view || view->kind() != kiv_platform_macos::view::ViewKind::Input) continue;
        const auto state = kiv_platform_macos::text_input::state_of(*view);
        if (!state || !state->editor.view) continue;
        const auto& editor = state->editor.view->host();
        if (editor && editor->focused()) return editor;
    }
    return nullptr;
}

bool QtWidgetStage::editor_has_focus() const { return focused_editor() != nullptr && focus_widget() != nullptr; }

// --- what shows ---

std::vector<WidgetView> QtWidgetStage::views() const {
    std::vector<WidgetView> out;
    auto& d = *m_impl;
    if (const auto& root = d.surface().root()) detail::walk_views(*root, 0, out);
    std::unordered_map<uint32_t, uint16_t> states;
    d.on_engine([&](kiv_core::core::Core& core) {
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

std::optional<WidgetView> QtWidgetStage::view(std::string_view test_id) const {
    for (auto& v : views())
        if (v.test_id == test_id) return v;
    return std::nullopt;
}

size_t QtWidgetStage::count(std::string_view test_id) const {
    size_t n = 0;
    for (const auto& v : views())
        if (v.test_id == test_id) ++n;
    return n;
}

std::shared_ptr<kiv_host::canvas::Image> QtWidgetStage::screenshot() {
    auto& w = window();
    const double scale = w.backing_scale();
    const auto content = w.content_rect();
    auto image = std::make_shared<kiv_host::canvas::Image>(int(std::ceil(content.width * scale)),
                                                           int(std::ceil(content.height * scale)), scale);
    kiv_host::layer::Compositor compositor(scale);
    if (auto root = w.root_layer()) compositor.render(*root, *image, m_impl->host.media_clock().now());
    return image;
}

kiv_host::testing::ImageMatch QtWidgetStage::matches(std::string_view name, kiv_host::testing::Tolerance tolerance) {
    return kiv_host::testing::compare_to_reference(*screenshot(), fmt::format("kiv-base/tests/reference/{}.png", name),
                                                   tolerance);
}

std::vector<std::string> QtWidgetStage::take_notes() {
    auto out = m_notes.lines();
    m_notes.clear();
    return out;
}

}  // namespace kiv_base::testing
