#pragma once
// Navigation stacks and modal dialogs of script applications, and the small prop, insets and event
// helpers that screens and dialogs share. A `Dialog` is a memo the caller inserts as a dynamic child: while it is open it
// shows a `Modal` host node holding an optional backdrop and the content part; the platform
// presents the node and reports "onShow", "onDismiss", "onRequestClose" (with an optional reason)
// and "onInsets". A close attempt the props allow latches the dialog shut until "open" goes false.
//
// Engine thread only, inside the script VM. Every function made here is a native closure over the
// script values it needs; nothing native is borrowed across a call into script.

extern "C" {
#include "quickjs.h"
}

#include "kiv-core/ops/event_kind.h"
#include "kiv-js/web/js.h"

#include <cstdint>
#include <string_view>

namespace kiv_js::navigation {

using web::js::Result;
using web::js::V;

// A function of no arguments giving props[name] when called (undefined when props is no object),
// so that a getter prop is read, and tracked, by whoever calls it.
Result<V> read_prop(JSContext* ctx, JSValueConst props, std::string_view name);
// A function that calls props[name] with its own arguments when that is a function.
Result<V> call_prop(JSContext* ctx, JSValueConst props, std::string_view name);
// Installs `call_prop(props, name)` as the node's handler of `kind`.
Result<void> forward(JSContext* ctx, uint32_t node, kiv_core::ops::EventKind kind, JSValueConst props,
                     std::string_view name);
// The insets a screen or dialog provides: what the platform last reported into `insets_signal`, else
// the window's safe area (with top 0 when `without_top`).
Result<V> read_insets(JSContext* ctx, JSValueConst insets_signal, bool without_top);
// The "onInsets" handler writing the reported {top, right, bottom, left} into `insets_signal`.
Result<V> on_insets(JSContext* ctx, JSValueConst insets_signal);
// The children given by `children_getter`, rendered with `insets` provided to them, so that
// `safeAreaInsets()` below gives it; a memo of the resolved children.
Result<V> with_insets(JSContext* ctx, JSValueConst insets, JSValueConst children_getter);

// The reasons of a close attempt and the prop that gates each.
enum class CloseReason : uint8_t { Cancel = 0, Swipe = 1, BackdropPress = 2 };
std::string_view reason_name(CloseReason reason);
std::string_view gate_of(CloseReason reason);

// The most entries a navigation stack holds, and the most items one read of a route array takes.
inline constexpr uint32_t STACK_LIMIT = 1'048'576;

// `createNavStack(routes)`: the stack object.
JSValue js_create_nav_stack(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
// `NavStack(props)`: the `Stack` node rendering one screen per entry.
JSValue js_nav_stack(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
// `NavPage(props)`: one `Screen` node with its header items and insets.
JSValue js_nav_page(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

// `Dialog(props)`: the dialog memo.
JSValue js_dialog(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace kiv_js::navigation
