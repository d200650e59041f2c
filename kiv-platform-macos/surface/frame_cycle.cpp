// The surface's frame cycle: the frame clock, its rate, the frame itself, the fallback timer and the
// resize wait.

#include "kiv-core/log/log.h"
#include "kiv-host/loop/side_by_side.h"
#include "kiv-platform-macos/app/shell.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/fps/fps.h"
#include "kiv-platform-macos/native/native.h"
#include "kiv-platform-macos/scroll/scroll.h"
#include "kiv-platform-macos/shader/drive.h"
#include "kiv-platform-macos/shader/layers.h"
#include "kiv-platform-macos/sight/sight.h"
#include "kiv-platform-macos/surface/frame_range.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/surface/timer_clock.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace kiv_platform_macos::surface {

namespace {

// A canvas's new animated arguments, and the area they touch once taken.
struct MovedArguments {
    view::KivView* view = nullptr;
    std::vector<std::pair<uint16_t, canvas::AnimatedPropValue>> values;
    kiv_core::canvas::Damage damage = kiv_core::canvas::Damage::none();
    view::DrawnArea drawn;
    // Drawn again at once when its values touch an area; a shader's view; drawn again already.
    bool at_once = false;
    bool shader = false;
    bool taken = false;
};

// The fewest canvases whose areas are worth finding side by side, and how many each task takes.
constexpr size_t ARGUMENTS_SIDE_BY_SIDE_MIN = 64;
constexpr size_t ARGUMENTS_RUN = 32;

kiv_core::time::Duration seconds_duration(double seconds) {
    if (!(seconds > 0)) return {};
    const auto instant = kiv_host::loop::MediaClock::instant(seconds);
    return kiv_core::time::Duration{instant.secs, instant.nanos};
}

}  // namespace

bool Surface::needs_ticking() const {
    return m_frame_requested || !m_deferred.empty() || !m_callbacks.empty() || animator().running();
}

void Surface::add_frame_callback(std::function<view::Next(double)> callback) {
    FrameCallbackEntry entry{std::move(callback), now()};
    if (m_in_callbacks)
        m_added.push_back(std::move(entry));
    else
        m_callbacks.push_back(std::move(entry));
    ensure_ticking();
}

void Surface::declare_rate(float rate) {
    m_rated_max = std::max(m_rated_max, rate);
    ++m_rated_callbacks;
}

std::optional<float> Surface::frame_rate() const {
    RateInputs in;
    in.frame_requested = m_frame_requested;
    in.deferred_waiting = !m_deferred.empty();
    in.callbacks = m_callbacks.size();
    in.rated_callbacks = m_rated_callbacks;
    in.rated_max = m_rated_max;
    in.animations_running = animator().running();
    in.animator_rate = animator().frame_rate();
    return surface::frame_rate(in);
}

kiv_host::window::HostWindow* Surface::window_of(uint32_t host) const {
    if (auto shell = m_shell.lock())
        if (auto* window = shell->windows().window_of(host)) return window;
    return m_window;
}

float Surface::screen_max(uint32_t host) const {
    const auto screens = m_host.screens().screens();
    if (screens.empty()) return surface::screen_max(std::nullopt);
    const kiv_host::window::Screen* screen = &screens.front();
    if (auto* window = window_of(host))
        if (auto number = window->screen_number())
            for (const auto& s : screens)
                if (s.number == *number) screen = &s;
    // A display that tells no rate is paced like a common one.
    return surface::screen_max(screen->refresh_rate > 0 ? std::optional(screen->refresh_rate) : std::nullopt);
}

uint32_t Surface::link_root() const {
    if (auto shell = m_shell.lock())
        return shell->windows().link_root(m_link.clock ? std::optional(m_link.host) : std::nullopt);
    return window::MAIN;
}

void Surface::apply_range() {
    if (m_link.clock) m_link.clock->set_preferred_range(preferred_range(m_cached_rate, m_screen_rate));
}

void Surface::drop_link() {
    if (m_link.clock) m_link.clock->invalidate();
    m_link = {};
}

void Surface::make_link(uint32_t host) {
    drop_link();
    auto* window = window_of(host);
    std::shared_ptr<kiv_host::loop::FrameClock> clock;
    if (m_clock_maker)
        clock = m_clock_maker(window);
    else if (window)
        clock = window->create_frame_clock();
    if (!clock) clock = TimerFrameClock::create(m_host.run_loop(), m_host.media_clock(), screen_max(host));
    // The clock holds its callback; the callback holds only the surface's id and knows the clock by
    // address, so an old clock that still fires is told apart and stopped.
    auto* raw = clock.get();
    clock->set_callback(
        [id = m_id, raw](double timestamp, double target) { clock_ticked(id, raw, timestamp, target); });
    m_link = {std::move(clock), host};
    m_rated_callbacks = 0;
    m_rated_max = 0;
    m_cached_rate = frame_rate();
    m_screen_rate = screen_max(host);
    apply_range();
    m_link.clock->set_paused(false);
}

void Surface::ensure_ticking() {
    const bool needs = needs_ticking();
    if (needs) keep_deadline();
    if (!needs && !m_perf) return;
    const uint32_t host = link_root();
    if (!m_link.clock || m_link.host != host) {
        make_link(host);
    } else if (m_link.clock->paused()) {
        m_rated_callbacks = 0;
        m_rated_max = 0;
        m_cached_rate = frame_rate();
        m_screen_rate = screen_max(host);
        apply_range();
        m_link.clock->set_paused(false);
    } else {
        update_frame_rate(true);
    }
}

void Surface::update_frame_rate(bool raise_only) {
    const auto change = update_rate(m_cached_rate, frame_rate(), raise_only);
    if (!change.apply) return;
    m_cached_rate = change.rate;
    m_screen_rate = screen_max(m_link.host);
    apply_range();
}

void Surface::clock_ticked(uint64_t id, kiv_host::loop::FrameClock* clock, double timestamp, double target) {
    auto surface = find(id);
    if (!surface || surface->m_link.clock.get() != clock) {
        clock->invalidate();
        return;
    }
    surface->frame(timestamp, target - timestamp);
    if (!surface->m_link.clock) return;
    if (surface->needs_ticking() || surface->m_perf) {
        const float screen = surface->screen_max(surface->m_link.host);
        if (screen != surface->m_screen_rate) {
            surface->m_screen_rate = screen;
            surface->apply_range();
        }
        surface->update_frame_rate(false);
    } else {
        surface->m_link.clock->set_paused(true);
    }
}

void Surface::frame(double timestamp, double interval) {
    m_last_frame = now();
    if (!m_perf) {
        tick(timestamp);
        return;
    }
    auto monitor = m_perf;
    const auto started = monotonic();
    const bool busy = needs_ticking();
    tick(timestamp);
    const auto elapsed = monotonic().saturating_since(started);
    monitor->record_work(elapsed, busy);
    fps::ticked(elapsed);
    monitor->vsync(monotonic(), seconds_duration(interval));
}

void Surface::tick(double timestamp) {
    bool mounted = false;
    if (!m_deferred.empty()) {
        const auto started = monotonic();
        while (!m_deferred.empty()) {
            // The first message of a frame always goes; once something was mounted, the rest waits
            // for the next frame when the budget is spent.
            if (mounted && monotonic().saturating_since(started) >= DEFERRED_BUDGET) break;
            Message message = std::move(m_deferred.front());
            m_deferred.pop_front();
            mounted = handle(std::move(message)) || mounted;
        }
        if (mounted) write_animations();
    }

    if (animator().running()) {
        animator().tick(timestamp);
        write_animations();
    }

    const uint64_t stops = m_stops;
    auto running = std::move(m_callbacks);
    m_callbacks.clear();
    m_rated_callbacks = 0;
    m_rated_max = 0;
    m_in_callbacks = true;
    std::vector<FrameCallbackEntry> kept;
    for (auto& entry : running) {
        const view::Next next = entry.callback(timestamp);
        switch (next.kind) {
        case view::Next::Kind::Finished: break;
        case view::Next::Kind::Again: kept.push_back({std::move(entry.callback), std::nullopt}); break;
        case view::Next::Kind::AgainBy: kept.push_back({std::move(entry.callback), next.by}); break;
        }
    }
    m_in_callbacks = false;
    for (auto& entry : m_added) kept.push_back(std::move(entry));
    m_added.clear();
    // Callbacks that a stop dropped while they ran stay dropped.
    if (m_stops == stops) m_callbacks = std::move(kept);

    if (std::exchange(m_frame_requested, false) && m_control) m_control->frame();

    if (mounted || sight::MOVES != m_seen_moves) revisit();
    needs_display();
    if (mounted) this->mounted();
}

void Surface::keep_deadline() {
    const double now = this->now();
    std::optional<double> callbacks;
    for (const auto& entry : m_callbacks)
        if (entry.deadline) callbacks = callbacks ? std::min(*callbacks, *entry.deadline) : *entry.deadline;
    auto deadline = earliest_deadline(animator().deadline(now), callbacks, !m_deferred.empty(), now);
    if (!deadline) return;
    // A deadline that a frame has already passed would arm the fallback for the past again and again,
    // spinning without ever running a frame: it counts from now instead, so a frame follows shortly.
    if (*deadline <= m_last_frame) deadline = now;
    if (m_watchdog && *m_watchdog <= *deadline) return;
    m_watchdog = *deadline;
    m_host.run_loop().post_after(kiv_core::time::Duration::from_millis(watchdog_delay_ms(*deadline, now)),
                                 [id = m_id, deadline = *deadline] {
                                     if (auto surface = find(id)) surface->watchdog_fired(deadline);
                                 });
}

void Surface::watchdog_fired(double deadline) {
    if (m_watchdog != deadline) return;
    m_watchdog.reset();
    const double now = this->now();
    // The clock delivered no frame since the deadline: run one here.
    if (m_last_frame < deadline) frame(now, now - m_last_frame);
    keep_deadline();
}

void Surface::write_animations() {
    // Uniform values are a shader's animated uniforms or a canvas's animated arguments, listed with
    // their view and taken below: a shader takes them as they are, a canvas finds the area they
    // touch, drawn again once shown.
    std::vector<std::pair<uint16_t, kiv_core::shader::SlotValue>> uniforms;
    // The views moved, in the lists the last frame's left here: a frame of tens of thousands of
    // moving drawings makes no list of each one's values again. (A write within this one starts
    // lists of its own.)
    thread_local std::vector<MovedArguments> spare;
    std::vector<MovedArguments> canvases = std::move(spare);
    spare.clear();
    size_t moving = 0;
    // Nothing of the view is read here: which kind of view takes them is found with the rest below.
    auto arguments = [&](view::KivView& view, const std::vector<std::pair<uint16_t, animation::Sample>>& list) {
        if (moving == canvases.size()) canvases.emplace_back();
        MovedArguments& moved = canvases[moving++];
        moved.view = &view;
        moved.values.clear();
        moved.damage = kiv_core::canvas::Damage::none();
        moved.drawn = {};
        moved.at_once = false;
        moved.shader = false;
        moved.taken = false;
        moved.values.reserve(list.size());
        for (const auto& [slot, sample] : list)
            moved.values.emplace_back(slot, sample.is_color ? canvas::AnimatedPropValue::rgba(sample.color)
                                                            : canvas::AnimatedPropValue::of(sample.number));
    };
    // Only the views whose values may have moved since the last write are visited.
    auto& animator = this->animator();
    const std::vector<uint32_t> nodes = animator.take_writes();
    m_writer.write(*m_mounter, animator.prop_bindings, nodes,
                   [&animator](const animation::Binding& b) { return animator.eval(b); }, arguments);
    // Which canvases are drawn again at once, as `draw_when_shown` would find: those shown that
    // wait for nothing and have their content layer. Writing moved what it moves, and taking the
    // values moves nothing, so the answers hold until they are drawn; their ancestors are looked
    // at once for all of them.
    {
        sight::Looks looks;
        for (size_t i = 0; i < moving; ++i) {
            view::KivView& v = *canvases[i].view;
            canvases[i].at_once = !v.waiting() && v.existing_content_layer() && sight::shown(v);
        }
    }
    // The canvases take their new arguments, each finding the area they touch from its own drawing
    // and values alone: a frame of a thousand moving drawings finds them side by side. The writer
    // visits each view once (the animator answers each node once) and writes values only, so each
    // canvas is listed once and stays mounted until they are taken. A canvas drawn again at once
    // whose drawn area its own state decides marks its content layer here too (each touches only
    // its own); the others are drawn again below, in the order they were written. Shaders' views
    // take theirs below, on the main thread.
    const auto take = [&canvases](size_t from, size_t to) {
        using Kind = kiv_core::canvas::Damage::Kind;
        for (size_t i = from; i < to; ++i) {
            MovedArguments& moved = canvases[i];
            view::KivView& v = *moved.view;
            if (v.state().parts().shader) {
                moved.shader = true;
                continue;
            }
            moved.damage = canvas::set_args(v, moved.values);
            if (moved.damage.kind == Kind::None) continue;
            moved.drawn = v.found_drawn_area();
            if (!moved.at_once || !moved.drawn.known) continue;
            const auto& damage = moved.damage;
            if (damage.kind == Kind::Everything)
                v.redraw(moved.drawn);
            else
                v.redraw_rect(damage.x, damage.y, damage.width, damage.height, moved.drawn);
            moved.taken = true;
        }
    };
    auto& workers = kiv_host::loop::SideBySide::shared();
    std::unique_lock<std::mutex> turn;
    if (moving >= ARGUMENTS_SIDE_BY_SIDE_MIN) turn = workers.turn();
    if (turn && workers.threads() > 1) {
        const size_t runs = (moving + ARGUMENTS_RUN - 1) / ARGUMENTS_RUN;
        workers.run(runs, [&](size_t run) {
            take(run * ARGUMENTS_RUN, std::min(moving, (run + 1) * ARGUMENTS_RUN));
        }, true);
    } else {
        take(0, moving);
    }
    if (turn) turn.unlock();
    {
        sight::Looks looks;
        using Kind = kiv_core::canvas::Damage::Kind;
        for (size_t i = 0; i < moving; ++i) {
            MovedArguments& moved = canvases[i];
            if (moved.taken) continue;
            if (moved.shader) {
                // A shader's view takes them as its animated uniforms; one whose shader is not
                // live yet takes them as a canvas would.
                uniforms.clear();
                for (const auto& [slot, value] : moved.values)
                    uniforms.emplace_back(slot, value.kind == canvas::AnimatedPropValue::Kind::Color
                                                    ? kiv_core::shader::SlotValue::of_color(value.color)
                                                    : kiv_core::shader::SlotValue::of_number(value.number));
                if (shader::set_values(*moved.view, uniforms)) continue;
                moved.damage = canvas::set_args(*moved.view, moved.values);
            }
            const auto& damage = moved.damage;
            if (damage.kind == Kind::Everything)
                m_mounter->draw_when_shown(*moved.view, {mount::DrawRequest::Kind::Whole, 0, 0, 0, 0, moved.drawn});
            if (damage.kind == Kind::Rect)
                m_mounter->draw_when_shown(*moved.view, {mount::DrawRequest::Kind::Rect, damage.x, damage.y,
                                                         damage.width, damage.height, moved.drawn});
        }
    }
    // Kept for the next frame's, but for the lists that far more than this frame's moves would need.
    if (moving < canvases.size() / 2) canvases.resize(moving);
    spare = std::move(canvases);
    // Hosted native components get the values of their animated properties that changed.
    auto component_values = m_writer.write_components(
        animator.prop_bindings, animator.component_names, nodes,
        [&animator](const animation::Binding& b) { return animator.eval(b); },
        [this](uint32_t node) { return m_native->has_component(node); });
    if (!component_values.empty()) m_native->component_animated(component_values);
    // The canvases given new drawings by the batches just mounted, now that their slots hold what
    // the new drawings read.
    m_mounter->draw_held();
    // Sticky headers that follow animated values move with them in the same frame.
    scroll::pin_animated_sticky(this);
    auto finished = animator.take_finished();
    // Shader views that read animated values move with them.
    if (m_shaders) shader::wake(*m_shaders);
    if (!finished.empty() && m_control) m_control->animations_finished(std::move(finished));
}

void Surface::revisit() {
    const uint64_t moves = sight::MOVES;
    m_mounter->place_shown();
    for (auto& weak : std::exchange(m_postponed, {}))
        if (auto view = weak.lock()) m_mounter->remember(*view);
    if (m_mounter->revisit()) m_seen_moves = moves;
}

void Surface::needs_display() {
    // Nothing is shown of a canvas whose new drawing waits for its animated values.
    if (m_mounter) m_mounter->draw_held();
    if (m_window) m_window->set_needs_display();
    if (auto shell = m_shell.lock())
        for (uint32_t id : shell->windows().ids())
            if (auto* window = shell->windows().window_of(id); window && window != m_window)
                window->set_needs_display();
}

void Surface::resized(float width, float height) {
    const std::pair<float, float> size{width, height};
    if (m_root_size == size) return;
    m_root_size = size;
    m_environment.window_size = {kiv_core::geometry::Points(width), kiv_core::geometry::Points(height)};
    if (m_control) {
        m_control->resize(width, height);
        m_control->set_environment(m_environment);
    }
    m_nav.surface_resized(*this);
    if (m_engine_behind || m_mounter_busy || !m_control || !m_inbox) return;

    auto monitor = m_perf;
    const auto started = monotonic();
    const auto deadline = started.saturating_add(RESIZE_WAIT);
    bool mounted = false;
    while (!m_deferred.empty()) {
        Message message = std::move(m_deferred.front());
        m_deferred.pop_front();
        mounted = handle(std::move(message)) || mounted;
    }
    while (m_inbox) {
        auto got = m_inbox->receive_until(deadline);
        if (!got) {
            // The engine is slower than a frame: later size changes do not wait until it catches up.
            m_engine_behind = true;
            break;
        }
        const auto* notice = std::get_if<message::Resized>(&*got.value);
        const bool caught_up = notice && notice->width == width && notice->height == height;
        mounted = handle(std::move(*got.value)) || mounted;
        if (caught_up) break;
    }
    if (mounted) {
        write_animations();
        revisit();
        needs_display();
    }
    if (monitor) monitor->record_work(monotonic().saturating_since(started), true);
    if (mounted) {
        this->mounted();
        ensure_ticking();
    }
}

}  // namespace kiv_platform_macos::surface
