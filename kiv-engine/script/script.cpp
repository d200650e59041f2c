#include "kiv-engine/script/script.h"

#include "kiv-core/element/component/root.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-engine/driver/inbox.h"

namespace kiv_engine::script {

namespace log = kiv_core::log;
using error::AppError;
using error::AppErrorKind;

namespace {

constexpr std::string_view TARGET = "kiv_engine::script::imp";

bool stopped(const std::shared_ptr<std::atomic<bool>>& flag) { return flag && flag->load(); }

uint64_t whole_micros(kiv_core::time::Duration d) { return d.secs * 1'000'000 + d.nanos / 1000; }

}  // namespace

tl::expected<std::unique_ptr<Script>, std::string> Script::start(const HostFactory& make_host,
                                                                 const ScriptSource& source,
                                                                 const driver::ScriptStartContext& context) {
    auto made = make_host(host_options(source, context));
    if (!made) return tl::unexpected(std::move(made.error()));

    std::unique_ptr<Script> script(new Script());
    Script& s = *script;
    s.m_host = std::move(*made);
    s.m_failure_callback = context.failed;
    s.m_package = context.package;
    s.m_stop_flag = context.stop_flag;
    Host& host = *s.m_host;

    // The application's own rules unless the source brings others; the same for the anchors of its
    // file grants.
    host.set_system_access(source.access ? source.access : context.access, source.second_access,
                           kiv_core::element::system::Quotas(), context.data_dir);
    host.set_system_paths(source.system_paths != kiv_core::access::TrustedPaths{} ? source.system_paths
                                                                                   : context.system_paths);
    host.set_websocket_transport(source.websocket);
    host.set_tls_roots(source.tls_roots);
    host.set_refuse_connections(source.refuse_connections);
    host.set_filesystem(source.filesystem);
    host.set_updater(source.updater ? source.updater : context.updater);
    host.set_app_url(context.app_url ? context.app_url : source.app_url);
    if (context.sender)
        host.set_system_wake([sender = *context.sender]() { sender.send(driver::message::Wake{}); });
    else
        host.set_system_wake({});
    host.set_host_bridge(context.bridge);
    host.set_lazy_rows(context.lazy_rows);
    host.set_stop_flag(context.stop_flag);

    // The status a script exits with is not used: an exit ends the application either way.
    s.m_exit_requested = std::make_shared<bool>(false);
    host.set_exit_handler([flag = s.m_exit_requested](int32_t) { *flag = true; });

    s.m_symbolicator = std::make_shared<symbolicate::Symbolicator>(source.source_map);

    host.set_error_handler([stop_flag = s.m_stop_flag, symbolicator = s.m_symbolicator, sink = context.sink,
                            package = s.m_package](std::string text) {
        if (stopped(stop_flag)) return;
        std::string rewritten = symbolicator->rewrite(text);
        log::error("js", "uncaught exception: {}", rewritten);
        if (sink) sink->report(AppError::make(AppErrorKind::Uncaught, rewritten).with_package(package));
    });
    host.set_rejection_handler([stop_flag = s.m_stop_flag, symbolicator = s.m_symbolicator](std::string text) {
        if (stopped(stop_flag)) return;
        log::error("js", "unhandled rejection: {}", symbolicator->rewrite(text));
    });
    host.set_text_measurer(
        [measure = context.measure](const kiv_core::canvas::CanvasFont& font, std::string_view text) -> double {
            if (text.empty() || !measure) return 0;
            return measure(font, text);
        });

    host.set_environment(context.environment);
    host.set_displays(context.displays);
    host.set_tokens(context.tokens);
    host.set_theme_tokens(context.tokens, context.host_tokens);

    for (const auto& chunk : source.chunks) s.add_chunk(chunk.id, chunk.code, chunk.source_map);

    tl::expected<void, std::string> evaluated =
        std::holds_alternative<std::string>(source.bundle)
            ? host.eval_source(std::get<std::string>(source.bundle))
            : host.eval_bytecode(std::get<std::vector<uint8_t>>(source.bundle));
    if (!evaluated && context.sink) s.report(*context.sink, AppErrorKind::Bundle, "bundle failed", evaluated.error());
    return script;
}

void Script::report(driver::MountSink& sink, AppErrorKind kind, std::string_view what, std::string_view text) {
    if (stopped(m_stop_flag)) return;
    std::string rewritten = m_symbolicator->rewrite(text);
    log::error("js", "{}: {}", what, rewritten);
    AppError error = AppError::make(kind, rewritten).with_package(m_package);
    // Only failures that end the application reach the embedder's failure report.
    if (m_failure_callback && (kind == AppErrorKind::Bundle || kind == AppErrorKind::Stopped))
        m_failure_callback(error);
    sink.report(std::move(error));
}

void Script::hot_update(driver::HotUpdate update, driver::MountSink& sink) {
    if (update.source_map)
        m_symbolicator->add(update.name, std::make_shared<const std::string>(std::move(*update.source_map)));
    const kiv_core::time::Instant before = kiv_core::time::now();
    auto applied = m_host->eval_script(update.name, update.source);
    if (!applied) {
        report(sink, AppErrorKind::HotUpdate, "hot update failed", applied.error());
    } else if (*applied) {
        log::info(TARGET, "hot update applied in {}µs", whole_micros(kiv_core::time::now().saturating_since(before)));
    } else {
        sink.hot_update_failed();
    }
}

void Script::add_chunk(std::string id, Code code, std::shared_ptr<const std::string> source_map) {
    if (source_map) m_symbolicator->add(id, std::move(source_map));
    if (auto* text = std::get_if<std::string>(&code))
        m_host->add_chunk_source(std::move(id), std::move(*text));
    else
        m_host->add_chunk_bytecode(std::move(id), std::move(std::get<std::vector<uint8_t>>(code)));
}

void Script::chunk(std::variant<driver::LoadedChunk, driver::ChunkFailure> chunk) {
    if (auto* failed = std::get_if<driver::ChunkFailure>(&chunk)) {
        m_host->chunk_failed(std::move(failed->error), std::move(failed->id));
        return;
    }
    auto& loaded = std::get<driver::LoadedChunk>(chunk);
    std::shared_ptr<const std::string> map;
    if (loaded.source_map) map = std::make_shared<const std::string>(std::move(*loaded.source_map));
    add_chunk(std::move(loaded.id), Code(std::move(loaded.source)), std::move(map));
}

void Script::take_ops(std::vector<kiv_core::ops::Op>& ops) {
    m_host->take_ops(ops);
    // The exit comes after every operation the script sent before asking, in the same commit.
    if (std::exchange(*m_exit_requested, false))
        ops.emplace_back(kiv_core::ops::op::Command{kiv_core::ops::Command(kiv_core::ops::command::ExitApp{}),
                                                    kiv_core::ops::ROOT_NODE});
}

std::vector<std::string> Script::take_fonts() {
    std::vector<std::string> out;
    m_host->take_fonts(out);
    return out;
}

std::vector<std::string> Script::take_chunk_requests() {
    std::vector<std::string> out;
    m_host->take_chunk_requests(out);
    return out;
}

HostOptions host_options(const ScriptSource& source, const driver::ScriptStartContext& context) {
    HostOptions options = source.options;
    options.registries = context.registries;
    options.registries.insert(options.registries.end(), source.options.registries.begin(),
                              source.options.registries.end());
    const driver::ScriptLimits& limits = context.limits;
    options.heap_limit = limits.heap_limit;
    options.max_stack_size = limits.stack_limit;
    options.change_limit = limits.counters[0];
    options.canvas_limit = limits.counters[1];
    options.load_budget = limits.budgets[0];
    options.call_budget = limits.budgets[1];
    return options;
}

driver::ScriptStart starter(HostFactory make_host, std::shared_ptr<const ScriptSource> source) {
    return [make_host = std::move(make_host), source = std::move(source)](const driver::ScriptStartContext& context)
               -> tl::expected<std::unique_ptr<driver::Script>, std::string> {
        auto script = Script::start(make_host, *source, context);
        if (!script) return tl::unexpected(std::move(script.error()));
        return std::unique_ptr<driver::Script>(std::move(*script));
    };
}

}  // namespace kiv_engine::script

namespace kiv_engine {

const kiv_core::element::component::Root* App::root() const {
    const auto* root = std::get_if<std::shared_ptr<const kiv_core::element::component::Root>>(&held);
    return root ? root->get() : nullptr;
}

const Bundle* App::bundle() const {
    const auto* bundle = std::get_if<std::shared_ptr<const Bundle>>(&held);
    return bundle ? bundle->get() : nullptr;
}

std::optional<kiv_core::desktop::window::MainWindowOptions> App::main_window() const {
    if (const auto* r = root()) return r->main_window;
    if (const auto* b = bundle()) return b->main_window;
    return std::nullopt;
}

void set_app(driver::EngineConfig& config, const App& app, const script::HostFactory& make_host) {
    if (const auto* root = std::get_if<std::shared_ptr<const kiv_core::element::component::Root>>(&app.held)) {
        config.root = *root;
        config.script = nullptr;
        return;
    }
    const auto& bundle = std::get<std::shared_ptr<const Bundle>>(app.held);
    config.root = nullptr;
    config.script = bundle ? script::starter(make_host, bundle) : nullptr;
    if (bundle && bundle->main_window) config.main_window = bundle->main_window;
}

}  // namespace kiv_engine
