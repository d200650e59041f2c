#pragma once
// What the script's calls into native code (native_calls.cpp) reach of the core: the component
// store and the queue of actions the component world raised. Those files take this view instead of
// the whole core; it turns back into the core for the functions that take the whole of it, and its
// operations hand over in core.cpp.

#include <cstdint>
#include <string>

namespace kiv_core::element::task {
class Action;
}

namespace kiv_core::core {

class Core;
namespace components {
struct Components;
}

struct ActionsView {
    // Binds the view to the core; a `Core` converts to a view where one is asked for.
    ActionsView(Core& core) : whole(core) {}

    Core& whole;

    operator Core&() const { return whole; }

    // The core's operations of the same names.
    components::Components& comps() const;
    void apply_actions() const;
    void apply_action(element::task::Action action) const;
    void component_failed(uint32_t id, std::string message) const;
};

}  // namespace kiv_core::core
