#pragma once
// Keys that reach a surface's windows: activating the focused pressable node with Return, Space or
// keypad Enter, opening the focused node's context menu with the menu key or Shift-F10, the
// navigation keys, and the keys that scroll the focused or pointed-at view; with
// the key tables the rest of the platform layer shares (the US key code of a character and the
// layout-independent shortcut character of a key event).

#include "kiv-host/window/event.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv_platform_macos::view {
class KivView;
class SurfaceLink;
}  // namespace kiv_platform_macos::view

namespace kiv_platform_macos::input {

class Input;

// What a scroll key does: along which axis, by what (0 points, 1 pages, 2 to the start, 3 to the
// end) and how much.
struct ScrollKey {
    bool horizontal = false;
    uint8_t unit = 0;
    float amount = 0;
    bool operator==(const ScrollKey&) const = default;
};

// The scroll a key code with those modifier flags asks for, if it is a scroll key.
std::optional<ScrollKey> scroll_key(uint16_t key_code, uint32_t flags);

// Whether the view can take keyboard focus now.
bool is_key_stop(const view::KivView& view);
// Moves the keyboard focus of the view's window to the view; the view that had it hears its blur.
void focus(view::KivView& view);

// The focused node that an activation key (Return, Space, keypad Enter, with no Control, Option or
// Command) would activate.
view::KivView* control_activation_target(view::SurfaceLink& surface, view::KivView& root,
                                         const kiv_host::window::Event& event);
// Posts press-in, press-out and press, each when listened, for a node activated by the keyboard or
// by accessibility (`source` says which, for the log).
void activate(view::SurfaceLink& surface, view::KivView& view, std::string_view source);

// Whether assistive technology may press the view: an enabled pressable node that can be a pointer
// target, is shown and lies in the current focus scope (an open modal keeps presses inside it).
bool takes_accessibility_press(view::SurfaceLink& surface, view::KivView& view);
// Presses the view for assistive technology; answers whether it was pressed.
bool accessibility_press(view::SurfaceLink& surface, view::KivView& view);

// Whether the view's window gives it the keys now.
bool has_key_focus(const view::KivView& view);
// The engine's focus and blur commands for a node view.
void focus_control(view::SurfaceLink& surface, view::KivView& view);
void blur_control(view::SurfaceLink& surface, view::KivView& view);
// After a mount batch: a focused view that can no longer take the keys (hidden, gone from the key
// loop) gives them back to its window's root view.
void release_hidden_focus(view::SurfaceLink& surface);
// After a node's props or listeners changed: a focused view that is no longer a key stop gives the
// keys back to its window's root view.
void release_invalid_control_focus(view::SurfaceLink& surface, view::KivView& view);
// Whether assistive technology may open the view's context menu: its node listens for one and the
// view lies in the current focus scope.
bool takes_accessibility_show_menu(view::SurfaceLink& surface, view::KivView& view);
// Opens the view's context menu for assistive technology; answers whether it was opened.
bool accessibility_show_menu(view::SurfaceLink& surface, view::KivView& view);
// The view whose context menu a key asks for: with the menu key, or Shift-F10, and none of Control,
// Option and Command, the focused node view or the nearest view around it that listens for
// "onContextMenu", inside the current focus scope and not beyond a list.
view::KivView* menu_key_target(view::SurfaceLink& surface, view::KivView& root,
                               const kiv_host::window::Event& event);

// A key event for the surface whose root view is `root`; answers whether it was taken.
bool key(view::SurfaceLink& surface, Input& input, const kiv_host::window::Event& event, bool down);

// The US-layout key code of a letter, digit or one of ` - = [ ] \ ; ' , . /; none for others.
std::optional<uint16_t> us_key_code(char32_t character);
// The character a shortcut names: the first character ignoring modifiers, letters in lower case;
// for a key of another layout, the US character on the same key.
std::optional<char> shortcut_key(const kiv_host::window::Event& event);

}  // namespace kiv_platform_macos::input
