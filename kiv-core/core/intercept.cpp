// The component side of an op before the node store applies it: the root's key map, back press and
// key command listening, and listening of component hosts.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/ops/prop.h"

namespace kiv_core::core {

Interception Core::intercept(ops::Op op) {
    events::EventState& ev = event_state();
    Interception pass;
    pass.outcome = Interception::Outcome::Handed;
    if (auto* listen = std::get_if<ops::op::Listen>(&op)) {
        if (listen->node == ops::ROOT_NODE && listen->kind == ops::EventKind::BackPress) {
            ev.root_back_press = listen->on;
            auto registries = comps().executor->registry<element::Registries>();
            bool listeners = !registries->back->borrow()->listeners.empty();
            listen->on = listen->on || listeners;
        } else if (listen->node == ops::ROOT_NODE && listen->kind == ops::EventKind::KeyCommand) {
            ev.root_key_command = listen->on;
            auto registries = comps().executor->registry<element::Registries>();
            bool bindings = !registries->keys->borrow()->keys.empty();
            listen->on = listen->on || bindings;
        } else if (component_store && component_store->instance(listen->node) &&
                   listen->kind == ops::EventKind::NativeEvent) {
            return Interception{Interception::Outcome::Consumed, {}, std::nullopt};
        }
    } else if (auto* set = std::get_if<ops::op::SetProp>(&op)) {
        if (set->node == ops::ROOT_NODE && set->prop)
            if (const auto* keys = set->prop->get_if<ops::prop::Keymap>()) {
                ev.app_keymap = keys->value;
                set->prop = std::make_shared<const ops::Prop>(ops::prop::Keymap{keymap()});
            }
    }
    pass.op = std::move(op);
    return pass;
}

}  // namespace kiv_core::core
