#include "kiv-engine/driver/driver.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/task/workers.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/log/log.h"
#include "kiv-core/runtime/registries.h"
#include "kiv-core/shader/compile.h"
#include "kiv-engine/driver/trial.h"
#include "kiv-engine/script/measure.h"
#include "kiv-engine/updater/updater_over_network.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kiv_engine::driver {

using kiv_core::ops::EventKind;
namespace log = kiv_core::log;

namespace {

// The application's data directory: the data root joined with the application's directory name; none
// without a data root.
std::optional<std::string> app_data_dir(const EngineConfig& config) {
    if (!config.storage.data_root) return std::nullopt;
    return (*config.storage.data_root / storage::app_dir_name(config.storage.app_id)).string();
}

// The network books post what they learn into the engine's inbox.
class InboxForNet final : public NetInbox {
public:
    explicit InboxForNet(InboxSender sender) : m_sender(std::move(sender)) {}
    void post_fetch(FetchMessage message) override { m_sender.send(message::Fetch{std::move(message)}); }
    void post_asset_read(AssetReadMessage message) override {
        m_sender.send(message::AssetRead{std::move(message)});
    }

private:
    InboxSender m_sender;
};

}  // namespace

void apply_overrides(kiv_core::platform::Environment& env, const EnvironmentOverrides& o) {
    if (o.locale) env.locale = *o.locale;
    if (o.locale_settings) env.locale_settings = *o.locale_settings;
    if (o.time_zone) env.locale_settings.time_zone = *o.time_zone;
    if (o.dark) env.dark = *o.dark;
    if (o.reduce_motion) env.reduce_motion = *o.reduce_motion;
    if (o.screen_reader) env.screen_reader = *o.screen_reader;
    if (o.layout_rtl) env.layout_rtl = *o.layout_rtl;
    if (o.shaders_available) env.shaders_available = *o.shaders_available;
    if (o.insets) env.safe_area = *o.insets;
    if (o.os) env.os = *o.os;
    if (o.idiom) env.idiom = *o.idiom;
}

namespace {

bool is_url_launch(const Message& message) {
    const auto* event = std::get_if<message::DispatchEvent>(&message);
    return event && event->node == 1 && event->kind == EventKind::UrlScheme;
}

}  // namespace

Driver::~Driver() {
    // The script and the network books go before the core they feed; the engine leaves the host
    // channel last, taking the host events nobody handled back into it.
    m_script.reset();
    m_net.reset();
    m_attachment.reset();
}

void Driver::repost(Message message) const { m_sender.send(std::move(message)); }

void Driver::set_quit_flag(std::shared_ptr<std::atomic<bool>> flag) {
    m_has_quit_listeners = std::move(flag);
}

std::unique_ptr<Driver> Driver::start(EngineConfig config,
                                      std::shared_ptr<kiv_core::text::TextEngine> text_engine,
                                      std::shared_ptr<MountSink> sink, InboxReceiver& inbox,
                                      InboxSender sender, std::shared_ptr<std::atomic<bool>> closed) {
    // The environment as configured, with the configuration's fixed values over what was reported.
    apply_overrides(config.environment, config.overrides);
    drawn_shaders(config.environment, false);

    std::unique_ptr<Driver> driver(new Driver(std::move(sender)));
    Driver& d = *driver;
    d.m_workers = config.runtime ? config.runtime : kiv_core::element::task::shared_runtime();
    const kiv_core::element::task::WorkerRuntime::Enter inside(d.m_workers.get());
    d.m_sink = std::move(sink);
    d.m_closed = std::move(closed);
    d.m_clock = config.clock;
    d.m_clock_frames = config.clock_moves_with_frames || (config.clock && config.clock->moves_with_frames());
    d.m_timing = config.timing;
    d.m_overrides = config.overrides;
    d.m_probation = config.probation;
    d.m_trial_wait = config.trial_wait;
    d.m_package = config.package;
    d.m_assets = config.assets;
    d.m_host_channel = config.host_channel ? config.host_channel : host_channel::HostChannel::make();
    auto bridge = d.m_host_channel->bridge(d.m_sender);

    // Scripts measure canvas text with the same text engine as the core.
    auto measure = [engine = text_engine](const kiv_core::canvas::CanvasFont& font, std::string_view text) {
        return engine ? script::canvas_advance(*engine, font, text) : 0.0;
    };
    // The application's capability rules: the core's gates and the network's request checks.
    const std::shared_ptr<const kiv_core::access::Access> access = app_access(config);

    d.m_core = std::make_unique<kiv_core::core::Core>(std::move(text_engine), config.width, config.height);
    // A script names its own node ids: the limit keeps it from growing the store, or the id
    // table's pages, without bound. The engine's own components are not limited.
    if (config.script && !config.root) d.m_core->node_limit = std::max<size_t>(config.node_limit, 1);
    d.m_side = std::make_unique<CoreSide>();
    CoreSide& side = *d.m_side;
    side.lazy_rows = config.lazy_rows;
    // Lazy rows are the core's culling switch: rows far outside a scroll view wait for it.
    d.m_core->cycle.culling_enabled = config.lazy_rows;

    // The platform says once how it wants mount items ordered.
    side.tree_order = d.m_sink->needs_tree_order();
    side.tree_order_dirty = side.tree_order;
    side.second_order = d.m_sink->second_order_query();
    // --- restyle: a platform that asks for projected states hears them ---
    d.m_core->class_core.projected_report = side.second_order;
    // --- end restyle ---

    // The UI sets' components, setups and theme reader, before anything renders; the framework's
    // own modules bring components too (the mobile tab bar), which scripts name like any other.
    std::vector<kiv_core::element::component::Registry> sets = kiv_core::runtime::registries();
    sets.insert(sets.end(), config.registries.begin(), config.registries.end());
    d.m_core->set_components(kiv_core::element::component::Registry::merged(sets));

    // --- surface: user shaders are compiled from their text (an install may give another compiler) ---
    d.m_core->shader_compiler = std::make_shared<kiv_core::shader::SourceCompiler>();
    // --- end surface ---

    d.m_net = std::make_unique<Net>(
        Net::Config{std::make_shared<InboxForNet>(d.m_sender),
                    request_rules(access),
                    config.network,
                    config.assets,
                    [workers = d.m_workers](std::function<void()> job) { workers->spawn_blocking(std::move(job)); }});

    if (config.install) config.install(*d.m_core, side);

    // The application's key-value entries: scripts' and components' storage and the windows' kept
    // placements share one store. The window capabilities and the main window's options go to the
    // core, which keeps the main window's placement once it has been shown.
    {
        auto store = kiv_core::storage::Store::open(storage::app_storage(config.storage));
        d.m_core->comps().runtime.set_storage(store);
        side.runtime.set_storage(store);
        if (auto dir = app_data_dir(config)) {
            d.m_core->comps().runtime.set_data_dir(*dir);
            side.runtime.set_data_dir(*dir);
        }
        d.m_core->windows.storage = std::move(store);
        d.m_core->windows.access = config.windows;
        // Local media files are read only under the roots the application's grants name.
        d.m_core->media.files = media_files(*access, config);
        d.m_core->set_access(access);
        if (!config.windows && !access->is_unrestricted())
            d.m_core->windows.access = kiv_core::access::window_access_of(*access);
        // The schemes the application claims: the configuration's and a native root's own.
        std::vector<std::string> schemes = config.url_schemes;
        if (config.root) schemes.insert(schemes.end(), config.root->url_schemes.begin(), config.root->url_schemes.end());
        d.m_core->set_url_schemes(std::move(schemes));
        d.m_core->set_main_window(config.main_window_options().value_or(kiv_core::desktop::window::MainWindowOptions{}));
    }

    d.m_current_environment = config.environment;
    d.apply_environment(config.environment);
    // The start's environment is the configuration's; the platform's first report is still to come.
    d.m_environment_applied = false;

    side.executor->set_runtime(d.m_workers);

    // A native application's own fonts.
    std::vector<std::vector<uint8_t>> fonts = std::move(config.fonts);
    if (config.root)
        for (const auto& block : config.root->fonts)
            if (block) fonts.push_back(*block);
    for (const auto& font : fonts) {
        if (auto done = register_font(*d.m_core, font); !done) {
            log::error("kiv_engine", "font failed: {}", done.error());
            d.m_sink->report(
                error::AppError::make(error::AppErrorKind::Font, "font failed: " + done.error()));
        }
    }
    if (config.root && config.root->tokens) side.tokens = config.root->tokens;
    if (config.root && config.root->appearance) {
        const auto appearance = uint8_t(*config.root->appearance);
        if (appearance == 1 || appearance == 2) d.m_appearance = appearance;
        // --- restyle: the core keeps the choice, which decides dark for the class rules ---
        d.m_core->set_appearance(appearance);
        // --- end restyle ---
    }

    // Work woken on other threads wakes the engine; so does the work of the core's own components,
    // which run on an executor of their own.
    side.executor->set_notify([wake = d.m_sender]() { wake.send(message::Wake{}); });
    {
        auto& components = *d.m_core->comps().executor;
        components.set_runtime(d.m_workers);
        components.set_notify([wake = d.m_sender]() { wake.send(message::Wake{}); });
    }

    // Messages that arrived while the engine started: what the mount must see first goes in now,
    // the rest waits until the application runs.
    std::vector<Message> kept;
    Displays displays;
    while (auto got = inbox.try_receive()) {
        Message& message = *got.message;
        if (auto* tokens = std::get_if<message::SetTokens>(&message)) {
            side.host_tokens =
                tokens->tokens
                    ? std::shared_ptr<const kiv_core::element::tokens::Tokens>(std::move(tokens->tokens))
                    : nullptr;
        } else if (auto* font = std::get_if<message::RegisterFont>(&message)) {
            if (auto done = register_font(*d.m_core, font->bytes); !done)
                log::error("kiv_engine", "font failed: {}", done.error());
        } else if (is_url_launch(message)) {
            auto& event = std::get<message::DispatchEvent>(message);
            dispatch_event(side, event.node, event.kind, event.payload);
        } else if (auto* reported = std::get_if<message::SetDisplays>(&message)) {
            side.runtime.set_displays(reported->displays);
            displays = reported->displays;
        } else {
            kept.push_back(std::move(message));
        }
    }

    d.m_last_gc = d.m_last_activity = kiv_core::time::now();
    const Instant started = d.m_last_gc;

    // Events the embedding app posted before the engine ran come in now, before anything newer.
    d.m_attachment.emplace(d.m_host_channel->attach(d.m_sender, inbox));

    // The application itself.
    Duration evaluation{};
    if (config.root) {
        if (side.mount_root) side.mount_root(*config.root);
    } else if (config.script) {
        const Instant before = kiv_core::time::now();
        ScriptStartContext context;
        context.sink = d.m_sink;
        context.sender = d.m_sender;
        context.stop_flag = d.m_closed;
        context.bridge = bridge;
        context.package = d.m_package;
        if (d.m_probation)
            context.failed = [hooks = d.m_probation](const error::AppError& error) { hooks->failed(error); };
        context.measure = measure;
        context.environment = d.m_current_environment;
        context.displays = displays;
        context.tokens = side.tokens;
        context.host_tokens = side.host_tokens;
        context.lazy_rows = side.lazy_rows;
        context.app_url = d.m_core->event_state().app_url;
        // The script's services are judged by the rules the core and the network follow.
        context.access = access;
        context.system_paths = bundle_system_paths(config.trusted_paths, [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        });
        context.data_dir = app_data_dir(config);
        context.updater = UpdaterOverNetwork::host(
            UpdaterOverNetwork::Config{config.network, config.assets, nullptr, d.m_package});
        context.limits = config.script_limits;
        for (const auto& set : config.registries)
            context.registries.push_back(std::make_shared<const kiv_core::element::component::Registry>(set));
        auto script = config.script(context);
        if (!script) {
            log::error("kiv_engine::script::imp", "failed to start JS: {}", script.error());
            auto failure =
                error::AppError::make(error::AppErrorKind::Bundle, script.error()).with_package(d.m_package);
            if (d.m_probation) d.m_probation->failed(failure);
            d.m_sink->report(std::move(failure));
            return nullptr;
        }
        d.m_script = std::move(*script);
        evaluation = kiv_core::time::now().saturating_since(before);
    }

    // The messages kept back, then whatever came meanwhile; stepping the clock waits until the
    // first batch is out.
    std::vector<Message> stepping;
    // Tasks the application spawned while it was built woke the engine; that wake is taken here,
    // so it is sent again for the first turn to run them.
    bool woken = false;
    auto handle_now = [&](Message message) {
        if (std::holds_alternative<message::Wake>(message)) {
            woken = true;
            return true;
        }
        if (std::holds_alternative<message::Advance>(message) ||
            std::holds_alternative<message::Settle>(message)) {
            stepping.push_back(std::move(message));
            return true;
        }
        return d.handle_other(message);
    };
    for (auto& message : kept)
        if (!handle_now(std::move(message))) return nullptr;
    while (auto got = inbox.try_receive())
        if (!handle_now(std::move(*got.message))) return nullptr;

    if (d.m_script) d.m_script->run_system();
    d.load_fonts();
    if (auto batch = d.commit()) {
        if (d.m_timing && log::enabled(log::Level::Info)) {
            const Duration total = kiv_core::time::now().saturating_since(started);
            log::info("kiv::perf", "first frame: eval {}µs, total {}µs",
                      evaluation.secs * 1'000'000 + evaluation.nanos / 1000,
                      total.secs * 1'000'000 + total.nanos / 1000);
        }
        d.m_sink->submit(std::move(*batch));
    }
    for (auto& task : std::exchange(side.main_thread_tasks, {}))
        d.m_sink->run_on_main_thread(std::move(task));
    if (d.m_probation) start_trial(d.m_probation, d.m_trial_wait);
    d.report_after_commit();
    d.load_chunks();
    d.request_frame_if_wanted();
    d.check_stopped();
    if (woken) d.repost(message::Wake{});

    for (auto& message : stepping)
        if (!d.handle(std::move(message), inbox)) return nullptr;
    return driver;
}

void Driver::report_after_commit() {
    if (m_resized) {
        auto [width, height] = *m_resized;
        m_resized.reset();
        m_sink->resized(width, height);
    }
    if (m_handled != m_handled_reported) {
        m_handled_reported = m_handled;
        m_sink->handled(m_handled);
    }
}

std::shared_ptr<const kiv_core::access::Access> app_access(const EngineConfig& config) {
    return config.policy.access();
}

std::shared_ptr<const kiv_core::access::MediaFiles> media_files(const kiv_core::access::Access& access,
                                                                const EngineConfig& config) {
    const auto idiom = config.environment.idiom;
    const bool desktop = idiom == kiv_core::platform::Idiom::Desktop || idiom == kiv_core::platform::Idiom::Mac;
    const std::optional<std::string> data_dir = app_data_dir(config);
    const auto trusted = bundle_system_paths(config.trusted_paths, [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
    return std::make_shared<const kiv_core::access::MediaFiles>(
        kiv_core::access::MediaFiles::make(access, data_dir, trusted, desktop));
}

void drawn_shaders(kiv_core::platform::Environment& environment, bool shaders_unavailable) {
    if (shaders_unavailable) environment.shaders_available = false;
}

std::optional<kiv_core::desktop::window::MainWindowOptions> EngineConfig::main_window_options() const {
    if (main_window) return main_window;
    if (root) return root->main_window;
    return std::nullopt;
}

std::optional<kiv_core::desktop::window_state::WindowPlacement> EngineConfig::main_window_placement(
    const std::vector<kiv_core::desktop::window_state::Display>& displays) const {
    auto options = main_window_options();
    if (!options || !options->restore_bounds) return std::nullopt;
    auto backend = ::kiv_engine::storage::app_storage(storage);
    if (!backend) return std::nullopt;
    return kiv_core::desktop::window::MainWindowOptions::kept_placement(*options, *backend, displays);
}

}  // namespace kiv_engine::driver
