#pragma once
// The script form of the window records: decoding a secondary window's options, a set of window
// attributes (with its title bar and progress), a saved or requested placement, an opening position
// and a display id from script (or JSON) values. Every failure is one message naming where it
// happened ("`titleBar`: `height`: expected a number, got …").

#include "kiv-core/desktop/window.h"
#include "kiv-core/desktop/window_state.h"
#include "kiv-core/element/value.h"

namespace kiv_core::desktop::window_state {

// A display id: 1 to 16 hexadecimal digits (either case, leading zeros allowed, at most 64 bits),
// an optional leading "+".
element::value::Decoded<DisplayId> display_id_from_js(element::js::JsIn v);
// The script form of a display id: 16 lower-case hexadecimal digits.
std::string display_id_text(DisplayId id);

}  // namespace kiv_core::desktop::window_state

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_core::desktop::window::WindowPosition> {
    static Decoded<kiv_core::desktop::window::WindowPosition> from_js(JsIn v);
};
template <>
struct JsValue<kiv_core::desktop::window::TitleBarOptions> {
    static Decoded<kiv_core::desktop::window::TitleBarOptions> from_js(JsIn v);
};
template <>
struct JsValue<kiv_core::desktop::window::WindowProgress> {
    static Decoded<kiv_core::desktop::window::WindowProgress> from_js(JsIn v);
};
template <>
struct JsValue<kiv_core::desktop::window::WindowAttributes> {
    static Decoded<kiv_core::desktop::window::WindowAttributes> from_js(JsIn v);
};
template <>
struct JsValue<kiv_core::desktop::window::WindowOptions> {
    static Decoded<kiv_core::desktop::window::WindowOptions> from_js(JsIn v);
};
template <>
struct JsValue<kiv_core::desktop::window_state::WindowPlacement> {
    static Decoded<kiv_core::desktop::window_state::WindowPlacement> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
