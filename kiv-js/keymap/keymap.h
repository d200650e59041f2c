#pragma once
// Application-wide keyboard shortcuts of script applications ("kiv/keymap"): the bindings of one VM,
// handed to the engine as the root's key map, matched by the platform on key presses and delivered
// back as key commands; and the labels of keystrokes for menus and hints. Every `bind` returns the
// function that removes exactly its bindings, which also runs when the reactive owner that made
// them is disposed, or, for a module-level bind, when hot reload runs the module again.
//
// Engine thread only. The list is never borrowed while a handler runs, so handlers may bind and
// unbind freely.

extern "C" {
#include "quickjs.h"
}

#include "kiv-core/keymap/keymap.h"
#include "kiv-js/web/js.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kiv_js::keymap {

using web::js::Result;
using web::js::V;

struct Binding {
    // The keystroke exactly as the script wrote it.
    std::string text;
    kiv_core::keymap::Keystroke keystroke;
    V handler;
    uint32_t id = 0;
    bool repeat = false;
    bool pass_through = false;
    kiv_core::keymap::When when = kiv_core::keymap::When::Auto;
};

struct Keymap {
    // By id, which is also the order of binding.
    std::map<uint32_t, Binding> bindings;
    // The last id handed out; ids are never reused.
    uint32_t last_id = 0;
    // Bindings came or went since the engine last heard: the list goes with the next operations
    // the engine takes, once however many binds and unbinds ran before.
    bool unsent = false;
};

// The "kiv/keymap" export: an object with `bind` and `label`.
JSValue make(JSContext* ctx);

// Registers `function` to run when the current reactive owner is cleaned up, or else when the
// module being evaluated now is run again by hot reload; dropped when there is neither.
void undo_with_owner(JSContext* ctx, V function);

// Hands the whole list to the engine as the root's key map when it changed since it was last sent.
Result<void> send_if_changed(JSContext* ctx);
// Removes the bindings whose ids lie in [first, end); the engine hears of it when any went.
Result<void> unbind(JSContext* ctx, uint32_t first, uint32_t end);

JSValue js_bind(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_label(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
// The root's key-command handler: runs the binding with the id the engine reports.
JSValue js_on_key_command(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace kiv_js::keymap
