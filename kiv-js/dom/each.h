#pragma once
// Keyed lists: one row per item, matched to the previous run's rows by key so that a reordered list
// moves its nodes instead of making them again. Rows past the 32nd may stay placeholders until the
// engine asks for them.

#include "kiv-js/dom/dom.h"

#include <cstdint>
#include <vector>

namespace kiv_js::dom {

// A memo whose value is the array of the rows' outputs.
Result<V> each(JSContext* ctx, JSValueConst items, JSValueConst render_row, JSValueConst key);

// Renders the lazy rows whose placeholders the engine asks for; the first failure no error
// boundary took.
Result<void> render_rows(JSContext* ctx, const std::vector<uint32_t>& ids);

JSValue js_each(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace kiv_js::dom
