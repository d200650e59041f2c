#pragma once
// The Qt backend's native text editor: a line edit or a plain-text area, a child of the window's widget
// placed in content coordinates. Keys that would run an editing command of their own (Return, Escape,
// Tab, Up and Down in a single line) are offered to `on_command` first by their command names.

#include "kiv-host/window/native_editor.h"

#include <memory>

class QWidget;

namespace kiv_host::qt {

std::shared_ptr<window::NativeEditor> make_qt_editor(QWidget* parent, bool multi_line);

}  // namespace kiv_host::qt
