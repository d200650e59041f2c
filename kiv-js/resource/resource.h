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

// The abort signal of one request and what aborts it.
struct AbortHandle {
    reactive::Ref signal;
    reactive::Ref controller;
    explicit operator bool() const { return bool(signal) || bool(controller); }
};

// Makes the abort signal handed to one fetcher call. The web module's native AbortSignal is not
// linked into this build yet: until it is, the signal comes from the context's global
// AbortController when there is one, and a request gets undefined as its signal when there is not.
// False with the engine's exception set when making it threw.
bool new_abort_signal(JSContext* ctx, AbortHandle& out);
// Aborts a request's signal with no reason; an exception thrown by a listener is discarded.
void abort_request(JSContext* ctx, AbortHandle& handle);

}  // namespace kiv_js::resource
