#pragma once
// The desktop shell as script applications drive it ("kiv/desktop"): the application menu, popup
// menus and the menu bar's mode (`Menu`), the status-bar item (`Tray`) and system-wide shortcuts
// (`GlobalShortcut`). Everything goes to the engine as desktop commands on the root node; menu items,
// the tray click and shortcuts carry numeric ids, and the script functions behind them stay here,
// called when the engine reports a choice, a click, a press or a registration through the root's one
// "onMenu" handler.
//
// Engine thread only. The callback lists are never borrowed while script runs: a function is taken
// out of them first and called afterwards, so callbacks may set new menus freely.

extern "C" {
#include "quickjs.h"
}

#include "kiv-core/desktop/command.h"
#include "kiv-js/web/js.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_js::desktop {

using web::js::Result;
using web::js::V;

// The most items one decoding reads over all its arrays, and the deepest submenu nesting (the top
// array sits at level 0).
inline constexpr uint32_t ITEM_BUDGET = 1'048'576;
inline constexpr uint32_t MAX_DEPTH = 64;

using Callbacks = std::vector<std::pair<uint32_t, V>>;

// One registered global shortcut.
struct Global {
    V callback;
    // The resolve function of `register`'s promise until the engine reports the registration.
    V resolver;
    uint32_t id = 0;
    kiv_core::desktop::Shortcut shortcut;
};

// The menu state of one VM.
struct Menus {
    Callbacks application;
    Callbacks popup;
    Callbacks tray;
    std::vector<Global> globals;
    // The resolve function of the open popup's promise (undefined when none is open).
    V popup_resolver;
    // The id the tray's `onClick` is listed under; 0 when there is none.
    uint32_t tray_click = 0;
    // The last id handed out, shared by menu items, the tray click and global shortcuts.
    uint32_t last_id = 0;
    // The "onMenu" handler is on the root.
    bool listening = false;

    // The next callback id; 0 (no callback) is never handed out.
    uint32_t next_id();
};

// The record of a context, made on first use; none outside an installed VM.
Menus* of(JSContext* ctx);

// Why a decoding failed: a text for the TypeError, or nothing when an exception is pending (a
// getter of the menu threw).
struct DecodeError {
    std::optional<std::string> text;
};

// The decoded items of one menu value and the `onSelect` functions met, with their ids (given in
// depth-first document order).
struct Decoded {
    std::vector<kiv_core::desktop::MenuItem> items;
    Callbacks callbacks;
};

// Decodes a menu value; on failure the callbacks collected so far are released and the error is
// thrown as TypeError "kiv/desktop: …".
Result<Decoded> decode(JSContext* ctx, JSValueConst value);
// Decodes a menu value without throwing (the tests read the decoding texts through `decode`).
tl::expected<Decoded, DecodeError> decode_items(JSContext* ctx, JSValueConst value);
// The image source of an `icon` value: none for undefined, null and the empty string; an error
// (false) for a value that is no URL and no imported image.
tl::expected<std::optional<kiv_core::ops::ImageSource>, bool> icon(JSContext* ctx, JSValueConst value);

// Installs the root's "onMenu" handler once per VM.
Result<void> listen(JSContext* ctx);
// Queues one desktop command on the root.
Result<void> send(JSContext* ctx, kiv_core::desktop::DesktopCommand command);
// Throws TypeError with the text (a text holding a NUL character becomes the empty text).
web::js::Throw throw_type(JSContext* ctx, std::string text);
// Whether the operating system the VM was last told about is a desktop one.
bool on_desktop(JSContext* ctx);
// Whether it is macOS (the platform convention of `mod` and of role shortcuts).
bool on_macos(JSContext* ctx);

// The root's "onMenu" handler.
JSValue js_on_menu(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

// The makers of the module's values.
JSValue make_is_available(JSContext* ctx);
JSValue make_menu(JSContext* ctx);
JSValue make_tray(JSContext* ctx);
JSValue make_global_shortcut(JSContext* ctx);

}  // namespace kiv_js::desktop
