#pragma once
// The native calls a script makes through its nodes and answered later by the engine: layout
// measurement, list scroll positions and web view evaluation. Each files a promise in the VM's
// pending-call table under a fresh call id; the engine's answer under that id settles it
// (`classes::settle`). Engine thread only.

extern "C" {
#include "quickjs.h"
}

#include <cstdint>

namespace kiv_js::components {

// The longest an evaluation may wait, and the wait when none is given, in milliseconds.
inline constexpr double MAX_EVALUATION_MS = 4294967295.0;
inline constexpr uint32_t DEFAULT_EVALUATION_MS = 30'000;

// A promise of the node's frame ({ bounds, pagePosition }, or null when it has none); a refused
// queue push throws and files nothing.
JSValue measure(JSContext* ctx, uint32_t node);
// A promise of a list node's scroll position ({ index, offset }, or null).
JSValue measure_scroll_position(JSContext* ctx, uint32_t node);
// A promise of the value `script` evaluates to in the web view the node hosts. Every failure,
// bad arguments included, rejects the promise; nothing is thrown.
JSValue evaluate(JSContext* ctx, bool is_node, uint32_t node, JSValueConst script, JSValueConst options);

}  // namespace kiv_js::components

// --- registry components ---

#include "kiv-core/element/component/component.h"
#include "kiv-core/element/module.h"
#include "kiv-core/element/renderer/render_place.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv_js::components {

// The bridge's state of one VM: the component descriptions its component functions were made for
// (a function carries its index here) and, for each component node, the native events its props
// handle. Neither holds a script value.
struct Components {
    std::vector<std::shared_ptr<const kiv_core::element::component::ComponentSpec>> specs;
    std::unordered_map<uint32_t, std::vector<std::string>> handled;
};

// The context's record, made on first use; none outside an installed VM.
Components* of(JSContext* ctx);

// "on" and the name with its first letter (ASCII) upper-cased: "press" gives "onPress".
std::string handler_name(std::string_view event);

// The script function of a registry component; `module` adds its module's functions as statics.
JSValue component(JSContext* ctx, std::shared_ptr<const kiv_core::element::component::ComponentSpec> spec,
                  const kiv_core::element::module::ModuleSpec* module);

// The engine's word about a render slot of a component node (`slot`: the render prop's name, U+001F
// and the value's key): with a renderer, the value to render there ("$render"); without, that the
// slot is gone ("$unrender"). False with the exception pending when the node's handler threw; a
// value that does not convert to a script value is logged and not delivered.
bool render_slot(JSContext* ctx, uint32_t node, std::string_view slot, const kiv_core::element::renderer::RenderAt& renderer);

// The engine's word that the view of a component node shows the node's children from now on
// (`placed`), or no longer: children the component takes late are made, or let go. False with the
// exception pending when the node's handler threw.
bool place_children(JSContext* ctx, uint32_t node, bool placed);

// Whether the host converts and delivers the named native event of a node: always for a node the
// bridge did not make, else only for a name its props handled when it was made.
bool delivers(JSContext* ctx, uint32_t node, std::string_view name);

}  // namespace kiv_js::components
