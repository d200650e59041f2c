#include "kiv-engine/driver/engine.h"

#include "kiv-core/element/engine_context.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-engine/perf/perf_monitor.h"

#include <sys/resource.h>

#include <chrono>

namespace kiv_engine::driver {

namespace log = kiv_core::log;

void EngineEnd::mark() {
    {
        std::lock_guard guard(m_lock);
        m_ended = true;
    }
    m_changed.notify_all();
}

bool EngineEnd::ended() const {
    std::lock_guard guard(m_lock);
    return m_ended;
}

bool EngineEnd::wait_until(const kiv_core::time::Clock& clock, Instant deadline) {
    std::unique_lock guard(m_lock);
    if (clock.is_manual()) {
        if (!m_ended) clock.advance_to(deadline);
        return m_ended;
    }
    for (;;) {
        if (m_ended) return true;
        const Instant now = clock.now();
        if (now >= deadline) return false;
        const Duration left = deadline.saturating_since(now);
        m_changed.wait_for(guard, std::chrono::seconds(left.secs) + std::chrono::nanoseconds(left.nanos));
    }
}

void prime(const EngineControl& control, StartContext context) {
    if (context.tokens) control.set_tokens(std::move(context.tokens));
    control.set_displays(std::move(context.displays));
    for (auto& url : context.launch_urls) {
        kiv_core::ops::PayloadFields fields;
        fields.push_back(
            kiv_core::ops::PayloadField{"url", kiv_core::ops::PayloadValue::text(std::move(url))});
        control.dispatch_event(1, kiv_core::ops::EventKind::UrlScheme,
                               kiv_core::ops::EventPayload::fields(std::move(fields)));
    }
}

namespace {

// The engine thread runs ahead of background work; Linux has no interactive class, so the thread
// asks for a better nice value, which an unprivileged process may be refused (and then runs as is).
void raise_thread_priority() { setpriority(PRIO_PROCESS, 0, -5); }

// Feeds the performance monitor one loop pass.
void record_pass(Driver& driver, Instant started) {
    const auto& monitor = driver.perf();
    if (!monitor) return;
    const Duration busy = kiv_core::time::now().saturating_since(started);
    monitor->record_busy(busy);
    CommitCounters counters = driver.take_counters();
    if (counters.ops == 0 && counters.items == 0) return;
    perf::CommitTiming timing;
    timing.core = counters.native;
    timing.script = busy > counters.native
                        ? Duration::from_nanos((busy.secs - counters.native.secs) * 1'000'000'000ull +
                                               busy.nanos - counters.native.nanos)
                        : Duration{};
    timing.commits = counters.ops;
    timing.items = counters.items;
    monitor->record_commit(timing);
}

void quit_phase(Driver& driver, InboxReceiver& inbox) {
    const Instant quit_deadline = kiv_core::time::now().saturating_add(QUIT_LISTENER_TIME);
    driver.begin_quit();
    std::vector<Message> host_events;
    for (;;) {
        driver.turn();
        driver.give_answers();
        if (driver.quit_done()) break;
        if (kiv_core::time::now() >= quit_deadline) {
            log::warn("kiv_engine", "the app's quit listeners did not finish in {} ms", 200);
            break;
        }
        Instant until = quit_deadline;
        if (auto deadline = driver.deadline(); deadline && *deadline < until) until = *deadline;
        Received got = inbox.receive_until(until);
        if (got) {
            Message& message = *got.message;
            if (std::holds_alternative<message::HostEvent>(message))
                host_events.push_back(std::move(message));
            else if (!std::holds_alternative<message::Stop>(message))
                driver.handle(std::move(message), inbox);
        } else if (got.error == ReceiveError::Disconnected) {
            break;
        }
    }
    driver.give_answers();
    // Host events were not for a quitting application; they go back for whoever reads on.
    for (auto& event : host_events) driver.repost(std::move(event));
}

}  // namespace

void run_engine(EngineRun run) {
    raise_thread_priority();
    auto clock_guard = run.config.clock.value_or(kiv_core::time::Clock::system()).enter();
    auto context_guard = run.config.context.enter();
    InboxReceiver inbox = std::move(*run.inbox);

    std::unique_ptr<Driver> driver =
        Driver::start(std::move(run.config), run.text_engine ? run.text_engine() : nullptr,
                      std::move(run.sink), inbox, std::move(*run.sender), run.closed);
    if (!driver) return;
    // The threads that lay out long lists side by side measure text with engines of their own.
    driver->core().text_engine_maker = run.text_engine;
    driver->set_quit_flag(run.has_quit_listeners);
    run.has_quit_listeners->store(has_quit_listeners(driver->side()));
    driver->hold_answers();

    for (;;) {
        auto deadline = driver->deadline();
        Received got = deadline ? inbox.receive_until(*deadline) : inbox.receive();
        if (!got && got.error == ReceiveError::Disconnected) break;
        const Instant started = kiv_core::time::now();
        bool go_on = true;
        if (got) {
            go_on = driver->handle(std::move(*got.message), inbox);
            while (go_on) {
                Received more = inbox.try_receive();
                if (!more) break;
                go_on = driver->handle(std::move(*more.message), inbox);
            }
        }
        if (!go_on) break;
        driver->turn();
        record_pass(*driver, started);
        driver->give_answers();
        if (inbox.empty()) driver->collect_when_idle();
    }
    driver->give_answers();

    if (has_quit_listeners(driver->side())) quit_phase(*driver, inbox);
    if (auto hooks = driver->probation()) hooks->confirm();
    driver.reset();
}

Engine::Engine(EngineControl control, kiv_core::time::Clock clock)
    : m_control(std::move(control)), m_clock(std::move(clock)) {}

tl::expected<std::unique_ptr<Engine>, std::string> Engine::start_with(EngineConfig config,
                                                                      TextEngineMaker text_engine,
                                                                      std::shared_ptr<MountSink> sink,
                                                                      StartContext start) {
    kiv_core::time::Clock clock = config.clock.value_or(kiv_core::time::Clock::system());
    Inbox inbox = Inbox::make(clock);
    auto modality = std::make_shared<std::atomic<uint8_t>>(0);
    std::unique_ptr<Engine> engine(new Engine(EngineControl(inbox.sender, modality), clock));
    if (!config.host_channel) config.host_channel = host_channel::HostChannel::make();
    engine->m_host_channel = config.host_channel;
    prime(engine->m_control, std::move(start));

    auto end = engine->m_end;
    auto body = [run = std::make_shared<EngineRun>(EngineRun{
                     std::move(config), std::move(text_engine), std::move(sink), std::move(inbox.receiver),
                     inbox.sender, engine->m_closed, engine->m_has_quit_listeners}),
                 end]() mutable {
        run_engine(std::move(*run));
        run.reset();
        end->mark();
    };
    auto thread = spawn_thread("kiv-engine", ENGINE_STACK_BYTES, std::move(body));
    if (!thread) return tl::unexpected(thread.error());
    engine->m_thread.emplace(std::move(*thread));
    return engine;
}

bool Engine::wait_for_end(Duration limit) const {
    const auto clock = kiv_core::time::Clock::system();
    return m_end->wait_until(clock, clock.now().saturating_add(limit));
}

Engine::~Engine() {
    if (!m_thread) return;
    if (m_has_quit_listeners->load()) {
        m_host_channel->request_shutdown(m_control.sender());
        m_end->wait_until(m_clock,
                          m_clock.now().saturating_add(QUIT_LISTENER_TIME).saturating_add(QUIT_MARGIN));
    }
    m_host_channel->shutdown(m_control.sender(), m_closed);
    if (m_end->wait_until(m_clock, m_clock.now().saturating_add(JOIN_BOUND))) {
        m_thread->join();
    } else {
        log::error("kiv_engine", "the engine thread did not end within {} s; leaving it behind",
                   JOIN_BOUND.secs);
        m_thread->detach();
    }
}

}  // namespace kiv_engine::driver
