// The script double's and the driver fixture's bodies, compiled once for all the tests that drive
// the driver.

#include "kiv-engine/testing/driver_fixture.h"

#include <algorithm>

namespace kiv_engine::testing {

ScriptDouble::ScriptDouble(std::shared_ptr<State> state) : m_state(std::move(state)) {}

std::optional<kiv_core::time::Instant> ScriptDouble::next_timer() {
    if (m_state->rearm) return kiv_core::time::now();
    return m_state->next_timer;
}

void ScriptDouble::run_timers(kiv_core::time::Instant) {}

void ScriptDouble::run_system() {
    m_state->system_runtimes.push_back(kiv_core::element::task::WorkerRuntime::current());
}

void ScriptDouble::run_posted() { ++m_state->run_posted; }

bool ScriptDouble::has_posted() { return m_state->posts_forever; }

void ScriptDouble::hot_update(driver::HotUpdate, driver::MountSink&) { note("hot_update"); }

void ScriptDouble::collect_garbage() { note("collect_garbage"); }

size_t ScriptDouble::heap_bytes() { return 0; }

void ScriptDouble::take_ops(std::vector<kiv_core::ops::Op>& ops) {
    for (auto& op : m_state->ops) ops.push_back(std::move(op));
    m_state->ops.clear();
    if (m_state->more_ops) m_state->more_ops(ops);
}

void ScriptDouble::bind_list(uint32_t node, const std::vector<std::pair<uint32_t, uint32_t>>&, size_t) {
    note(fmt::format("bind_list {}", node));
}

void ScriptDouble::dispatch_event(uint32_t node, kiv_core::ops::EventKind kind,
                                  const kiv_core::ops::EventPayload&) {
    note(fmt::format("event {} on {}", kiv_core::ops::debug_name(kind), node));
}

void ScriptDouble::deliver(kiv_core::core::JsEvent event) {
    note("deliver");
    m_state->delivered.push_back(std::move(event));
}

void ScriptDouble::run_frame(kiv_core::time::Instant) { note("run_frame"); }

bool ScriptDouble::wants_frame() { return m_state->wants_frame; }

void ScriptDouble::set_environment(const kiv_core::platform::Environment& environment) {
    m_state->environment = environment;
}

void ScriptDouble::set_displays(const driver::Displays&) { note("set_displays"); }

void ScriptDouble::set_lazy_rows(bool on) { note(fmt::format("set_lazy_rows {}", on)); }

void ScriptDouble::animations_finished(std::vector<driver::FinishedAnimation> finished) {
    note(fmt::format("animations_finished {}", finished.size()));
}

void ScriptDouble::set_fps_enabled(bool on) { note(fmt::format("set_fps_enabled {}", on)); }

void ScriptDouble::set_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens>) {
    note("set_tokens");
}

void ScriptDouble::set_theme_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens>,
                                    std::shared_ptr<const kiv_core::element::tokens::Tokens>) {
    note("set_theme_tokens");
}

void ScriptDouble::chunk(std::variant<driver::LoadedChunk, driver::ChunkFailure> chunk) {
    m_state->chunks.push_back(std::move(chunk));
}

void ScriptDouble::host_event(std::string name, kiv_core::element::Json) { note("host_event " + name); }

void ScriptDouble::host_reply(uint64_t id, tl::expected<kiv_core::element::Json, std::string>) {
    note(fmt::format("host_reply {}", id));
}

void ScriptDouble::fetch_event(uint32_t number, FetchEvent) { note(fmt::format("fetch_event {}", number)); }

void ScriptDouble::fetch_refused(uint32_t number, access::Refused) {
    note(fmt::format("fetch_refused {}", number));
}

void ScriptDouble::take_network(std::vector<kiv_core::platform::FetchOp>& ops) {
    for (auto& op : m_state->network) ops.push_back(std::move(op));
    m_state->network.clear();
}

std::vector<std::string> ScriptDouble::take_fonts() { return std::exchange(m_state->fonts, {}); }

std::vector<std::string> ScriptDouble::take_chunk_requests() {
    return std::exchange(m_state->chunk_requests, {});
}

std::optional<std::string> ScriptDouble::fatal() { return m_state->fatal; }

void ScriptDouble::stop(std::string reason) {
    note("stop " + reason);
    m_state->fatal = reason;
}

void ScriptDouble::report(driver::MountSink& sink, error::AppErrorKind kind, std::string_view title,
                          std::string_view text) {
    note(fmt::format("report {}: {}", title, text));
    sink.report(error::AppError::make(kind, text));
}

void ScriptDouble::note(std::string line) { m_state->calls.push_back(std::move(line)); }

void add_view(kiv_core::core::Core& core, uint32_t id, float width, float height) {
    auto style = std::make_shared<kiv_core::style::Style>();
    style->layout.size = {kiv_layout::Length::points(width), kiv_layout::Length::points(height)};
    (void)core.apply(kiv_core::ops::op::Create{id, kiv_core::ops::Tag::View});
    (void)core.apply(kiv_core::ops::op::SetStyle{id, nullptr, style});
    (void)core.apply(kiv_core::ops::op::Insert{1, id, std::nullopt});
}

driver::EngineConfig DriverFixture::config() {
    driver::EngineConfig c;
    c.clock = clock;
    c.width = 400;
    c.height = 300;
    c.install = [this](kiv_core::core::Core&, driver::CoreSide& side) {
        side.native_event = [this](uint32_t node, kiv_core::ops::EventKind kind,
                                   const kiv_core::ops::EventPayload& payload) {
            std::string line = fmt::format("{} on {}", kiv_core::ops::debug_name(kind), node);
            if (auto* value = payload.field("x"))
                line += fmt::format(" x={}", value->as_number().value_or(-1));
            native_events.push_back(line);
            return std::find(native_takes.begin(), native_takes.end(), kind) != native_takes.end();
        };
    };
    return c;
}

driver::EngineConfig DriverFixture::native_config() {
    auto c = config();
    c.root = std::make_shared<kiv_core::element::component::Root>();
    auto install = c.install;
    c.install = [this, install](kiv_core::core::Core& core, driver::CoreSide& side) {
        install(core, side);
        side.mount_root = [this, &core](const kiv_core::element::component::Root&) {
            native_events.push_back("mount");
            add_view(core, 2);
        };
    };
    return c;
}

driver::EngineConfig DriverFixture::script_config() {
    auto c = config();
    c.script =
        [state = script](
            const driver::ScriptStartContext&) -> tl::expected<std::unique_ptr<driver::Script>, std::string> {
        return std::make_unique<ScriptDouble>(state);
    };
    return c;
}

bool DriverFixture::start(driver::EngineConfig c) {
    driver = driver::Driver::start(std::move(c), std::make_shared<kiv_core::testing::FixedTextEngine>(), sink,
                                   inbox.receiver, inbox.sender, closed);
    return driver != nullptr;
}
bool DriverFixture::pass() {
    while (auto got = inbox.receiver.try_receive())
        if (!driver->handle(std::move(*got.message), inbox.receiver)) return false;
    driver->turn();
    return true;
}
kiv_core::ops::EventPayload DriverFixture::at_x(double x) {
    return kiv_core::ops::EventPayload::fields(
        {kiv_core::ops::PayloadField{"x", kiv_core::ops::PayloadValue::number(x)}});
}

}  // namespace kiv_engine::testing
