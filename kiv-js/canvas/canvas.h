#pragma once
// The script module "kiv/canvas": the recording classes `CanvasRenderingContext2D`, `Path2D` and
// `CanvasGradient`, the draw of a canvas node (a fresh context handed to the draw callback, its
// records decoded into a drawing and queued for the node) and the hit tests a context answers on
// its own. The classes are made once per VM; all three carry a `Recording`.

#include "kiv-js/canvas/record.h"
#include "kiv-js/web/js.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/ops/op.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace kiv_js::canvas {

struct ClassIds {
    JSClassID context = 0;
    JSClassID path = 0;
    JSClassID gradient = 0;
};

// The three class ids, their prototypes and constructors made in this VM on first use.
ClassIds classes(JSContext* ctx);
// A new object of one of the three classes holding an empty recording; the exception marker on
// failure.
JSValue new_recording(JSContext* ctx, JSClassID class_id);
// The recording of a context, path or gradient; null for any other value.
Recording* recording_of(JSContext* ctx, JSValueConst value);
bool is_path(JSContext* ctx, JSValueConst value);

void recording_finalize(JSRuntime* rt, JSValue value);
void recording_mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark);

// The body of every generic table method; `magic` is the method's index in `specs()`.
JSValue record_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int magic);
// Records one op with its arguments (at most 8) on `this_value`: TypeError "not a canvas context or
// path" when it is no recording, nothing when it is finished.
JSValue record(JSContext* ctx, JSValueConst this_value, uint32_t op, std::span<const JSValueConst> args);

// The module's value exports in order: `Path2D`, `CanvasRenderingContext2D`, `CanvasGradient`.
JSValue path_2d_constructor(JSContext* ctx);
JSValue context_constructor(JSContext* ctx);
JSValue gradient_constructor(JSContext* ctx);

// The `Canvas` component of "kiv/canvas".
JSValue canvas_component(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

// --- hit tests ---

JSValue is_point_in_path(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue is_point_in_stroke(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
// The answer of either test, or the exception marker.
JSValue point_in(JSContext* ctx, JSValueConst this_value, web::js::Args args, bool stroke);

// --- drawing ---

// A context's records, taken when its draw callback returned: the list, which also stays with the
// context for hit tests, and the values the records keep alive.
struct Finished {
    RecList list;
    std::vector<V> kept;
    // The count past the record limit, when the recording went past it.
    std::optional<size_t> overflow;
};
Finished finish(Recording& recording);

// What a canvas node's draw needs of the element store ("kiv:rt" nodes): keeping the values a
// drawing refers to alive on the node, under "draw", in place of its previous drawing's; and the
// queue of element operations, whose push may be refused (the change limit). Each returns false
// with an exception pending when it refuses.
struct NodeStore {
    std::function<bool(JSContext* ctx, uint32_t node, std::string_view name, V values)> retain;
    std::function<bool(JSContext* ctx, kiv_core::ops::Op op)> push;
};
// The host's own operation queue, for a store that pushes without a limit of its own.
bool push_to_host(JSContext* ctx, kiv_core::ops::Op op);

// One draw of canvas node `node` at `size` (an object with width and height): a new context for
// the size, the draw callback called with the context and the size, then the record limit, the
// decoder and the drawing queued as `Op::Draw`. A drawing that does not decode leaves the node its
// previous drawing and the values that one keeps. The callback's exception wins over one raised
// afterwards; the records made before it threw are still drawn. Undefined, or the exception marker.
JSValue draw_frame(JSContext* ctx, const NodeStore& store, uint32_t node, JSValueConst draw, JSValueConst size);

// The size a layout event gives a canvas: event.bounds.size's width and height as numbers (NaN
// when they cannot be read). None when `current` (the size signal's value) is already an object of
// that width and height; a NaN size never equals itself, so it is always new.
std::optional<V> layout_size(JSContext* ctx, JSValueConst event, JSValueConst current);

}  // namespace kiv_js::canvas
