// Event dispatch: whether the core consumes a platform event itself (an answer to a waiting task, a
// view shortcut, a back press, a touch) and otherwise which component listeners it reaches.

#include "kiv-core/core/events/dispatch.h"

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/condition.h"
#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/events/events_view.h"
#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/element/builder/run_listener.h"
#include "kiv-core/element/component/error.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/log/log.h"

#include <cmath>
#include <limits>

namespace kiv_core::core {

namespace dispatch {

using ops::EventKind;

std::optional<double> number(const ops::EventPayload& payload, std::string_view key) {
    const ops::PayloadFields* fields = payload.field_list();
    if (!fields) return std::nullopt;
    for (const ops::PayloadField& f : *fields)
        if (f.name.str() == key)
            if (auto n = f.value.as_number()) return n;
    return std::nullopt;
}

std::optional<bool> boolean(const ops::EventPayload& payload, std::string_view key) {
    const ops::PayloadFields* fields = payload.field_list();
    if (!fields) return std::nullopt;
    for (const ops::PayloadField& f : *fields)
        if (f.name.str() == key)
            if (auto b = f.value.as_bool()) return b;
    return std::nullopt;
}

const std::string* text(const ops::EventPayload& payload, std::string_view key) {
    const ops::PayloadFields* fields = payload.field_list();
    if (!fields) return nullptr;
    for (const ops::PayloadField& f : *fields)
        if (f.name.str() == key)
            if (const std::string* t = f.value.as_text()) return t;
    return nullptr;
}

std::optional<ops::PageBounds> bounds(const ops::EventPayload& payload, std::string_view key) {
    const ops::PayloadFields* fields = payload.field_list();
    if (!fields) return std::nullopt;
    for (const ops::PayloadField& f : *fields)
        if (f.name.str() == key)
            if (auto b = f.value.as_bounds()) return b;
    return std::nullopt;
}

uint32_t to_u32(double value) {
    if (std::isnan(value) || value <= 0) return 0;
    if (value >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

int32_t round_half_away(double value) {
    double r = std::round(value);
    if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    if (std::isnan(r)) return 0;
    return static_cast<int32_t>(r);
}

std::string failure_text(const std::exception_ptr& failure) { return element::component::panic_message(failure); }

}  // namespace dispatch

namespace {

using ops::EventKind;
namespace d = dispatch;
namespace kc = ::kiv_core::classes;

bool inside(const Core& core, uint32_t node, uint32_t ancestor) {
    auto k = core.ids.get(node);
    auto a = core.ids.get(ancestor);
    if (!k || !a) return node == ancestor;
    for (Key at = *k; at != NO_KEY; at = core.node(at).parent)
        if (at == *a) return true;
    return false;
}

// The interaction state an event sets or clears: (bit, on).
std::optional<std::pair<uint16_t, bool>> interaction_state(EventKind kind) {
    switch (kind) {
    case EventKind::PressDown: return std::pair<uint16_t, bool>{kc::state::ACTIVE, true};
    case EventKind::PressUp: return std::pair<uint16_t, bool>{kc::state::ACTIVE, false};
    case EventKind::MouseEnter: return std::pair<uint16_t, bool>{kc::state::HOVERED, true};
    case EventKind::MouseLeave: return std::pair<uint16_t, bool>{kc::state::HOVERED, false};
    default: return std::nullopt;
    }
}

// Runs one handler of a dispatch; a failure is reported to the instance's error boundary.
void call_handler(Core& core, uint32_t instance, const element::builder::Listener<ops::EventPayload>& listener,
                  const ops::EventPayload& payload) {
    if (const auto& owner = listener.owner(); owner && !owner->is_detached() && !owner->is_live()) return;
    auto done = element::reactive::shield([&] { element::builder::run_listener(listener, payload); });
    if (!done) core.component_failed(instance, d::failure_text(done.error()));
}

}  // namespace

std::optional<element::reactive::Owner> Core::state_owner(uint32_t instance) const {
    if (!component_store) return std::nullopt;
    components::Instance* inst = component_store->instance(instance);
    if (!inst) return std::nullopt;
    if (auto* native = inst->native()) {
        auto owner = native->owner();
        if (owner && owner->is_live()) return owner;
        return std::nullopt;
    }
    if (inst->row_owner && inst->row_owner->is_live()) return inst->row_owner;
    if (inst->context_owner && inst->context_owner->is_live()) return inst->context_owner;
    return std::nullopt;
}

std::optional<std::pair<size_t, element::builder::Listener<ops::EventPayload>>> Core::next_handler(
    uint32_t instance, uint32_t node, ops::EventKind kind, size_t start) const {
    if (!component_store) return std::nullopt;
    components::Instance* inst = component_store->instance(instance);
    if (!inst) return std::nullopt;
    auto found = inst->listeners.next(node, kind, start);
    if (!found) return std::nullopt;
    return std::pair{*found, std::get<2>(inst->listeners[*found])};
}

std::shared_ptr<const element::responder::ResponderEl> Core::responder_el(uint32_t instance, uint32_t node) const {
    if (!event_store) return nullptr;
    auto it = event_store->responders.find(instance);
    if (it == event_store->responders.end()) return nullptr;
    for (const auto& [n, record] : it->second)
        if (n == node) return record;
    return nullptr;
}

bool Core::handle(uint32_t instance, uint32_t node, ops::EventKind kind, const ops::EventPayload& payload) {
    auto next = next_handler(instance, node, kind, 0);
    if (!next) return false;
    if (!state_owner(instance)) return false;
    for (;;) {
        call_handler(*this, instance, next->second, payload);
        // Each listener's effects land before the next one runs.
        apply_actions();
        next = next_handler(instance, node, kind, next->first + 1);
        if (!next) return true;
        if (!state_owner(instance)) return true;
    }
}

bool Core::component_event(uint32_t node, ops::EventKind kind, const ops::EventPayload& payload) {
    auto entered = comps().runtime.enter();
    events::EventState& ev = event_state();
    struct Hearing {
        bool& flag;
        bool was;
        ~Hearing() { flag = was; }
    } hearing{ev.hearing_event, std::exchange(ev.hearing_event, true)};
    bool result = dispatch_event(node, kind, payload);
    flush_component_emits();
    return result;
}

bool Core::dispatch_event(uint32_t node, ops::EventKind kind, const ops::EventPayload& payload) {
    events::EventState& ev = event_state();

    // 1. Interaction states the node's classes style.
    if (auto change = interaction_state(kind)) {
        if (auto k = ids.get(node); k && contains(*k)) {
            Node& n = this->node(*k);
            if (n.cls.classes && (n.cls.classes->deps & kc::dep::STATES)) {
                uint16_t before = n.cls.states;
                if (change->second)
                    n.cls.states |= change->first;
                else
                    n.cls.states &= uint16_t(~change->first);
                if (n.cls.states != before) states_changed(*k);
            }
        }
    }

    // 2. A cancelled press swallows the press it cancelled.
    if (ev.touch.cancelled) {
        if ((kind == EventKind::Press || kind == EventKind::PressUp) && inside(*this, node, ev.touch.cancelled_node)) {
            if (kind == EventKind::Press) ev.touch.cancelled = false;
            return true;
        }
        if (kind == EventKind::PressDown) ev.touch.cancelled = false;
        if (kind == EventKind::Touch)
            if (const auto* t = payload.get_if<ops::payload::Touch>(); t && t->event.phase == ops::TouchPhase::Start) {
                bool all_new = true;
                for (const auto& p : t->event.touches) all_new = all_new && p.changed;
                if (all_new) ev.touch.cancelled = false;
            }
    }

    // 3. The pointer over a hint's anchor opens the hint after its delay; leaving closes it.
    if (kind == EventKind::MouseEnter || kind == EventKind::MouseLeave)
        overlay::hover_hints(*this, node, kind == EventKind::MouseEnter);

    // 4. Touches go to the touch negotiation and are never consumed.
    if (kind == EventKind::Touch && node == ops::ROOT_NODE) {
        if (const auto* t = payload.get_if<ops::payload::Touch>()) touches(t->event);
        return false;
    }

    // 4a. A text input's new text and its edit count: a value the engine sets later carries that count,
    // so the platform takes it (an engine that never heard of the edits would send the count 0, which
    // the platform drops as older than what the user typed).
    if (kind == EventKind::ChangeText)
        if (const auto* t = payload.get_if<ops::payload::TextInput>()) input_changed(node, t->text, t->revision);

    // 4b. The viewable rows of a virtual list go to its state, which reports them to the list's owner.
    if (kind == EventKind::ViewableItemsChange && viewable_changed(node, payload)) return true;

    // 5. Answers of the platform and kinds the core handles itself.
    if (auto consumed = dispatch::platform_event(*this, node, kind, payload)) return *consumed;

    // 6. Listeners.
    return dispatch::deliver(*this, node, kind, payload);
}

namespace dispatch {

bool deliver(Core& core, uint32_t node, ops::EventKind kind, const ops::EventPayload& payload) {
    components::Components& c = core.comps();
    if (components::Instance* inst = c.instance(node)) {
        // A component host stands for the node its view was placed at.
        uint32_t final_node = node;
        for (components::Instance* at = inst; at && at->nested;) {
            final_node = *at->nested;
            at = c.instance(final_node);
        }
        if (auto host = adopted_host(core, final_node)) core.handle(*host, final_node, kind, payload);
        return core.handle(final_node, final_node, kind, payload);
    }
    std::optional<uint32_t> owner;
    if (auto it = c.owners.find(node); it != c.owners.end()) owner = it->second;
    if (!owner) owner = adopted_host(core, node);
    std::optional<uint32_t> placer = placer_of(core, node);
    // A node showing a component's slot hears the listeners the component gave the slot; they are
    // kept by that component, which need not be the one whose view made the node.
    bool slot_handled = false;
    if (auto was = c.slot_of_target.find(node); was != c.slot_of_target.end())
        if (auto found = c.slot_targets.find(was->second); found != c.slot_targets.end()) {
            const uint32_t host = found->second.host;
            if (host != owner && host != placer) slot_handled = core.handle(host, node, kind, payload);
        }
    if (slot_handled) {
        if (owner) core.handle(*owner, node, kind, payload);
        if (placer && placer != owner) core.handle(*placer, node, kind, payload);
        return true;
    }
    if (placer) {
        if (owner) {
            bool result = core.handle(*owner, node, kind, payload);
            if (*placer == *owner) return result;
        }
        return core.handle(*placer, node, kind, payload);
    }
    if (!owner) return false;
    return core.handle(*owner, node, kind, payload);
}

std::optional<uint32_t> placer_of(const Core& core, uint32_t node) {
    // A node hosting a child component was made by the view of the instance that owns the node.
    if (!core.component_store || !core.component_store->instance(node)) return std::nullopt;
    auto it = core.component_store->owners.find(node);
    if (it == core.component_store->owners.end() || it->second == node) return std::nullopt;
    return it->second;
}

std::optional<uint32_t> adopted_host(Core& core, uint32_t node) {
    if (!core.component_store) return std::nullopt;
    return core.adopted_host(node);
}

}  // namespace dispatch

}  // namespace kiv_core::core
