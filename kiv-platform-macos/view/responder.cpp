#include "kiv-platform-macos/view/responder.h"

#include "kiv-platform-macos/view/kiv_view.h"

namespace kiv_platform_macos::view {

using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;

std::shared_ptr<SurfaceLink> input_surface(KivView& v) {
    if (auto s = v.owning_surface()) return s;
    return v.window_surface();
}

std::shared_ptr<SurfaceLink> keyboard_surface(KivView& v) {
    if (auto s = input_surface(v)) return s;
    for (NativeView* up = v.superview(); up; up = up->superview())
        if (auto* node = KivView::from(up))
            if (auto s = input_surface(*node)) return s;
    return nullptr;
}

bool accepts_first_responder(KivView& v, bool is_key_stop, bool clicking, bool editing) {
    if (v.id() != 1 && !is_key_stop) return false;
    if (!keyboard_surface(v)) return false;
    return !(editing && clicking);
}

namespace {

void set_focused(KivView& v, SurfaceLink& surface, bool on) {
    auto& bits = v.state().state_bits;
    uint16_t next = on ? uint16_t(bits | FOCUSED) : uint16_t(bits & ~FOCUSED);
    if (next != bits) {
        bits = next;
        if (surface.has_engine()) surface.set_states(v.id(), bits);
    }
    if (v.id() != 1) surface.event(v.id(), on ? EventKind::Focus : EventKind::Blur, EventPayload());
}

}  // namespace

void become_first_responder(KivView& v) {
    v.make_first_responder(v.shared_from_this());
    if (auto surface = keyboard_surface(v)) set_focused(v, *surface, true);
}

void resign_first_responder(KivView& v) {
    if (v.first_responder().get() == &v) v.make_first_responder(nullptr);
    if (auto surface = keyboard_surface(v)) set_focused(v, *surface, false);
}

}  // namespace kiv_platform_macos::view
