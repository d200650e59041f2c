#pragma once
// Props on script nodes: the ones the runtime settles itself (refs, platform groups, state styles,
// content styles of scroll views, event and responder handlers, kept values) and the rest through
// the prop decoder into node operations. Also the "kiv:rt" exports prop, bindProp, spread, merge,
// ref and font.

#include "kiv-js/dom/dom.h"

#include <functional>
#include <span>
#include <string_view>

namespace kiv_js::dom {

// Applies one prop; `previous` is the value it had (undefined when unknown).
Result<void> set_prop(JSContext* ctx, JSValueConst node, std::string_view name, JSValueConst value, JSValueConst previous);
// Applies the "$" prop `name` (given without the "$") of a component node as the JSON its component's
// own decoder made of `value`, which the node keeps as that prop's value.
Result<void> set_component_json(JSContext* ctx, JSValueConst node, std::string_view name, JSValueConst value,
                                kiv_core::element::Json made);
// The node's handler for `kind`: a function sets it, anything else clears it; the engine listens
// exactly while a handler is set.
Result<void> set_event(JSContext* ctx, JSValueConst node, EventKind kind, JSValueConst value);
// The same by node id; an unknown id does nothing.
Result<void> set_handler(JSContext* ctx, uint32_t id, EventKind kind, JSValueConst value);
// Keeps an object alive with the node under `name` (anything else only drops the old entry).
Result<void> retain_in(JSContext* ctx, NodeData& node, std::string_view name, JSValueConst value);

// The responder handlers the gesture module reads.
V touch_handler(JSContext* ctx, uint32_t id, uint8_t kind);
bool touch_handler_exists(JSContext* ctx, uint32_t id, uint8_t kind);
bool listens_to_touches(JSContext* ctx, uint32_t id);

// Copies the own enumerable properties of `object` (string and symbol keys) onto the object
// `target` names for each key, accessors kept as accessors.
Result<void> copy_own_into(JSContext* ctx, JSValueConst object, const std::function<JSValueConst(JSAtom)>& target);
// Own enumerable properties of each object argument in order, accessors kept as accessors.
Result<V> merge(JSContext* ctx, std::span<const JSValueConst> objects);
// Applies a ref: a Signal is set to the node, a function called with it; false when neither.
Result<bool> apply_ref(JSContext* ctx, JSValueConst ref, JSValueConst node);

JSValue js_prop(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_merge(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_font(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_ref(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace kiv_js::dom
