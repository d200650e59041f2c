#pragma once
// The Qt backend's native text editor: a line edit or a plain-text area, a child of the window's widget
// placed in content coordinates. Keys that would run an editing command of their own (Return, Escape,
// Tab, Up and Down in a single line) are offered to `on_command` first by their command names.

#include "kiv-host/menu/menu.h"
#include "kiv-host/window/native_editor.h"

#include <functional>
#include <memory>
#include <optional>

class QEvent;
class QWidget;

namespace kiv_host::qt {

// `window_drag` hands a drag event to the window's own handling (given its content widget): local
// files dragged over the editor go there; none keeps every drag the editor's.
std::shared_ptr<window::NativeEditor> make_qt_editor(QWidget* parent, bool multi_line,
                                                     std::function<bool(QWidget*, QEvent*)> window_drag = {});

// An editing action (cut, copy, paste, undo, redo, select all) for `focus`, when it is an editor made
// here: done as its key would do it, through the editor's handlers; false for any other widget or
// action.
bool editor_edit(QWidget* focus, menu::StandardAction action);
// Whether a key press that `editor_edit` made is being delivered now: the action's own press, which
// the key monitors do not hear.
bool editor_replaying_key();
// Whether that editor can do the action now; none when `focus` is no editor made here.
std::optional<bool> editor_can(QWidget* focus, menu::StandardAction action);

}  // namespace kiv_host::qt
