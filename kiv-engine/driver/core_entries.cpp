#include "kiv-engine/driver/core_entries.h"

#include "kiv-core/element/component/root.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/log/log.h"

namespace kiv_engine::driver {

namespace task = kiv_core::element::task;

CoreSide::CoreSide() : executor(task::Executor::create()) {}
CoreSide::~CoreSide() = default;

bool dispatch_event(CoreSide& side, uint32_t node, kiv_core::ops::EventKind kind,
                    const kiv_core::ops::EventPayload& payload) {
    bool handled = false;
    {
        auto entered = side.runtime.enter();
        if (side.native_event) handled = side.native_event(node, kind, payload);
        flush_component_emits(side);
    }
    return handled;
}

void flush_component_emits(CoreSide& side) {
    // Routing an emit to its component listener belongs to the component bookkeeping; until it
    // routes them, emits are taken so that none is delivered twice or piles up.
    while (!side.runtime.take_emits().empty()) {
    }
}

void run_component_tasks(CoreSide& side) {
    auto entered = side.runtime.enter();
    side.executor->fire_timers(kiv_core::time::now());
    side.executor->poll_ready();
    side.executor->hand_answers();
    for (auto& due : side.executor->take_due_answers())
        if (due.run) due.run();
    for (auto& [node, failure] : side.executor->take_failures())
        kiv_core::log::error("js", "a task of view {} failed: {}", node, failure);
}

void run_frame(CoreSide& side, kiv_core::time::Instant now) {
    side.frame_wanted = false;
    auto waiters = std::move(side.frame_waiters);
    side.frame_waiters.clear();
    for (auto& waiter : waiters) waiter->deliver(now);
}

bool frame_waiter_alive(const CoreSide& side) {
    for (const auto& waiter : side.frame_waiters)
        if (waiter.use_count() > 1) return true;
    return false;
}

namespace {
kiv_core::element::Registries& registries(CoreSide& side) {
    return *side.executor->registry<kiv_core::element::Registries>();
}
}  // namespace

bool has_quit_listeners(CoreSide& side) {
    auto quit = registries(side).quit->borrow();
    return !quit->listeners.empty();
}

void start_quit(CoreSide& side) {
    std::vector<kiv_core::element::quit::Listener> listeners;
    {
        auto quit = registries(side).quit->borrow();
        listeners = quit->all();
    }
    auto pending = registries(side).pending_quits;
    auto entered = side.runtime.enter();
    for (const auto& listener : listeners) {
        if (!listener || !*listener) continue;
        task::BoxFuture<task::Unit> work = (*listener)();
        if (!work) continue;
        // The guard counts the work as pending until the task ends or is dropped.
        auto guard = std::make_shared<kiv_core::element::quit::Pending>(pending);
        side.executor->spawn(
            1, task::poll_fn<task::Unit>([work = std::move(work), guard](task::Context& cx) mutable
                                         -> std::optional<task::Unit> { return work->poll(cx); }));
    }
}

bool quit_pending(CoreSide& side) { return *registries(side).pending_quits > 0; }

uint8_t platform_byte(kiv_core::platform::OsKind os) { return static_cast<uint8_t>(os); }

uint8_t host_platform_byte() {
#if defined(__APPLE__)
    return 2;
#elif defined(_WIN32)
    return 3;
#else
    return 4;
#endif
}

ClassEnvironment class_environment(const kiv_core::platform::Environment& environment, uint8_t host_platform,
                                   bool dark) {
    const uint8_t platform = platform_byte(environment.os);
    ClassEnvironment out;
    out.dark = dark;
    out.reduced_motion = environment.reduce_motion;
    const bool desktop_system = platform >= 2 && platform <= 4;
    const bool web_on_desktop = platform == 5 && (host_platform == 4 || host_platform == 5);
    const bool unknown_on_web = platform > 5 && host_platform == 5;
    out.fine_pointer = desktop_system || web_on_desktop || unknown_on_web;
    out.terminal = environment.idiom == kiv_core::platform::Idiom::Terminal;
    // The platform rules know iOS, Android and the web; a desktop system matches none of them (its
    // own byte 2 would otherwise read as the web).
    switch (platform) {
    case 0: out.platform = 0; break;
    case 1: out.platform = 1; break;
    case 5: out.platform = 2; break;
    default: out.platform = 255; break;
    }
    return out;
}

tl::expected<void, std::string> register_font(kiv_core::core::Core& core, std::span<const uint8_t> bytes) {
    if (!core.text_engine) return tl::unexpected(std::string("no text engine"));
    auto registered = core.text_engine->register_font(bytes);
    if (registered) ++core.font_registrations;
    return registered;
}

}  // namespace kiv_engine::driver
