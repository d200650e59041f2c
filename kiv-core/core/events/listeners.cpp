// Which kinds a node reports, where component emits go, and the key map the platform installs.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/dispatch.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/events/intercept.h"
#include "kiv-core/element/builder/run_listener.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/log/log.h"

#include <bit>

namespace kiv_core::core {

namespace {

// Whether the script that placed a component node may hear its events: a component's listen op is
// kept aside rather than sent, and a node that listened before it hosted one keeps it as its own.
// What names no instance of this side's keeps every emit.
bool script_hears_component(const Core& core, uint32_t node) {
    if (!core.component_store || !core.component_store->instance(node)) return true;
    if (core.event_store && core.event_store->script_hears.count(node)) return true;
    if (host_listens(core, node, ops::EventKind::NativeEvent)) return true;
    const auto key = core.key(node);
    return key && core.node(*key).listeners.has(ops::EventKind::NativeEvent);
}

// The emit as the script hears it: a named native event of the node, its data as JSON.
void send_emit_to_script(Core& core, uint32_t node, const element::builder::AnyEvent& emit) {
    element::json_host::JsonHost host;
    element::Json data;
    if (auto made = emit.data_js(host)) {
        if (auto json = host.to_json(made->raw())) data = std::move(*json);
    } else {
        log::warn("js", "the component event `{}` could not be converted: {}", emit.name(), made.error());
        return;
    }
    core.events.push_back(JsEvent{node, ops::EventKind::NativeEvent,
                                  ops::EventPayload::native(element::SharedString(std::string(emit.name())), data)});
}

}  // namespace

mount::EventSet Core::apply_handlers(
    uint32_t instance, uint32_t node,
    std::vector<std::pair<ops::EventKind, element::builder::Listener<ops::EventPayload>>> listeners,
    std::shared_ptr<const element::responder::ResponderEl> responder, const mount::EventSet& previous,
    components::Instance* rendering) {
    components::Components& c = comps();
    events::EventState& ev = event_state();
    // A node that listened to nothing and listens to nothing now (most rows of a list) has nothing
    // to drop, record or send; a slot target still takes its own mask below.
    if (listeners.empty() && !responder && previous.empty() && !c.slot_of_target.contains(node)) return {};
    // An instance is out of its table while it renders; the view it renders is handed in instead.
    components::Instance* inst = c.instance(instance);
    // A rendering instance has dropped its old listeners already: which of its layout listeners
    // are new cannot be told, so none is told the frame early.
    const bool listeners_known = inst != nullptr;
    if (!inst) inst = rendering;
    const mount::EventSet none;
    // The layout listeners the node had, to tell the ones joining it where the node already is.
    std::vector<std::tuple<uint32_t, ops::EventKind, element::builder::Listener<ops::EventPayload>>> old_layout;
    std::vector<std::pair<ops::EventKind, element::builder::Listener<ops::EventPayload>>> new_layout;
    const bool seeds = listeners_known && previous.has(ops::EventKind::Layout);
    if (seeds) {
        for (const auto& entry : inst->listeners)
            if (std::get<0>(entry) == node && std::get<1>(entry) == ops::EventKind::Layout) old_layout.push_back(entry);
        for (const auto& entry : listeners)
            if (entry.first == ops::EventKind::Layout) new_layout.push_back(entry);
    }
    if (inst && !(previous == none)) {
        inst->listeners.erase_if([node](const auto& entry) { return std::get<0>(entry) == node; });
        if (auto it = ev.responders.find(instance); it != ev.responders.end())
            std::erase_if(it->second, [node](const auto& entry) { return entry.first == node; });
    }
    mount::EventSet kinds;
    for (auto& [kind, listener] : listeners) {
        kinds.set(kind, true);
        if (inst) inst->listeners.emplace_back(node, kind, std::move(listener));
    }
    if (responder) {
        // A responder hears touches even without a touch listener of its own.
        kinds.set(ops::EventKind::Touch, true);
        ev.responders[instance].emplace_back(node, std::move(responder));
    }
    // A node that shows a slot's shared part keeps reporting what the slot listens to; what the
    // element asks for is the node's own mask beneath the slot's.
    const mount::EventSet* slot_listens = nullptr;
    if (auto was = c.slot_of_target.find(node); was != c.slot_of_target.end())
        if (auto found = c.slot_targets.find(was->second); found != c.slot_targets.end()) {
            found->second.own = kinds;
            slot_listens = &found->second.listens;
        }
    // Only the kinds whose listening changed are visited, in the order of the kinds: most nodes keep
    // what they listen to, and their rows are many.
    for (size_t word = 0; word < kinds.words.size(); ++word) {
        for (uint64_t changed = kinds.words[word] ^ previous.words[word]; changed != 0; changed &= changed - 1) {
            const size_t k = word * 64 + size_t(std::countr_zero(changed));
            if (k >= ops::EVENT_KIND_COUNT) break;
            auto kind = static_cast<ops::EventKind>(k);
            if (slot_listens && slot_listens->has(kind)) continue;
            ++c.ops_sent;
            // A script that listens on the node hosting the component keeps the kind reported.
            const bool on = kinds.has(kind) || host_listens(*this, node, kind);
            if (auto done = apply_op(ops::op::Listen{node, kind, on}); !done)
                log::error("kiv_core::core::components", "an engine-made op was refused: {}", done.error().debug());
        }
    }
    // A node that starts listening is told its frame by the listen op itself; one already listening
    // tells only the listeners that joined it.
    if (seeds && !new_layout.empty()) initialize_layout_listeners(instance, node, new_layout, old_layout);
    return kinds;
}

void Core::route_emit(uint32_t node, std::unique_ptr<element::builder::AnyEvent> emit) {
    components::Components& c = comps();
    std::optional<uint32_t> placer;
    if (auto it = c.owners.find(node); it != c.owners.end()) placer = it->second;
    if (!placer) {
        // Nobody on this side placed the component: a script did, and hears the emit as a named
        // native event of the node, its data as JSON. A script that hears none of the node's
        // events is sent none: an edit among thousands of panels would write them all out for
        // nobody at every change.
        if (!emit) return;
        if (!script_hears_component(*this, node)) {
            // The script may listen before this reaches it, in a handler of an event ahead of it
            // whose ops are not applied yet: an event's emit goes unconverted, in the order it was
            // raised, and the script side converts it only if a handler hears it by then.
            if (!event_state().hearing_event) return;
            events.push_back(JsEvent{node, ops::EventKind::NativeEvent,
                                     UnconvertedEmit{std::shared_ptr<const element::builder::AnyEvent>(std::move(emit))}});
            return;
        }
        send_emit_to_script(*this, node, *emit);
        return;
    }
    if (!state_owner(*placer) || !emit) return;
    std::vector<element::builder::Listener<element::builder::AnyEvent>> listeners;
    if (components::Instance* inst = c.instance(*placer))
        for (const auto& [n, listener] : inst->value_listeners)
            if (n == node) listeners.push_back(listener);
    for (const auto& listener : listeners) {
        if (const auto& owner = listener.owner(); owner && !owner->is_detached() && !owner->is_live()) continue;
        auto done = element::reactive::shield([&] { element::builder::run_listener(listener, *emit); });
        if (!done) component_failed(*placer, dispatch::failure_text(done.error()));
        apply_actions();
    }
}

void Core::flush_component_emits() {
    components::Components& c = comps();
    for (;;) {
        auto emits = c.runtime.take_emits();
        if (emits.empty()) return;
        for (auto& [node, emit] : emits) route_emit(node, std::move(emit));
    }
}

ops::KeyBindingList Core::keymap() {
    events::EventState& ev = event_state();
    const bool escape = ev.escape_overlay || ev.escape_modal;
    auto registries = comps().executor->registry<element::Registries>();
    std::vector<keymap::KeyBinding> views;
    {
        auto keys = registries->keys->borrow();
        if (keys->keys.empty() && !escape) {
            keys->changed = false;
            return ev.app_keymap;
        }
        views = keys->bindings();
    }
    auto entered = comps().runtime.enter();
    auto composed = std::make_shared<std::vector<keymap::KeyBinding>>();
    if (ev.app_keymap.bindings) *composed = *ev.app_keymap.bindings;
    composed->insert(composed->end(), views.begin(), views.end());
    if (escape) {
        if (auto stroke = keymap::Keystroke::parse_with("escape", false)) {
            keymap::KeyBinding binding;
            binding.keystroke = *stroke;
            binding.command = element::keys::ESCAPE_BINDING;
            composed->push_back(binding);
        }
    }
    return ops::KeyBindingList(std::move(composed));
}

}  // namespace kiv_core::core
