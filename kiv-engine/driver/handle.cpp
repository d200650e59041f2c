#include "kiv-core/core/events/events.h"
#include "kiv-core/core/scroll/viewports.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-engine/perf/perf_monitor.h"

#include <cmath>

namespace kiv_engine::driver {

using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;
namespace payload = kiv_core::ops::payload;
namespace log = kiv_core::log;

std::string_view message_name(const Message& message) {
    static constexpr std::string_view NAMES[] = {"DispatchEvent",
                                                 "Scroll",
                                                 "KeepRendered",
                                                 "LazyRows",
                                                 "InputScroll",
                                                 "ZoomScale",
                                                 "ComponentSize",
                                                 "AnimationsFinished",
                                                 "Resize",
                                                 "Wake",
                                                 "SetEnvironment",
                                                 "ShadersUnavailable",
                                                 "SetDisplays",
                                                 "SetRootSize",
                                                 "RootExtent",
                                                 "Frame",
                                                 "SetStates",
                                                 "SetInputModality",
                                                 "FontsChanged",
                                                 "Remount",
                                                 "Fetch",
                                                 "AssetRead",
                                                 "HotUpdate",
                                                 "Chunk",
                                                 "SetPerfMonitor",
                                                 "SetTokens",
                                                 "RegisterFont",
                                                 "HostEvent",
                                                 "HostReply",
                                                 "OpenUrl",
                                                 "Advance",
                                                 "Settle",
                                                 "Stop"};
    static_assert(std::size(NAMES) == MESSAGE_COUNT);
    return NAMES[message.index()];
}

namespace {
bool is_touch_move(const EventPayload& payload) {
    const auto* touch = payload.get_if<payload::Touch>();
    return touch && touch->event.phase == kiv_core::ops::TouchPhase::Move;
}
}  // namespace

bool Driver::handle(Message message, InboxReceiver& inbox) {
    const kiv_core::element::task::WorkerRuntime::Enter inside(m_workers.get());
    m_last_activity = kiv_core::time::now();
    if (std::holds_alternative<message::Frame>(message) && m_clock && m_clock->is_manual() &&
        m_clock_frames) {
        // The clock moves one frame interval with each frame the platform delivers.
        m_frame_requested = true;
        const Instant now = m_clock->now();
        const Instant next = std::max(now, m_last_frame.value_or(now).saturating_add(FRAME_INTERVAL));
        return advance(next.saturating_since(now), true, inbox);
    }
    if (auto* step = std::get_if<message::Advance>(&message)) {
        const bool go_on = advance(step->duration, m_clock_frames, inbox);
        if (step->done) answer(std::move(step->done));
        return go_on;
    }
    if (auto* settle = std::get_if<message::Settle>(&message)) return handle_settle(*settle, inbox);
    return handle_other(message);
}

bool Driver::handle_settle(message::Settle& settle, InboxReceiver& inbox) {
    auto finish = [&](bool settled) {
        if (settle.done) answer([done = std::move(settle.done), settled] { done(settled); });
    };
    for (uint32_t round = 0; round < MAX_SETTLE_ROUNDS; ++round) {
        bool took = false;
        while (auto got = inbox.try_receive()) {
            took = true;
            if (!handle(std::move(*got.message), inbox)) {
                finish(false);
                return false;
            }
        }
        // Rest means nothing left to happen without new input: pointer moves held back to coalesce
        // them go out now, not at a later frame a manual clock may never reach.
        if (!m_mouse_moves.empty()) {
            dispatch_mouse_moves();
            took = true;
        }
        if (!advance(Duration{}, m_clock_frames, inbox)) {
            finish(false);
            return false;
        }
        if (!took && inbox.empty()) break;
    }
    const Instant now = m_clock ? m_clock->now() : kiv_core::time::now();
    auto next = due();
    // A request its owner paused is not awaited: it goes on only once the owner resumes it, on input
    // of its own (a script reading the body it left).
    const bool settled = m_net->awaited() == 0 && inbox.empty() && !(next && *next <= now);
    finish(settled);
    return true;
}

void Driver::answer(std::function<void()> reply) {
    if (m_hold_answers)
        m_answers.push_back(std::move(reply));
    else
        reply();
}

void Driver::give_answers() {
    // An answer may wake a waiter that posts again at once; what it posts waits for the next pass.
    for (auto& reply : std::exchange(m_answers, {})) reply();
}

bool Driver::handle_other(Message& message) {
    CoreSide& side = *m_side;
    kiv_core::core::Core& core = *m_core;
    return std::visit(
        [&](auto& m) -> bool {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, message::DispatchEvent>) {
                ++m_handled;
                if (m_timing && log::enabled(log::Level::Info))
                    log::info("kiv::perf", "event {} on view {}", kiv_core::ops::debug_name(m.kind), m.node);
                if (m.kind == EventKind::MouseMove) {
                    for (auto& [node, queued] : m_mouse_moves)
                        if (node == m.node) {
                            queued = std::move(m.payload);
                            return true;
                        }
                    m_mouse_moves.emplace_back(m.node, std::move(m.payload));
                    return true;
                }
                // Any other event goes after the moves that came before it.
                if (!is_touch_move(m.payload)) dispatch_mouse_moves();
                if (m.kind == EventKind::Paste) m.payload = std::move(m.payload).into_paste();
                // Carets and selections are reported in the view; listeners get their window place too.
                if (m.kind == EventKind::CaretMove) core.locate_caret(m.node, m.payload);
                if (m.kind == EventKind::SelectionChange) core.locate_selection(m.node, m.payload);
                if (dispatch_event(side, m.node, m.kind, m.payload)) return true;
                if (auto* touch = m.payload.template get_if<payload::Touch>()) {
                    if (touch->event.phase != kiv_core::ops::TouchPhase::Move) {
                        dispatch_touch_move();
                        if (m_script) m_script->dispatch_event(m.node, m.kind, m.payload);
                    } else if (m_touch_move && m_touch_move->first == m.node) {
                        m_touch_move->second.merge_move(std::move(touch->event));
                    } else {
                        m_touch_move.emplace(m.node, std::move(touch->event));
                    }
                    return true;
                }
                if (m_script) {
                    const Instant before = kiv_core::time::now();
                    m_script->dispatch_event(m.node, m.kind, m.payload);
                    if (m_timing && log::enabled(log::Level::Info)) {
                        const Duration took = kiv_core::time::now().saturating_since(before);
                        log::info("kiv::perf", "event js: {}µs", took.secs * 1'000'000 + took.nanos / 1000);
                    }
                }
                return true;
            } else if constexpr (std::is_same_v<T, message::Scroll>) {
                kiv_core::core::viewport::set_scroll_offset(core, m.node, m.sequence, m.x, m.y);
                if (auto listener = core.scroll_listener(m.node)) {
                    ScrollEvent& event = m_scroll_events[m.node];
                    const double throttle = std::isfinite(listener->throttle_ms) ? listener->throttle_ms : 0.0;
                    event.throttle = Duration::from_nanos(uint64_t(std::max(0.0, throttle) * 1e6));
                    event.content_size = {listener->content_width, listener->content_height};
                    event.frame_size = {listener->frame_width, listener->frame_height};
                    event.offset = {m.x, m.y};
                    event.zoom_scale = listener->zoom_scale;
                    event.pending = true;
                }
                return true;
            } else if constexpr (std::is_same_v<T, message::KeepRendered>) {
                core.kept_ids = std::move(m.ids);
                core.sync_kept();
                return true;
            } else if constexpr (std::is_same_v<T, message::LazyRows>) {
                if (m.on != side.lazy_rows) {
                    side.lazy_rows = m.on;
                    core.cycle.culling_enabled = m.on;
                    // What culling held back comes back in the next culling walk.
                    if (!m.on)
                        for (kiv_core::core::Key host : core.cycle.cull_hosts)
                            if (core.contains(host) && core.node(host).scroll()) {
                                core.node(host).scroll()->cull_due = true;
                                core.cycle.cull_due = true;
                            }
                }
                if (m_script) m_script->set_lazy_rows(m.on);
                return true;
            } else if constexpr (std::is_same_v<T, message::InputScroll>) {
                // Nothing on this side reads a field's scroll geometry yet; none is kept, as a
                // record per field would outlive the field.
                return true;
            } else if constexpr (std::is_same_v<T, message::ZoomScale>) {
                kiv_core::core::viewport::set_zoom_scale(core, m.node, m.zoom);
                return true;
            } else if constexpr (std::is_same_v<T, message::ComponentSize>) {
                if (std::isfinite(m.width) && std::isfinite(m.height) && m.width >= 0 && m.height >= 0)
                    core.set_component_size(m.node, m.width, m.height);
                return true;
            } else if constexpr (std::is_same_v<T, message::RootExtent>) {
                // Nothing in the core lays a root out by a reported extent.
                return true;
            } else if constexpr (std::is_same_v<T, message::SetRootSize>) {
                if (std::isfinite(m.width) && std::isfinite(m.height))
                    core.set_root_size(m.node,
                                       {m.insets.top.value, m.insets.right.value, m.insets.bottom.value,
                                        m.insets.left.value},
                                       {m.width, m.height});
                return true;
            } else if constexpr (std::is_same_v<T, message::AnimationsFinished>) {
                // The core settles the waiters of its own animated values; the rest are the script's,
                // or without a script wait for a waiter that registers later.
                std::vector<FinishedAnimation> rest = std::move(m.finished);
                core.animations_finished(rest);
                if (!m_script)
                    core.event_state().animations.keep(std::move(rest));
                else if (!rest.empty())
                    m_script->animations_finished(std::move(rest));
                return true;
            } else if constexpr (std::is_same_v<T, message::Resize>) {
                if (!kiv_core::time::manual()) {
                    const Instant now = kiv_core::time::now();
                    if (m_resize_until && now < *m_resize_until) core.set_resizing(true);
                    m_resize_until = now.saturating_add(RESIZE_SETTLE);
                }
                core.set_viewport(m.width, m.height);
                m_resized = std::make_pair(m.width, m.height);
                return true;
            } else if constexpr (std::is_same_v<T, message::Wake>) {
                return true;
            } else if constexpr (std::is_same_v<T, message::SetEnvironment>) {
                if (!m.environment) return true;
                kiv_core::platform::Environment environment = std::move(*m.environment);
                apply_overrides(environment, m_overrides);
                drawn_shaders(environment, m_shaders_unavailable);
                apply_environment(m_window_state.report(std::move(environment), kiv_core::time::now()));
                return true;
            } else if constexpr (std::is_same_v<T, message::ShadersUnavailable>) {
                m_shaders_unavailable = true;
                if (m_environment_applied) {
                    auto environment = m_current_environment;
                    environment.shaders_available = false;
                    apply_environment(std::move(environment));
                }
                return true;
            } else if constexpr (std::is_same_v<T, message::SetDisplays>) {
                side.runtime.set_displays(m.displays);
                if (m_script) m_script->set_displays(m.displays);
                return true;
            } else if constexpr (std::is_same_v<T, message::Frame>) {
                m_frame_requested = false;
                run_frame(side, kiv_core::time::now());
                if (m_script) m_script->run_frame(kiv_core::time::now());
                return true;
            } else if constexpr (std::is_same_v<T, message::SetStates>) {
                if (auto key = core.ids.get(m.node)) {
                    // --- restyle: the states the platform reports reach the class rules ---
                    core.set_node_states(*key, m.states);
                }
                return true;
            } else if constexpr (std::is_same_v<T, message::SetInputModality>) {
                side.keyboard = m.keyboard;
                // --- restyle: focus that pointer input brings does not show as visible focus ---
                core.class_core.pointer_focus = !m.keyboard;
                // Pointer input while a node holds focus shows that focus from now on.
                if (!m.keyboard && side.focused && !side.focus_visible) {
                    side.focus_visible = true;
                    ++side.focus_style_updates;
                }
                return true;
            } else if constexpr (std::is_same_v<T, message::FontsChanged>) {
                ++side.fonts_changes;
                return true;
            } else if constexpr (std::is_same_v<T, message::Remount>) {
                ++side.remounts;
                core.remount();
                return true;
            } else if constexpr (std::is_same_v<T, message::Fetch>) {
                auto delivery = m_net->event(m.fetch);
                if (!delivery) return true;
                if (m.fetch.requester.owner == Requester::SCRIPT) {
                    if (!m_script) return true;
                    if (auto* event = std::get_if<FetchEvent>(&*delivery))
                        m_script->fetch_event(m.fetch.requester.number, std::move(*event));
                    else
                        m_script->fetch_refused(m.fetch.requester.number,
                                                std::get<access::Refused>(*delivery));
                } else if (auto* event = std::get_if<FetchEvent>(&*delivery)) {
                    // A fetch that is done or no longer awaited stops its request.
                    if (!core.fetch_event(m.fetch.requester.number, std::move(*event)))
                        m_net->cancel(m.fetch.requester);
                } else {
                    auto& refused = std::get<access::Refused>(*delivery);
                    core.fetch_refused(m.fetch.requester.number, std::move(refused.message),
                                       std::move(refused.url));
                }
                return true;
            } else if constexpr (std::is_same_v<T, message::AssetRead>) {
                m_net->asset_read(std::move(m.read));
                return true;
            } else if constexpr (std::is_same_v<T, message::HotUpdate>) {
                m_hot_updates.push_back(std::move(m.update));
                return true;
            } else if constexpr (std::is_same_v<T, message::Chunk>) {
                if (m_script) m_script->chunk(std::move(m.chunk));
                return true;
            } else if constexpr (std::is_same_v<T, message::SetPerfMonitor>) {
                side.runtime.set_perf_monitor(m.monitor != nullptr);
                if (m_script) m_script->set_fps_enabled(m.monitor != nullptr);
                m_perf = std::move(m.monitor);
                m_counters = {};
                return true;
            } else if constexpr (std::is_same_v<T, message::SetTokens>) {
                side.host_tokens =
                    m.tokens ? std::shared_ptr<const kiv_core::element::tokens::Tokens>(std::move(m.tokens))
                             : nullptr;
                if (m_script) m_script->set_theme_tokens(side.tokens, side.host_tokens);
                return true;
            } else if constexpr (std::is_same_v<T, message::RegisterFont>) {
                if (auto done = register_font(core, m.bytes); !done)
                    log::error("kiv_engine", "font failed: {}", done.error());
                return true;
            } else if constexpr (std::is_same_v<T, message::HostEvent>) {
                if (m_script) m_script->host_event(std::move(m.name), std::move(m.value));
                return true;
            } else if constexpr (std::is_same_v<T, message::HostReply>) {
                if (m_script) m_script->host_reply(m.id, std::move(m.result));
                return true;
            } else if constexpr (std::is_same_v<T, message::OpenUrl>) {
                // A URL the host did not take is opened by the platform; one it took is answered by
                // the core's host-answer bookkeeping.
                if (!m.taken)
                    core.commands.emplace_back(
                        1, kiv_core::ops::Command(kiv_core::ops::command::OpenUrl{m.id, std::move(m.url)}));
                return true;
            } else if constexpr (std::is_same_v<T, message::Advance> || std::is_same_v<T, message::Settle>) {
                // Only `Driver::handle` steps the clock; here they do nothing.
                return true;
            } else {
                static_assert(std::is_same_v<T, message::Stop>);
                return false;
            }
        },
        message);
}

void Driver::apply_environment(kiv_core::platform::Environment environment) {
    CoreSide& side = *m_side;
    m_environment_applied = true;
    m_current_environment = environment;
    kiv_core::platform::HostEnvironment{std::nullopt, m_locale_override}.apply(environment);

    const float scale =
        std::isfinite(environment.font_scale) && environment.font_scale > 0 ? environment.font_scale : 1.0f;
    if (scale != side.font_scale) {
        side.font_scale = scale;
        ++side.text_relayouts;
    }
    const bool dark = m_appearance ? *m_appearance == 2 : environment.dark;
    side.class_environment = class_environment(environment, host_platform_byte(), dark);
    side.environment_dark = environment.dark;
    // Hints follow the pointer only where one hovers: the overlay code reads the system's kind and
    // the host's own.
    m_core->settling.overlays.pointing = {platform_byte(environment.os), host_platform_byte()};
    if (environment.safe_area != side.insets) {
        side.insets = environment.safe_area;
        m_core->layout_dirty = true;
    }
    side.environment = environment;
    side.runtime.set_environment(environment);
    // The core's components read the environment through their own runtime.
    m_core->set_environment(environment);
    // --- restyle: the class rules read the same environment; dark follows the appearance the
    // application chose last (the core keeps it), else the system's ---
    {
        const ClassEnvironment& bytes = side.class_environment;
        const uint8_t appearance = m_core->class_core.appearance;
        const bool dark = appearance == 0 ? environment.dark : appearance != 1;
        m_core->apply_class_environment(uint64_t(dark) | uint64_t(bytes.reduced_motion) << 8 |
                                        uint64_t(bytes.fine_pointer) << 16 | uint64_t(bytes.terminal) << 24 |
                                        uint64_t(bytes.platform) << 32);
    }
    // --- end restyle ---
    if (m_script) m_script->set_environment(environment);
}

}  // namespace kiv_engine::driver
