#include "input_support.h"

#include <fmt/format.h>

namespace kiv_platform_macos::testing {

std::shared_ptr<view::KivView> InputTest::add(uint32_t id, view::KivView& parent, float x, float y, float w,
                                              float h, std::initializer_list<EventKind> kinds,
                                              kiv_core::ops::Tag tag) {
    auto kind = tag == kiv_core::ops::Tag::Scroll ? view::ViewKind::Scroll : view::ViewKind::View;
    auto v = view::KivView::create(id, kind, tag);
    v->state().placement = {x, y, w, h, 0, 0};
    for (auto k : kinds) v->state().listeners.set(k, true);
    view::KivView::insert_before(v, parent, nullptr);
    // As the mounter reports a node's listeners.
    input->events_changed(*v);
    return v;
}

bool InputTest::send(EventType type, double x, double y, uint32_t flags, double ms, int button,
                     uint32_t pressed) {
    kiv_host::window::Event e;
    e.type = type;
    e.location = {x, y};
    e.modifier_flags = flags;
    e.timestamp = ms / 1000;
    e.button_number = button;
    e.click_count = 1;
    e.pressed_buttons = pressed;
    return surface->host.inject(*surface->window, e);
}

namespace {

std::string mods(const kiv_core::ops::Modifiers& m) {
    std::string out;
    if (m.control) out += "^";
    if (m.alt) out += "~";
    if (m.shift) out += "$";
    if (m.platform) out += "@";
    return out;
}

std::string detail_of(const kiv_core::ops::EventPayload& payload) {
    using namespace kiv_core::ops;
    auto pt = [](PagePoint p) { return fmt::format("({},{})", p.x.value, p.y.value); };
    if (auto* press = payload.get_if<payload::Press>()) {
        const auto& e = press->event;
        return fmt::format(" at {} page {}{}{}", pt(e.position), pt(e.page_position),
                           e.click_count != 1 ? fmt::format(" x{}", e.click_count) : "",
                           mods(e.modifiers).empty() ? "" : " " + mods(e.modifiers));
    }
    if (auto* mouse = payload.get_if<payload::Mouse>()) {
        const auto& e = mouse->event;
        std::string out = fmt::format(" at {} page {}", pt(e.position), pt(e.page_position));
        if (e.button) out += fmt::format(" button {}", mouse_button_name(*e.button));
        if (e.pressed_button) out += fmt::format(" held {}", mouse_button_name(*e.pressed_button));
        if (!mods(e.modifiers).empty()) out += " " + mods(e.modifiers);
        return out;
    }
    if (auto* menu = payload.get_if<payload::ContextMenu>()) {
        const auto& e = menu->event;
        return fmt::format(" at {} page {}{}", pt(e.position), pt(e.page_position),
                           mods(e.modifiers).empty() ? "" : " " + mods(e.modifiers));
    }
    if (auto* wheel = payload.get_if<payload::Wheel>()) {
        const auto& e = wheel->event;
        return fmt::format(" at {} page {} delta {} {}", pt(e.position), pt(e.page_position), pt(e.delta),
                           delta_mode_name(e.delta_mode));
    }
    if (auto* fields = payload.get_if<payload::Fields>()) {
        std::string out;
        for (const auto& f : fields->fields)
            out += fmt::format(" {}={}", f.name.view(), f.value.as_number().value_or(-1));
        return out;
    }
    return " " + debug_text(payload);
}

}  // namespace

std::vector<std::string> InputTest::posted(bool detail) {
    std::vector<std::string> out;
    for (size_t i = 0; i < surface->events.size(); ++i) {
        auto [node, kind] = surface->events[i];
        if (!show_focus && (kind == kiv_core::ops::EventKind::Focus || kind == kiv_core::ops::EventKind::Blur))
            continue;
        std::string line = fmt::format("{} {}", node, kiv_core::ops::prop_name(kind));
        if (detail) line += detail_of(surface->payloads[i]);
        out.push_back(line);
    }
    surface->events.clear();
    surface->payloads.clear();
    return out;
}

}  // namespace kiv_platform_macos::testing
