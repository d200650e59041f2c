#pragma once
// Keyed lists: one row per item, matched to the previous run's rows by key so that a reordered list
// moves its nodes instead of making them again. Rows past the 32nd may stay placeholders until the
// engine asks for them.

#include "kiv-js/dom/dom.h"

namespace kiv_js::dom {

// A memo whose value is the array of the rows' outputs.
Result<V> each(JSContext* ctx, JSValueConst items, JSValueConst render_row, JSValueConst key);

JSValue js_each(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace kiv_js::dom
