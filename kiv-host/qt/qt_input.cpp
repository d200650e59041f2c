#include "kiv-host/qt/qt_input.h"

#include "kiv-host/window/keys.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <cmath>

namespace kiv_host::qt {

namespace {

using window::Event;
using window::EventType;
namespace modifier = window::modifier;

// How far apart two presses may be and still count as one click series, in points.
constexpr double CLICK_SLOP = 4;

uint32_t flags_of(Qt::KeyboardModifiers m) {
    uint32_t out = 0;
    if (m & Qt::ShiftModifier) out |= modifier::SHIFT;
    if (m & Qt::ControlModifier) out |= modifier::CONTROL;
    if (m & Qt::AltModifier) out |= modifier::OPTION;
    if (m & Qt::MetaModifier) out |= modifier::COMMAND;
    if (m & Qt::KeypadModifier) out |= modifier::NUMERIC_PAD;
    return out;
}

int button_number(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton: return 0;
        case Qt::RightButton: return 1;
        case Qt::MiddleButton: return 2;
        case Qt::BackButton: return 3;
        case Qt::ForwardButton: return 4;
        default: return 2;
    }
}

uint32_t button_bits(Qt::MouseButtons buttons) {
    uint32_t out = 0;
    if (buttons & Qt::LeftButton) out |= 1u << 0;
    if (buttons & Qt::RightButton) out |= 1u << 1;
    if (buttons & Qt::MiddleButton) out |= 1u << 2;
    if (buttons & Qt::BackButton) out |= 1u << 3;
    if (buttons & Qt::ForwardButton) out |= 1u << 4;
    return out;
}

EventType down_type(int button) {
    return button == 0 ? EventType::LeftMouseDown : button == 1 ? EventType::RightMouseDown : EventType::OtherMouseDown;
}
EventType up_type(int button) {
    return button == 0 ? EventType::LeftMouseUp : button == 1 ? EventType::RightMouseUp : EventType::OtherMouseUp;
}

// X11 key symbols of Qt's non-printing keys, for events that carry no native key (synthetic ones, and
// platforms other than xcb).
uint32_t keysym_of_qt_key(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint32_t('a' + (key - Qt::Key_A));
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) return uint32_t(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 0xffbeu + uint32_t(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Return: return 0xff0d;
        case Qt::Key_Enter: return 0xff8d;
        case Qt::Key_Tab: return 0xff09;
        case Qt::Key_Backtab: return 0xff09;
        case Qt::Key_Backspace: return 0xff08;
        case Qt::Key_Escape: return 0xff1b;
        case Qt::Key_Delete: return 0xffff;
        case Qt::Key_Home: return 0xff50;
        case Qt::Key_End: return 0xff57;
        case Qt::Key_PageUp: return 0xff55;
        case Qt::Key_PageDown: return 0xff56;
        case Qt::Key_Left: return 0xff51;
        case Qt::Key_Up: return 0xff52;
        case Qt::Key_Right: return 0xff53;
        case Qt::Key_Down: return 0xff54;
        case Qt::Key_Help: return 0xff6a;
        case Qt::Key_Shift: return 0xffe1;
        case Qt::Key_Control: return 0xffe3;
        case Qt::Key_Alt: return 0xffe9;
        case Qt::Key_Meta: return 0xffeb;
        case Qt::Key_CapsLock: return 0xffe5;
        default: return 0;
    }
}

std::string utf8(const QString& text) { return text.toStdString(); }

Event key_event(const QKeyEvent& key, double now) {
    Event out;
    out.timestamp = now;
    uint32_t keysym = key.nativeVirtualKey();
    if (keysym == 0) keysym = keysym_of_qt_key(key.key());
    out.key_code = window::key_code_for_keysym(keysym).value_or(0xFFFF);
    out.modifier_flags = flags_of(key.modifiers());
    if (key.nativeModifiers() & 2u) out.modifier_flags |= modifier::CAPS_LOCK;  // X11's Lock bit
    const uint32_t own = window::modifier_for_keysym(keysym);
    if (own != 0) {
        // A modifier key changes the flags; the event carries them as they are after the change.
        out.type = EventType::FlagsChanged;
        if (key.type() != QEvent::KeyRelease)
            out.modifier_flags |= own;
        else
            out.modifier_flags &= ~own;
        return out;
    }
    out.type = key.type() == QEvent::KeyRelease ? EventType::KeyUp : EventType::KeyDown;
    out.is_repeat = key.isAutoRepeat();
    out.characters = utf8(key.text());
    // What the key types without Shift and the others: its own symbol for printing keys.
    if (keysym >= 0x20 && keysym < 0x7f)
        out.characters_ignoring_modifiers = std::string(1, char(keysym));
    else
        out.characters_ignoring_modifiers = out.characters;
    return out;
}

window::Phase phase_of(Qt::ScrollPhase phase) {
    switch (phase) {
        case Qt::ScrollBegin: return window::Phase::Began;
        case Qt::ScrollUpdate: return window::Phase::Changed;
        case Qt::ScrollEnd: return window::Phase::Ended;
        default: return window::Phase::None;
    }
}

}  // namespace

int ClickCounter::press(int button, geometry::Point location, double seconds) {
    const double interval = QApplication::doubleClickInterval() / 1000.0;
    const bool same = button == m_button && seconds - m_time <= interval &&
                      std::fabs(location.x - m_location.x) <= CLICK_SLOP &&
                      std::fabs(location.y - m_location.y) <= CLICK_SLOP;
    m_count = same ? m_count + 1 : 1;
    m_button = button;
    m_location = location;
    m_time = seconds;
    return m_count;
}

std::optional<Event> translate_input(const QEvent& event, ClickCounter& clicks, double now) {
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            const auto& mouse = static_cast<const QMouseEvent&>(event);
            Event out;
            out.timestamp = now;
            out.location = {mouse.position().x(), mouse.position().y()};
            out.modifier_flags = flags_of(mouse.modifiers());
            out.pressed_buttons = button_bits(mouse.buttons());
            out.pressure = mouse.buttons() ? 1.0 : 0.0;
            if (event.type() == QEvent::MouseMove) {
                const uint32_t held = out.pressed_buttons;
                out.type = (held & 1u)   ? EventType::LeftMouseDragged
                           : (held & 2u) ? EventType::RightMouseDragged
                           : held        ? EventType::OtherMouseDragged
                                         : EventType::MouseMoved;
                out.button_number = (held & 1u) ? 0 : (held & 2u) ? 1 : held ? 2 : 0;
                return out;
            }
            out.button_number = button_number(mouse.button());
            if (event.type() == QEvent::MouseButtonRelease) {
                out.type = up_type(out.button_number);
                out.click_count = clicks.count();  // a release carries its press's count
                return out;
            }
            // Qt reports the second press of a double click as its own kind; both are presses here.
            out.type = down_type(out.button_number);
            out.click_count = clicks.press(out.button_number, out.location, now);
            return out;
        }
        case QEvent::Enter: {
            const auto& enter = static_cast<const QEnterEvent&>(event);
            Event out;
            out.type = EventType::MouseEntered;
            out.timestamp = now;
            out.location = {enter.position().x(), enter.position().y()};
            out.modifier_flags = current_modifier_flags();
            return out;
        }
        case QEvent::Leave: {
            Event out;
            out.type = EventType::MouseExited;
            out.timestamp = now;
            out.modifier_flags = current_modifier_flags();
            return out;
        }
        case QEvent::Wheel: {
            const auto& wheel = static_cast<const QWheelEvent&>(event);
            Event out;
            out.type = EventType::ScrollWheel;
            out.timestamp = now;
            out.location = {wheel.position().x(), wheel.position().y()};
            out.modifier_flags = flags_of(wheel.modifiers());
            out.pressed_buttons = button_bits(wheel.buttons());
            if (!wheel.pixelDelta().isNull()) {
                // A touchpad: points, with the gesture's phases.
                out.precise_deltas = true;
                out.delta_x = wheel.pixelDelta().x();
                out.delta_y = wheel.pixelDelta().y();
            } else {
                // A wheel: one notch (15 degrees, 120 eighths) scrolls as many lines as the desktop
                // says, as in its other applications.
                const double lines = QApplication::wheelScrollLines() / 120.0;
                out.delta_x = wheel.angleDelta().x() * lines;
                out.delta_y = wheel.angleDelta().y() * lines;
            }
            if (wheel.phase() == Qt::ScrollMomentum)
                out.momentum_phase = window::Phase::Changed;
            else
                out.phase = phase_of(wheel.phase());
            return out;
        }
        // The shortcut map's offer of a press is that press.
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease: return key_event(static_cast<const QKeyEvent&>(event), now);
        case QEvent::NativeGesture: {
            const auto& gesture = static_cast<const QNativeGestureEvent&>(event);
            Event out;
            out.timestamp = now;
            out.location = {gesture.position().x(), gesture.position().y()};
            out.modifier_flags = flags_of(gesture.modifiers());
            if (gesture.gestureType() == Qt::ZoomNativeGesture) {
                out.type = EventType::Magnify;
                out.magnification = gesture.value();
            } else if (gesture.gestureType() == Qt::RotateNativeGesture) {
                out.type = EventType::Rotate;
                out.rotation = gesture.value();
            } else {
                return std::nullopt;
            }
            out.phase = window::Phase::Changed;
            return out;
        }
        default: return std::nullopt;
    }
}

window::DragInfo drag_info(const QEvent& event) {
    window::DragInfo out;
    const auto& drop = static_cast<const QDropEvent&>(event);
    out.location = {drop.position().x(), drop.position().y()};
    if (const QMimeData* data = drop.mimeData(); data && data->hasUrls()) {
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) out.file_uris.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    }
    const Qt::DropActions actions = drop.possibleActions();
    if (actions & Qt::CopyAction) out.operations |= window::drag_op::COPY | window::drag_op::GENERIC;
    if (actions & Qt::MoveAction) out.operations |= window::drag_op::MOVE;
    if (actions & Qt::LinkAction) out.operations |= window::drag_op::LINK;
    return out;
}

int drop_action_for(uint32_t operations) {
    if (operations & (window::drag_op::COPY | window::drag_op::GENERIC)) return Qt::CopyAction;
    if (operations & window::drag_op::MOVE) return Qt::MoveAction;
    if (operations & window::drag_op::LINK) return Qt::LinkAction;
    return Qt::IgnoreAction;
}

int cursor_shape_for(window::Cursor cursor) {
    using C = window::Cursor;
    switch (cursor) {
        case C::Arrow: return Qt::ArrowCursor;
        case C::IBeam: return Qt::IBeamCursor;
        case C::VerticalIBeam: return Qt::IBeamCursor;
        case C::Crosshair: return Qt::CrossCursor;
        case C::PointingHand: return Qt::PointingHandCursor;
        case C::OpenHand: return Qt::OpenHandCursor;
        case C::ClosedHand: return Qt::ClosedHandCursor;
        case C::NotAllowed: return Qt::ForbiddenCursor;
        case C::ResizeLeftRight:
        case C::ResizeLeft:
        case C::ResizeRight: return Qt::SizeHorCursor;
        case C::ResizeUpDown:
        case C::ResizeUp:
        case C::ResizeDown: return Qt::SizeVerCursor;
        case C::Copy: return Qt::DragCopyCursor;
        case C::Alias: return Qt::DragLinkCursor;
        case C::ContextualMenu: return Qt::ArrowCursor;
        case C::Hidden: return Qt::BlankCursor;
    }
    return Qt::ArrowCursor;
}

uint32_t current_modifier_flags() { return flags_of(QGuiApplication::queryKeyboardModifiers()); }

}  // namespace kiv_host::qt
