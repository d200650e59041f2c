#pragma once
// Windows of a script application's own ("kiv/desktop"): the `Window` component, `Window.open` and
// `Window.get`, the reactive queries of the windows and their states, and the handle (WindowRef) of
// every window with its methods and event listeners. A script window is a "modal" element node that
// the engine shows as a native window when the node receives an open-window desktop command; every
// later request and attribute change is a desktop command on that node, and the platform's reports
// (state, title-bar insets, close presses, closing) come back as "onWindow" events of the node.
// The main window always exists: window id 1, id string "main".
//
// Engine thread only. The record and listener lists are never borrowed while script code runs:
// what a script call needs is copied out first, so listeners may open, close and listen freely.

extern "C" {
#include "quickjs.h"
}

#include "kiv-core/desktop/window_state.h"
#include "kiv-core/ops/payload.h"
#include "kiv-js/web/js.h"

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv_js::window {

using kiv_core::desktop::window_state::WindowState;
using web::js::Result;
using web::js::V;

inline constexpr uint32_t MAIN_WINDOW = 1;

enum class ListenerKind : uint8_t { ClosePress, Close, FocusChange, ModeChange, BoundsChange, DisplayChange };

// One open script window.
struct Own {
    std::optional<WindowState> state;
    std::string id;
    bool controlled = false;
    uint32_t root_owner = 0;
    // `Window.open`: the window's node; the component: its close callback.
    V close_target;
    V handle;
    V state_signal;
    V title_bar_signal;
    uint32_t window_id = 0;
};

struct Listener {
    V callback;
    uint32_t listener_id = 0;
    uint32_t window_id = 0;
    ListenerKind kind = ListenerKind::Close;
};

// The window state of one VM.
struct Windows {
    // In opening order; a window's record stays where it is while others come and go.
    std::list<Own> windows;
    // The records by window id and by id string.
    std::unordered_map<uint32_t, std::list<Own>::iterator> by_id;
    std::unordered_map<std::string, uint32_t> by_name;
    std::vector<Listener> listeners;
    V context_key;
    V main_handle;
    V version;
    std::optional<WindowState> main_state;
    uint32_t listener_counter = 0;

    // Releases every script value held (at VM stop).
    static void free_all(JSContext* ctx);
};

// The record of a context, made on first use; none outside an installed VM.
Windows* of(JSContext* ctx);

// A window report of the engine for the window node `window_id`. Exceptions of listeners and of
// `onOpenChange` are queued to surface as uncaught errors, never returned.
void platform_event(JSContext* ctx, uint32_t window_id, const kiv_core::ops::WindowEvent& event);
// The main window's state changed in the environment.
void main_changed(JSContext* ctx, const std::optional<WindowState>& state);
// The display list changed: every state object is made again with the new display objects.
void displays_changed(JSContext* ctx);

// The module's values and functions.
JSValue make_window(JSContext* ctx);
JSValue js_current_window(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_windows(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_focused_window(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_window_state(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_title_bar(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace kiv_js::window
