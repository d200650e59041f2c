#pragma once
// The reactive side of the element store: children that change over time (functions, arrays with
// functions) placed by render effects and reconciled by identity, conditionals, mounting a root
// component, calling components, and props bound to reactive functions.

#include "kiv-js/dom/dom.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv_js::dom {

// A render effect under the current owner whose runs call `body` with `captured`; it runs now.
Result<void> render_effect_of(JSContext* ctx, std::vector<V> captured, web::js::Closure body);

// A function, or an array holding one (at most 64 levels down).
bool is_dynamic_within(JSContext* ctx, JSValueConst value, size_t depth);
// A memo over `f` that memoises a function or array that `f` gives back in turn.
Result<V> memoize_function(JSContext* ctx, JSValueConst f);
// An array of two or more items with functions gets a memo for each function; others come back.
Result<V> memoize_run(JSContext* ctx, JSValueConst array);
// Places a dynamic value under `parent` before `marker`, following its changes.
Result<void> insert_dynamic(JSContext* ctx, JSValueConst parent, JSValueConst value, JSValueConst marker);

Result<V> cond(JSContext* ctx, JSValueConst when, JSValueConst then, JSValueConst otherwise);
// `cond` over getters of props.when, props.children and props.else (the global `If`).
Result<V> if_component(JSContext* ctx, JSValueConst props);
// The globals `If` and `Each` (a keyed list over a getter of props.of, with props.children and
// props.key).
Result<void> install_control_globals(JSContext* ctx);
// Mounts `component(props)` under the root; the unmount function.
Result<V> mount(JSContext* ctx, JSValueConst component, JSValueConst props);
// Calls a component with no reactive listener.
Result<V> component(JSContext* ctx, JSValueConst function, JSValueConst props);

// A prop that follows what `function` reads.
Result<void> bind_prop_with(JSContext* ctx, JSValueConst node, std::string_view name, JSValueConst function);
// Every own prop of `props` but the `except` names, kept in step.
Result<void> spread_except(JSContext* ctx, JSValueConst node, JSValueConst props, std::vector<std::string> except);

// The host element components of "kiv" (View, Text, Scroll, ...).
// A host element component: renders the element `name`, and its children when it takes them.
JSValue host_element(JSContext* ctx, std::string_view name, bool takes_children);
JSValue make_view(JSContext* ctx);
JSValue make_text(JSContext* ctx);
JSValue make_scroll(JSContext* ctx);
JSValue make_overlay(JSContext* ctx);
JSValue make_shader(JSContext* ctx);
JSValue make_shader_effect(JSContext* ctx);
JSValue make_shader_transition(JSContext* ctx);
JSValue make_screen_effect(JSContext* ctx);
JSValue make_screen_transition(JSContext* ctx);

// A module-relative URL: against the application's directory, else its URL, else "asset:/".
Result<V> meta_url(JSContext* ctx, JSValueConst path);

JSValue js_meta_url(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_cond(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_mount(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_component(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_bind_prop(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_spread(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace kiv_js::dom
