#pragma once
// What a component provides to everything rendered below it through the reactive owner chain:
// error boundaries, which catch what their children throw and show a fallback instead, and
// contexts, whose Provider hands a value down that any descendant reads by calling the context.
// Also `split`, which divides a props object by key names.

#include "kiv-js/dom/dom.h"

namespace kiv_js::dom {

// A memo showing props.children, or fallback(error, reset) once something below has thrown.
Result<V> error_boundary(JSContext* ctx, JSValueConst props);
// A callable `Context` object keeping `default_value`, with its "Provider" component.
Result<V> context(JSContext* ctx, JSValueConst default_value);
// Hot reload: a context made again by an updated module gives its default to the old object, which
// the already rendered tree still reads; false (nothing changed) unless both are different contexts.
bool set_context_default(JSContext* ctx, JSValueConst old_context, JSValueConst new_context);
// [picked, rest]: the own enumerable properties of `props` whose key is in `keys`, and the others.
Result<V> split(JSContext* ctx, JSValueConst props, JSValueConst keys);
// The resolved children as an array of strings and nodes.
Result<V> children_run(JSContext* ctx, JSValueConst value);

JSValue js_error_boundary(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_context(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_split(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace kiv_js::dom
