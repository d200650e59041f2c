#pragma once
// Resources: an asynchronous fetch as reactive state. `resource(source?, fetcher, options?)` makes a
// callable Resource object whose value, error and state are signals of the VM's graph; a render
// effect runs the fetcher again whenever the source or an explicit refetch changes, each run with
// a fresh abort signal, and only the latest run's result is applied.

extern "C" {
#include "quickjs.h"
}

#include "kiv-js/reactive/graph.h"

namespace kiv_js::resource {

// The script export "resource" (arity 3).
JSValue js_resource(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

// The hooks of the class "Resource", which the graph registers with its own classes.
JSValue call(JSContext* ctx, JSValueConst function, JSValueConst this_value, int argc, JSValueConst* argv, int flags);
void finalize(JSRuntime* rt, JSValue value);
void mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark_function);

}  // namespace kiv_js::resource
