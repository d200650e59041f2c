#pragma once
// Inside the script graph: the class registration and the helpers its two files and the resource
// module share. Not for other modules; they use graph.h.

#include "kiv-js/reactive/graph.h"

namespace kiv_js::reactive {

struct ClassIds {
    JSClassID signal = 0;
    JSClassID memo = 0;
    JSClassID resource = 0;
};

// Registers "Signal", "Memo" and "Resource" on the context's runtime (once per runtime; the ids
// once per process) and sets their prototypes in the context.
ClassIds register_classes(JSContext* ctx);
// The ids given out so far (zero before the first registration); for hooks that run without a graph.
ClassIds class_ids();

// Keeps the error as the step's pending error unless one is kept already.
void keep_pending(JsGraph& g, Ref error);
// The same with the context's pending exception, taken out of it.
void keep_pending_exception(JsGraph& g);
// Routes the context's pending exception as a failing computation's: to the boundary above the
// current owner, else to the pending error.
void route_failure(JsGraph& g);

// The live Signal row of an object, or none (a dead handle, another class).
std::optional<Row> signal_row(const JsGraph& g, JSValueConst object);

// Writes a value through the graph's comparator (the reference passes in).
void write_row(JsGraph& g, Row row, Ref value);

}  // namespace kiv_js::reactive
