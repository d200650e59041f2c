// Touches: the touch listeners of the nodes a touch started on, the negotiation of the one element
// that owns the gesture (capture from the outside in, then bubble from the inside out), the
// responder's events, and the requests that keep native handling out of the way.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/dispatch.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/element/builder/run_listener.h"
#include "kiv-core/element/responder/responder.h"

#include "kiv-core/classes/state.h"

namespace kiv_core::core {

namespace {

namespace rs = element::responder;
using Candidate = events::TouchState::Candidate;
enum class Claim : uint8_t { Yes = 0, Block = 1, No = 2 };

// The instances whose listeners a node's touches reach.
std::vector<uint32_t> touch_hosts(Core& core, uint32_t node) {
    std::vector<uint32_t> out;
    components::Components& c = core.comps();
    if (components::Instance* inst = c.instance(node)) {
        uint32_t final_node = node;
        for (components::Instance* at = inst; at && at->nested;) {
            final_node = *at->nested;
            at = c.instance(final_node);
        }
        out.push_back(final_node);
        if (auto host = dispatch::adopted_host(core, node); host && *host != final_node) out.push_back(*host);
        return out;
    }
    std::optional<uint32_t> owner;
    if (auto it = c.owners.find(node); it != c.owners.end()) owner = it->second;
    if (!owner) owner = dispatch::adopted_host(core, node);
    if (owner) out.push_back(*owner);
    if (auto placer = dispatch::placer_of(core, node); placer && placer != owner) out.push_back(*placer);
    return out;
}

bool hears_touches(const Core& core, uint32_t node, uint32_t instance) {
    return core.next_handler(instance, node, ops::EventKind::Touch, 0).has_value() ||
           core.responder_el(instance, node) != nullptr;
}

template <typename T>
bool call_owned(Core& core, uint32_t instance, const element::builder::Listener<T>& listener, const T& value,
                bool report) {
    if (!core.state_owner(instance)) return false;
    if (const auto& owner = listener.owner(); owner && !owner->is_detached() && !owner->is_live()) return false;
    auto done = element::reactive::shield([&] { element::builder::run_listener(listener, value); });
    if (!done && report) core.component_failed(instance, dispatch::failure_text(done.error()));
    core.apply_actions();
    return true;
}

rs::ResponderEvent responder_event_of(const rs::PanGesture& pan, const ops::TouchPoint* point, double time) {
    rs::ResponderEvent e;
    e.pan = pan;
    if (point) {
        e.location = {geometry::Points(point->locationX), geometry::Points(point->locationY)};
        e.page = {geometry::Points(point->pageX), geometry::Points(point->pageY)};
    }
    e.time = time;
    return e;
}

void call_slot(Core& core, uint32_t node, uint32_t instance, rs::Slot slot, const rs::ResponderEvent& event,
               bool report = false) {
    auto record = core.responder_el(instance, node);
    if (!record) return;
    const auto& listener = record->slot(slot);
    if (!listener || !*listener) return;
    call_owned(core, instance, *listener, event, report);
}

Claim claims(Core& core, uint32_t node, uint32_t instance, rs::ClaimPhase phase, bool capture,
             const rs::ClaimRequest& request) {
    auto record = core.responder_el(instance, node);
    if (!record) return Claim::No;
    bool has_native = false;
    for (const auto& claim : record->claims) has_native = has_native || claim.phase == rs::ClaimPhase::Native;
    if (has_native != (phase == rs::ClaimPhase::Native)) return Claim::No;
    for (const auto& claim : record->claims) {
        bool matches = phase == rs::ClaimPhase::Native
                           ? claim.phase == rs::ClaimPhase::Native
                           : claim.phase == phase && claim.capture == capture;
        if (!matches) continue;
        if (!claim.listener) return claim.block_native ? Claim::Block : Claim::Yes;
        rs::ClaimRequest asked = request;
        asked.claim = false;
        if (!call_owned(core, instance, *claim.listener, asked, false)) continue;
        if (asked.claim) return claim.block_native ? Claim::Block : Claim::Yes;
    }
    return Claim::No;
}

void take_over(Core& core, uint32_t node, uint32_t instance, bool block, const ops::TouchPoint* point,
               const ops::TouchEvent& event) {
    events::EventState& ev = core.event_state();
    events::TouchState& t = ev.touch;
    rs::ResponderEvent e = responder_event_of(*ev.pan, point, event.timestamp);
    if (t.responder) {
        auto current = core.responder_el(t.responder_instance, t.responder_node);
        if (current && current->keeps_touch) {
            call_slot(core, node, instance, rs::Slot::Reject, e);
            return;
        }
        call_slot(core, t.responder_node, t.responder_instance, rs::Slot::Terminate, e);
    }
    t.responder = true;
    t.responder_node = node;
    t.responder_instance = instance;
    *ev.pan = rs::PanGesture::begin(event);
    core.hold_pressed(true, node);
    call_slot(core, node, instance, rs::Slot::Grant, responder_event_of(*ev.pan, point, event.timestamp));
    core.block_native(1, block, node);
}

bool is_ancestor_or_self(const Core& core, uint32_t ancestor, uint32_t node) {
    auto a = core.ids.get(ancestor);
    auto k = core.ids.get(node);
    if (!a || !k) return false;
    for (Key at = *k; at != NO_KEY; at = core.node(at).parent)
        if (at == *a) return true;
    return false;
}

void forget_lifted(events::TouchState& t, const ops::TouchEvent& event) {
    for (const auto& p : event.touches)
        if (p.changed) std::erase_if(t.records, [&](const auto& r) { return r.first == p.identifier; });
}

void end_responder(Core& core) {
    events::TouchState& t = core.event_state().touch;
    t.responder = false;
    core.hold_pressed(false, t.responder_node);
    core.block_native(1, false, t.responder_node);
}

}  // namespace

void Core::touches(const ops::TouchEvent& event) {
    events::EventState& ev = event_state();
    events::TouchState& t = ev.touch;
    const bool start = event.phase == ops::TouchPhase::Start;
    // Tooltips and presses outside overlays are the overlays' own part of a touch start.
    if (start) {
        overlay::touch_hints(*this, event);
        if (!settling.overlays.open.empty())
            for (const auto& p : event.touches)
                if (p.changed) overlay::press_outside(*this, p.path, p.pageX, p.pageY);
        for (const auto& p : event.touches) {
            if (!p.changed) continue;
            std::vector<Candidate> candidates;
            for (uint32_t node : p.path)
                for (uint32_t instance : touch_hosts(*this, node))
                    if (hears_touches(*this, node, instance)) candidates.push_back({node, instance});
            std::erase_if(t.records, [&](const auto& r) { return r.first == p.identifier; });
            if (!candidates.empty()) t.records.emplace_back(p.identifier, std::move(candidates));
        }
        if (event.touches.size() == 1)
            *ev.pan = rs::PanGesture::begin(event);
        else
            ev.pan->update(event);
    } else if (event.phase == ops::TouchPhase::Move) {
        ev.pan->update(event);
    }
    size_t still_down = 0;
    for (const auto& p : event.touches) still_down += p.changed ? 0 : 1;

    const ops::TouchPoint* first = nullptr;
    for (const auto& p : event.touches)
        if (p.changed) {
            first = &p;
            break;
        }
    if (!first) return;
    std::vector<Candidate> candidates;
    for (const auto& [id, list] : t.records)
        if (id == first->identifier) candidates = list;

    // Touch listeners of every candidate.
    for (const Candidate& cand : candidates) {
        auto next = next_handler(cand.instance, cand.node, ops::EventKind::Touch, 0);
        while (next && state_owner(cand.instance)) {
            ops::EventPayload payload(ops::payload::Touch{event});
            call_owned(*this, cand.instance, next->second, payload, true);
            next = next_handler(cand.instance, cand.node, ops::EventKind::Touch, next->first + 1);
        }
    }

    rs::ClaimRequest request;
    request.pan = *ev.pan;
    request.location = {geometry::Points(first->locationX), geometry::Points(first->locationY)};
    request.page = {geometry::Points(first->pageX), geometry::Points(first->pageY)};
    request.time = event.timestamp;

    // A native view that started a gesture of its own asks whether an element claims it.
    if (event.claimed) {
        uint32_t target = *event.claimed;
        for (uint32_t instance : touch_hosts(*this, target)) {
            if (t.responder && t.responder_node == target && t.responder_instance == instance) continue;
            Claim claim = claims(*this, target, instance, rs::ClaimPhase::Native, false, request);
            if (claim != Claim::No) {
                take_over(*this, target, instance, claim == Claim::Block, first, event);
                break;
            }
        }
    }

    if (event.phase == ops::TouchPhase::Start || event.phase == ops::TouchPhase::Move) {
        const rs::ClaimPhase phase = start ? rs::ClaimPhase::Start : rs::ClaimPhase::Move;
        size_t split = 0;
        if (t.responder && ids.get(t.responder_node) && comps().instance(t.responder_instance)) {
            for (size_t i = 0; i < candidates.size(); ++i)
                if (is_ancestor_or_self(*this, candidates[i].node, t.responder_node)) {
                    split = i;
                    for (size_t j = i; j < candidates.size(); ++j)
                        if (candidates[j].node == t.responder_node && candidates[j].instance == t.responder_instance) {
                            split = j + 1;
                            break;
                        }
                    break;
                }
        }
        split = std::min(split, candidates.size());
        std::optional<std::pair<Candidate, Claim>> found;
        // Capture: from the outermost in, down to the split.
        for (size_t i = candidates.size(); i > split && !found;) {
            --i;
            Claim claim = claims(*this, candidates[i].node, candidates[i].instance, phase, true, request);
            if (claim != Claim::No) found = {candidates[i], claim};
        }
        // Bubble: from the split outwards.
        for (size_t i = split; i < candidates.size() && !found; ++i) {
            Claim claim = claims(*this, candidates[i].node, candidates[i].instance, phase, false, request);
            if (claim != Claim::No) found = {candidates[i], claim};
        }
        if (found) {
            const Candidate& who = found->first;
            if (!(t.responder && t.responder_node == who.node && t.responder_instance == who.instance))
                take_over(*this, who.node, who.instance, found->second == Claim::Block, first, event);
        }
    }

    if (t.responder) {
        rs::ResponderEvent e = responder_event_of(*ev.pan, first, event.timestamp);
        const uint32_t node = t.responder_node, instance = t.responder_instance;
        if (event.phase == ops::TouchPhase::Cancel) {
            call_slot(*this, node, instance, rs::Slot::Terminate, e, true);
            end_responder(*this);
            forget_lifted(t, event);
            return;
        }
        ev.pan->update(event);
        e = responder_event_of(*ev.pan, first, event.timestamp);
        rs::Slot slot = start ? rs::Slot::Start : event.phase == ops::TouchPhase::Move ? rs::Slot::Move : rs::Slot::End;
        call_slot(*this, node, instance, slot, e);
        if (event.phase == ops::TouchPhase::End && still_down == 0) {
            end_responder(*this);
            call_slot(*this, node, instance, rs::Slot::Release, e, true);
        }
    }
    if (event.phase == ops::TouchPhase::End || event.phase == ops::TouchPhase::Cancel) forget_lifted(t, event);
}

void Core::block_native(uint8_t slot, bool active, uint32_t node) {
    events::TouchState& t = event_state().touch;
    auto effective = [&]() -> const events::TouchState::Block& {
        const auto& last = t.blocks[t.last_block];
        return last.active ? last : t.blocks[1 - t.last_block];
    };
    const bool was_active = t.blocks[0].active || t.blocks[1].active;
    const uint32_t before = effective().node;
    t.blocks[slot & 1] = {active, node};
    if (active) t.last_block = slot & 1;
    const bool now_active = t.blocks[0].active || t.blocks[1].active;
    const uint32_t after = effective().node;
    if (now_active) {
        if (was_active && before == after) return;
        commands.emplace_back(after, ops::Command(ops::command::SetJsResponder{true}));
    } else if (was_active) {
        commands.emplace_back(ops::ROOT_NODE, ops::Command(ops::command::ClearJsResponder{}));
    }
}

void Core::cancel_press(uint32_t node) {
    auto k = ids.get(node);
    if (!k || !contains(*k)) return;
    events::TouchState& t = event_state().touch;
    t.cancelled = true;
    t.cancelled_node = node;
    namespace kc = ::kiv_core::classes;
    std::vector<Key> stack{*k};
    while (!stack.empty()) {
        Key at = stack.back();
        stack.pop_back();
        Node& n = this->node(at);
        if (n.cls.states & kc::state::ACTIVE) {
            n.cls.states &= uint16_t(~kc::state::ACTIVE);
            states_changed(at);
        }
        for (Key child : n.children) stack.push_back(child);
    }
}

}  // namespace kiv_core::core
