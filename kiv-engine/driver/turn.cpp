#include "kiv-core/core/components/components.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-engine/net/net.h"
#include "kiv-engine/perf/perf_monitor.h"

#include <algorithm>
#include <chrono>

#include <time.h>

namespace kiv_engine::driver {

using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;
using kiv_core::ops::PayloadField;
using kiv_core::ops::PayloadValue;
namespace log = kiv_core::log;

namespace {

uint64_t whole_micros(Duration d) { return d.secs * 1'000'000 + d.nanos / 1000; }

// The calling thread's processor time.
Duration thread_cpu() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return {};
    return Duration{uint64_t(t.tv_sec), uint32_t(t.tv_nsec)};
}

void earliest(std::optional<Instant>& best, std::optional<Instant> candidate) {
    if (candidate && (!best || *candidate < *best)) best = candidate;
}

EventPayload scroll_payload(const ScrollEvent& event) {
    using kiv_core::geometry::Points;
    using kiv_core::ops::PagePoint;
    using kiv_core::ops::PageSize;
    return EventPayload::fields({
        PayloadField{"offset", PayloadValue::point(event.offset.x, event.offset.y)},
        PayloadField{"contentSize", PayloadValue::size(PageSize{Points{event.content_size.width},
                                                                Points{event.content_size.height}})},
        PayloadField{"size", PayloadValue::size(
                                 PageSize{Points{event.frame_size.width}, Points{event.frame_size.height}})},
        PayloadField{"zoomScale", PayloadValue::number(event.zoom_scale)},
    });
}

// Answers every dialog the platform was asked for and has not answered as gone without a button.
void drop_dialogs(kiv_core::core::Core& core) {
    std::vector<std::shared_ptr<kiv_core::element::task::Output<int32_t>>> waiting;
    core.event_state().dialogs.erase_if([&](const auto& cell) {
        waiting.push_back(cell);
        return true;
    });
    for (auto& cell : waiting) cell->deliver(-1);
}

}  // namespace

void Driver::dispatch_everywhere(uint32_t node, EventKind kind, const EventPayload& payload) {
    const bool handled = dispatch_event(*m_side, node, kind, payload);
    if (!handled && m_script) m_script->dispatch_event(node, kind, payload);
}

void Driver::turn() {
    // The turn's own time, in real time whatever the engine's clock reads, and the thread's
    // processor time, for the monitor's record.
    const auto began = std::chrono::steady_clock::now();
    const Duration began_cpu = thread_cpu();
    const kiv_core::element::task::WorkerRuntime::Enter inside(m_workers.get());
    const Instant now = kiv_core::time::now();
    if (m_script) {
        if (auto next = m_script->next_timer(); next && *next <= now) m_last_activity = now;
    }
    if (m_resize_until && *m_resize_until <= now) {
        m_resize_until.reset();
        m_core->set_resizing(false);
    }
    if (auto deferred = m_window_state.take_due(now)) apply_environment(std::move(*deferred));

    const Instant started = kiv_core::time::now();
    dispatch_touch_move();
    if (!m_mouse_moves.empty() &&
        (!m_last_mouse_dispatch || m_last_mouse_dispatch->saturating_add(MOUSE_MOVE_INTERVAL) <= now))
        dispatch_mouse_moves();
    send_scroll_notifications();

    auto updates = std::exchange(m_hot_updates, {});
    if (m_script) {
        for (auto& update : updates) m_script->hot_update(std::move(update), *m_sink);
        m_script->run_timers(kiv_core::time::now());
        m_script->run_system();
    }
    run_component_tasks(*m_side);
    // The tasks of the core's own components (a native root's), on their executor and runtime, and
    // what they asked for (fetches, host requests).
    m_core->run_component_tasks();
    m_core->apply_actions();
    // A quitting engine sends the platform nothing more: a dialog asked for now goes unshown.
    if (m_quitting) drop_dialogs(*m_core);
    const Duration timers_and_tasks = kiv_core::time::now().saturating_since(started);

    load_fonts();
    if (auto batch = commit()) {
        if (!m_quitting) {
            m_sink->submit(std::move(*batch));
            if (m_timing && log::enabled(log::Level::Info))
                log::info("kiv::perf", "turn: {}µs (timers and tasks {}µs)",
                          whole_micros(kiv_core::time::now().saturating_since(started)),
                          whole_micros(timers_and_tasks));
        }
    }
    for (auto& task : std::exchange(m_side->main_thread_tasks, {}))
        m_sink->run_on_main_thread(std::move(task));
    report_after_commit();
    m_net->pump(*m_core, m_script.get());
    load_chunks();
    request_frame_if_wanted();
    check_stopped();
    m_has_quit_listeners->store(has_quit_listeners(*m_side));
    if (m_perf) {
        const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began);
        const Duration cpu = thread_cpu();
        const uint64_t from = began_cpu.secs * 1'000'000'000ull + began_cpu.nanos;
        const uint64_t to = cpu.secs * 1'000'000'000ull + cpu.nanos;
        m_perf->record_turn(Duration::from_nanos(uint64_t(std::max<int64_t>(0, took.count()))),
                            Duration::from_nanos(to > from ? to - from : 0));
    }
}

void Driver::send_scroll_notifications() {
    if (m_scroll_events.empty()) return;
    for (auto it = m_scroll_events.begin(); it != m_scroll_events.end();) {
        // A node that no longer listens (or is gone) loses its entry.
        if (!m_core->scroll_listener(it->first))
            it = m_scroll_events.erase(it);
        else
            ++it;
    }
    const Instant now = kiv_core::time::now();
    for (auto& [node, event] : m_scroll_events) {
        if (!event.pending) continue;
        if (event.last_sent && event.last_sent->saturating_add(event.throttle) > now) continue;
        event.pending = false;
        event.last_sent = now;
        dispatch_everywhere(node, EventKind::Scroll, scroll_payload(event));
    }
}

void Driver::request_frame_if_wanted() {
    if (m_frame_requested) return;
    const CoreSide& side = *m_side;
    // Pointer moves held back to coalesce them go out by the next frame at the latest: under a clock
    // that moves only with frames, a held move would otherwise wait for the next event.
    // Paced creation that left views for a later commit goes on with the next frame, as an
    // animation does; once it is done nothing more is asked.
    const bool wanted = (m_script && m_script->wants_frame()) || (side.frame_wanted && side.frame_flag) ||
                        frame_waiter_alive(side) || !m_mouse_moves.empty() || m_core->cycle.pace.pending();
    if (!wanted) return;
    m_frame_requested = true;
    m_sink->request_frame();
}

void Driver::check_stopped() {
    if (!m_script || m_stopped) return;
    if (auto reason = m_script->fatal()) {
        m_stopped = true;
        m_script->report(*m_sink, error::AppErrorKind::Stopped, "stopped", *reason);
    }
}

std::optional<Instant> Driver::due() const {
    std::optional<Instant> best;
    if (m_script) earliest(best, m_script->next_timer());
    for (const auto& [node, event] : m_scroll_events)
        if (event.pending && event.last_sent) earliest(best, event.last_sent->saturating_add(event.throttle));
    if (!m_mouse_moves.empty())
        earliest(best, m_last_mouse_dispatch ? m_last_mouse_dispatch->saturating_add(MOUSE_MOVE_INTERVAL)
                                             : kiv_core::time::now());
    earliest(best, m_side->executor->next_timer());
    earliest(best, m_core->comps().executor->next_timer());
    earliest(best, m_resize_until);
    earliest(best, m_window_state.due());
    if (m_clock) earliest(best, m_clock->next_alarm());
    return best;
}

std::optional<Instant> Driver::collection_instant() const {
    if (!m_script || !m_gc_pending) return std::nullopt;
    const Instant idle = std::min(m_last_activity.saturating_add(Duration::from_millis(300)),
                                  m_last_gc.saturating_add(Duration::from_secs(5)));
    return std::max(idle, m_last_gc.saturating_add(Duration::from_secs(1)));
}

std::optional<Instant> Driver::deadline() const {
    std::optional<Instant> collect = collection_instant();
    // On a manual clock timed work waits for the clock to be stepped.
    if (m_clock && m_clock->is_manual()) return collect;
    earliest(collect, due());
    return collect;
}

void Driver::collect_when_idle() {
    auto instant = collection_instant();
    if (!instant || kiv_core::time::now() < *instant) return;
    const Instant before = kiv_core::time::now();
    m_script->collect_garbage();
    if (m_timing && log::enabled(log::Level::Info))
        log::info("kiv::perf", "gc: {}µs", whole_micros(kiv_core::time::now().saturating_since(before)));
    if (m_perf) {
        perf::MemoryUse memory;
        memory.heap_bytes = m_script->heap_bytes();
        memory.nodes = m_core->node_count();
        m_perf->set_memory(memory);
    }
    m_last_gc = kiv_core::time::now();
    m_gc_pending = false;
    if (auto batch = commit()) {
        if (!m_quitting) m_sink->submit(std::move(*batch));
    }
    for (auto& task : std::exchange(m_side->main_thread_tasks, {}))
        m_sink->run_on_main_thread(std::move(task));
}

bool Driver::advance(Duration duration, bool frames, InboxReceiver& inbox) {
    if (!m_clock || !m_clock->is_manual()) {
        turn();
        return true;
    }
    const kiv_core::time::Clock& clock = *m_clock;
    const Instant target = clock.now().saturating_add(duration);
    uint32_t steps = 0;
    for (;;) {
        const Instant now = clock.now();
        std::optional<Instant> frame;
        if (frames && m_frame_requested)
            frame = std::max(now, m_last_frame.value_or(now).saturating_add(FRAME_INTERVAL));
        std::optional<Instant> step = due();
        earliest(step, frame);
        bool last = false;
        Instant at;
        if (step && *step <= target && steps < MAX_ADVANCE_STEPS) {
            at = std::max(*step, now);
        } else {
            at = target;
            last = true;
        }
        if (steps == MAX_ADVANCE_STEPS)
            log::warn("kiv_engine",
                      "the clock ran {} rounds of timers without getting there: a timer keeps scheduling "
                      "another at once",
                      MAX_ADVANCE_STEPS);
        ++steps;
        clock.advance_to(at);
        while (auto got = inbox.try_receive())
            if (!handle(std::move(*got.message), inbox)) return false;
        if (frame && *frame <= at && (!m_last_frame || *m_last_frame < *frame) && m_frame_requested) {
            m_last_frame = clock.now();
            Message tick = message::Frame{};
            handle_other(tick);
        }
        turn();
        if (last) return true;
    }
}

void Driver::begin_quit() {
    m_quitting = true;
    // The platform takes its dialogs down as it stops and answers no more: a listener awaiting one
    // goes on with "no button" rather than waiting out the quit time (so does one asked for later,
    // in the turn that asks).
    drop_dialogs(*m_core);
    start_quit(*m_side);
}

bool Driver::quit_done() { return !quit_pending(*m_side) || m_stopped; }

}  // namespace kiv_engine::driver
