#pragma once
// Qt's input events in the desktop numbering the platform code reads: virtual key codes through the one
// key table, modifier flag bits, button numbers and bits, click counts, scroll phases.

#include "kiv-host/window/event.h"
#include "kiv-host/window/host_window.h"

#include <optional>

class QEvent;

namespace kiv_host::qt {

// Counts successive presses of one button at about one place within the desktop's double-click time,
// as the platform's click count does (Qt itself tells only double clicks).
class ClickCounter {
public:
    int press(int button, geometry::Point location, double seconds);
    // The count of the latest press.
    int count() const { return m_count; }

private:
    int m_button = -1;
    geometry::Point m_location;
    double m_time = -1e9;
    int m_count = 0;
};

// The event for a Qt input event (mouse, wheel, key, enter and leave, zoom and rotate gestures), stamped
// `now` (media seconds); none for other events. Presses count clicks in `clicks`. A shortcut override
// (the shortcut map's look at a key press before its delivery) is that key's press.
std::optional<window::Event> translate_input(const QEvent& event, ClickCounter& clicks, double now);

// What a drag event offers: its local files as "file://" URIs, its place and its operations.
window::DragInfo drag_info(const QEvent& event);
// The Qt drop action for the operations a window takes (copy before move before link); none for none.
int drop_action_for(uint32_t operations);

// Qt's cursor shape for a desktop cursor (Qt::CursorShape as a number); the closest where Qt has no
// such shape (one-way resize arrows show the two-way ones).
int cursor_shape_for(window::Cursor cursor);

// The modifier flag bits Qt holds now.
uint32_t current_modifier_flags();

}  // namespace kiv_host::qt
