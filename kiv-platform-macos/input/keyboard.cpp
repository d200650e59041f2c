#include "kiv-platform-macos/input/keyboard.h"

#include "kiv-core/log/log.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/input/input.h"
#include "kiv-platform-macos/native/web_host.h"
#include "kiv-platform-macos/navigation/nav.h"
#include "kiv-platform-macos/scroll/scroll.h"
#include "kiv-platform-macos/text/selection.h"
#include "kiv-platform-macos/text_input/text_input.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/view/responder.h"
#include "kiv-platform-macos/view/surface_link.h"

#include <string>

namespace kiv_platform_macos::input {

using kiv_core::ops::EventKind;
using kiv_host::window::EventType;
namespace keys = kiv_host::window::key;
namespace modifier = kiv_host::window::modifier;

namespace {

constexpr uint32_t COMMAND_KEYS = modifier::CONTROL | modifier::OPTION | modifier::COMMAND;

bool is_activation_key(uint16_t code) {
    return code == keys::RETURN || code == keys::SPACE || code == keys::KEYPAD_ENTER;
}

// The characters whose US key codes the platform names: letters, digits and the plain punctuation.
bool us_character(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::u32string_view(U"`-=[]\\;',./").find(c) != std::u32string_view::npos;
}

}  // namespace

std::optional<ScrollKey> scroll_key(uint16_t code, uint32_t flags) {
    uint32_t mods = flags & (COMMAND_KEYS | modifier::SHIFT);
    bool plain = (mods & ~modifier::SHIFT) == 0;  // none or Shift
    if (plain) {
        switch (code) {
        case keys::UP: return ScrollKey{false, 0, -40};
        case keys::DOWN: return ScrollKey{false, 0, 40};
        case keys::LEFT: return ScrollKey{true, 0, -40};
        case keys::RIGHT: return ScrollKey{true, 0, 40};
        case keys::PAGE_UP: return ScrollKey{false, 1, -1};
        case keys::PAGE_DOWN: return ScrollKey{false, 1, 1};
        case keys::HOME: return ScrollKey{false, 2, 0};
        case keys::END: return ScrollKey{false, 3, 0};
        case keys::SPACE: return ScrollKey{false, 1, mods == modifier::SHIFT ? -1.0f : 1.0f};
        default: return std::nullopt;
        }
    }
    if (mods == modifier::OPTION && (code == keys::UP || code == keys::DOWN))
        return ScrollKey{false, 1, code == keys::UP ? -1.0f : 1.0f};
    if (mods == modifier::PRIMARY && (code == keys::UP || code == keys::DOWN))
        return ScrollKey{false, uint8_t(code == keys::UP ? 2 : 3), 0};
    return std::nullopt;
}

bool is_key_stop(const view::KivView& v) {
    const auto& st = v.state();
    if (st.tag == kiv_core::ops::Tag::List) return false;
    bool focusable = st.props->focusable.value_or(st.listeners.has(EventKind::Press));
    if (!focusable || st.props->accessibility.state.disabled) return false;
    if (!v.can_target() || v.hidden_or_has_hidden_ancestor()) return false;
    return v.seen_by_keys();
}

void focus(view::KivView& v) {
    auto old = v.first_responder();
    if (old.get() == &v) return;
    if (auto* before = old ? view::KivView::from(old.get()) : nullptr) view::resign_first_responder(*before);
    view::become_first_responder(v);
}

namespace {

// The current focus scope of a root view: its topmost open modal, else the root.
view::KivView& focus_scope(view::SurfaceLink& surface, view::KivView& root) {
    auto* nav = surface.nav();
    auto* scope = nav ? nav->scope(surface, root) : nullptr;
    return scope ? *scope : root;
}

view::KivView& top_view(view::KivView& v) {
    view::KivView* top = &v;
    while (auto* parent = top->parent_view()) top = parent;
    return *top;
}

}  // namespace

view::KivView* control_activation_target(view::SurfaceLink& surface, view::KivView& root,
                                         const kiv_host::window::Event& event) {
    if (!is_activation_key(event.key_code) || (event.modifier_flags & COMMAND_KEYS) != 0) return nullptr;
    auto responder = root.first_responder();
    if (!responder || !focus_scope(surface, root).contains(responder.get())) return nullptr;
    auto* v = view::KivView::from(responder.get());
    if (!v || !is_key_stop(*v) || !v->state().listeners.has(EventKind::Press)) return nullptr;
    return v;
}

void activate(view::SurfaceLink& surface, view::KivView& v, std::string_view source) {
    for (auto kind : {EventKind::PressDown, EventKind::PressUp, EventKind::Press}) {
        if (!v.state().listeners.has(kind)) continue;
        if (kiv_core::log::enabled(kiv_core::log::Level::Debug))
            kiv_core::log::write(kiv_core::log::Level::Debug, "kiv::input",
                                 std::string(kiv_core::ops::prop_name(kind)) + " on " +
                                     std::to_string(v.id()) + " (" + std::string(source) + ")");
        surface.event(v.id(), kind, {});
    }
}

bool takes_accessibility_press(view::SurfaceLink& surface, view::KivView& v) {
    const auto& st = v.state();
    if (!st.listeners.has(EventKind::Press) || st.props->accessibility.state.disabled) return false;
    if (!v.can_target() || v.hidden_or_has_hidden_ancestor()) return false;
    return focus_scope(surface, top_view(v)).contains(&v);
}

bool accessibility_press(view::SurfaceLink& surface, view::KivView& v) {
    if (!takes_accessibility_press(surface, v)) return false;
    activate(surface, v, "accessibility");
    return true;
}

bool has_key_focus(const view::KivView& v) {
    if (!v.window()) return false;
    return v.first_responder().get() == &v;
}

void focus_control(view::SurfaceLink&, view::KivView& v) {
    if (!is_key_stop(v) || has_key_focus(v) || !v.window()) return;
    focus(v);
}

void blur_control(view::SurfaceLink&, view::KivView& v) {
    if (!has_key_focus(v)) return;
    view::resign_first_responder(v);
    auto& top = top_view(v);
    view::become_first_responder(top);
}

void release_hidden_focus(view::SurfaceLink& surface) {
    auto release = [](view::KivView& root) {
        auto responder = root.first_responder();
        if (!responder || !root.contains(responder.get())) return;
        view::NativeView* up = responder.get();
        while (up && !view::KivView::from(up)) up = up->superview();
        auto* node = up ? view::KivView::from(up) : nullptr;
        if (!node || node == &root || node->seen_by_keys()) return;
        view::resign_first_responder(*node);
        view::become_first_responder(root);
    };
    if (auto root = surface.root_view()) release(*root);
}

void release_invalid_control_focus(view::SurfaceLink&, view::KivView& v) {
    if (v.state().tag == kiv_core::ops::Tag::List || is_key_stop(v)) return;
    if (v.id() == 1 || !has_key_focus(v)) return;
    view::resign_first_responder(v);
    view::become_first_responder(top_view(v));
}

bool takes_accessibility_show_menu(view::SurfaceLink& surface, view::KivView& v) {
    return v.state().listeners.has(EventKind::ContextMenu) && focus_scope(surface, top_view(v)).contains(&v);
}

namespace {

// Posts "onContextMenu" to a node that listens for it, anchored at the view's bottom-left corner,
// with no pointer (the menu then highlights its first item); `source` says who asked, for the log.
bool show_menu(view::SurfaceLink& surface, view::KivView& v, std::string_view source) {
    if (!takes_accessibility_show_menu(surface, v)) return false;
    // The anchor is measured in the geometry that shows: a scroll still waiting for its commit is
    // committed first.
    scroll::commit_ancestors(v);
    auto frame = v.frame();
    kiv_host::geometry::Point anchor{0.0, frame.height};
    kiv_host::geometry::Point in_root = anchor;
    for (view::KivView* up = &v; up && up->parent_view(); up = up->parent_view()) {
        auto f = up->frame();
        in_root.x += f.x;
        in_root.y += f.y;
        if (auto* parent = up->parent_view(); parent && parent->container()) {
            auto [ox, oy] = parent->container_bounds_origin();
            in_root.x -= ox;
            in_root.y -= oy;
        }
    }
    if (kiv_core::log::enabled(kiv_core::log::Level::Debug))
        kiv_core::log::write(kiv_core::log::Level::Debug, "kiv::input",
                             "onContextMenu on " + std::to_string(v.id()) + " (" + std::string(source) + ")");
    auto page = [](kiv_host::geometry::Point p) {
        return kiv_core::ops::PagePoint{kiv_core::geometry::Points(float(p.x)), kiv_core::geometry::Points(float(p.y))};
    };
    kiv_core::ops::ContextMenuEvent e{.position = page(anchor), .page_position = page(in_root)};
    surface.event(v.id(), EventKind::ContextMenu, kiv_core::ops::payload::ContextMenu{e});
    return true;
}

// The menu key, or Shift-F10, with none of Control, Option and Command.
bool is_menu_key(const kiv_host::window::Event& event) {
    if ((event.modifier_flags & COMMAND_KEYS) != 0) return false;
    if (event.key_code == keys::CONTEXT_MENU) return true;
    return event.key_code == keys::F10 && (event.modifier_flags & modifier::SHIFT) != 0;
}

}  // namespace

bool accessibility_show_menu(view::SurfaceLink& surface, view::KivView& v) {
    return show_menu(surface, v, "accessibility");
}

view::KivView* menu_key_target(view::SurfaceLink& surface, view::KivView& root, const kiv_host::window::Event& event) {
    if (!is_menu_key(event)) return nullptr;
    auto responder = root.first_responder();
    if (!responder || responder.get() == &root) return nullptr;
    auto& scope = focus_scope(surface, root);
    if (!scope.contains(responder.get())) return nullptr;
    // The focused view's own menu, else the one of the nearest view around it that has one, as a
    // secondary click on it would find; a list keeps the request to its rows.
    for (auto* v = view::KivView::from(responder.get()); v; v = v->parent_view()) {
        if (v->state().listeners.has(EventKind::ContextMenu)) return scope.contains(v) ? v : nullptr;
        if (v->state().tag == kiv_core::ops::Tag::List || v == &scope) return nullptr;
    }
    return nullptr;
}

bool key(view::SurfaceLink& surface, Input& input, const kiv_host::window::Event& event, bool down) {
    auto root = input.event_root();
    if (!root) return false;
    if (down && input.hooks().modality) input.hooks().modality(true);
    // A page holding the keyboard takes its keys (a press is a key down and up in the page).
    if (auto responder = root->first_responder(); responder && responder->view_class() == view::ViewClass::Foreign) {
        if (!down) {
            if (native::shows_page(*responder)) return true;
        } else if (native::key_to_page(*responder, event)) {
            return true;
        }
    }
    view::KivView* target = control_activation_target(surface, *root, event);
    view::KivView* menu_target = target ? nullptr : menu_key_target(surface, *root, event);
    // The release of an activation key or of a menu key that found a menu is swallowed.
    if (!down) return target || menu_target;
    if (target) {
        if (!event.is_repeat) activate(surface, *target, "keyboard");
        return true;
    }
    if (menu_target) {
        if (!event.is_repeat) show_menu(surface, *menu_target, "keyboard");
        return true;
    }
    namespace mod = kiv_host::window::modifier;
    // The pointer's text selection: the primary modifier with A selects the whole text, with C copies
    // it; Escape ends it.
    if (event.modifier_flags & mod::PRIMARY) {
        const auto k = shortcut_key(event);
        if (k == 'a' && input.select_all()) return true;
        if (k == 'c' && surface.clipboard() && input.copy(*surface.clipboard())) return true;
    } else if (event.key_code == keys::ESCAPE) {
        if (text::escape(input.selected())) return true;
        if (!input.area_selection().empty()) {
            input.area_selection().clear(surface);
            return true;
        }
    }
    if (navigation::key_pressed(surface, event)) return true;
    if (event.key_code == keys::TAB && !(event.modifier_flags & (mod::OPTION | mod::COMMAND))) {
        // Tab moves the keys from the focused key stop, or from the start of the window's views.
        view::NativeView* start = root.get();
        if (auto responder = root->first_responder())
            if (auto* focused = view::KivView::from(responder.get()); focused && is_key_stop(*focused)) start = focused;
        text_input::tab(surface, *start, (event.modifier_flags & mod::SHIFT) != 0);
        return true;
    }
    auto scroll = scroll_key(event.key_code, event.modifier_flags);
    if (!scroll) return false;
    auto responder = root->first_responder();
    if (responder && responder.get() != root.get()) {
        auto* focused = view::KivView::from(responder.get());
        // A native control that has the keys keeps them.
        if (!focused) return false;
        if (scroll::key_scroll(&surface, *focused, scroll->amount, scroll->horizontal, scroll->unit))
            return true;
    }
    auto hit = pick_in(*root, input.input_point());
    if (!hit) return false;
    return scroll::key_scroll(&surface, *hit->view, scroll->amount, scroll->horizontal, scroll->unit);
}

std::optional<uint16_t> us_key_code(char32_t c) {
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    if (c == 0 || c > 255 || !us_character(c)) return std::nullopt;
    return kiv_host::window::key_code_for_keysym(uint32_t(c));
}

std::optional<char> shortcut_key(const kiv_host::window::Event& event) {
    const auto& text = event.characters_ignoring_modifiers;
    if (text.empty()) return std::nullopt;
    auto first = static_cast<unsigned char>(text[0]);
    if (first < 128) return char(first >= 'A' && first <= 'Z' ? first - 'A' + 'a' : first);
    // Another layout's character: the US character on the same key.
    if (event.key_code > 50 || event.key_code == 10 || event.key_code == keys::RETURN ||
        event.key_code == keys::TAB || event.key_code == keys::SPACE)
        return std::nullopt;
    auto sym = kiv_host::window::keysym_for_key_code(event.key_code);
    if (!sym || *sym > 255 || !us_character(char32_t(*sym))) return std::nullopt;
    return char(*sym);
}

}  // namespace kiv_platform_macos::input
