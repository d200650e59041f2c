#include "kiv-platform-macos/keymap/keymap.h"

#include "kiv-core/text/unicode.h"
#include "kiv-host/window/host_window.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/input/input.h"
#include "kiv-platform-macos/input/keyboard.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/view/surface_link.h"

#include <array>

namespace kiv_platform_macos::keymap {

using kiv_core::keymap::Found;
using kiv_core::keymap::Key;
using kiv_core::keymap::KeyKind;
using kiv_core::keymap::Keystroke;

namespace {

struct NamedKeyCode {
    uint16_t code;
    KeyKind kind;
};

// Sized by its entries: a spare zeroed entry would name key code 0, the A key, as a named key.
constexpr NamedKeyCode NAMED_KEY_CODES[] = {
    {0x24, KeyKind::Enter},
    {0x4C, KeyKind::Enter},  // keypad Enter
    {0x30, KeyKind::Tab},
    {0x33, KeyKind::Backspace},
    {0x35, KeyKind::Escape},
    {0x75, KeyKind::Delete},
    {0x72, KeyKind::Insert},  // Help
    {0x73, KeyKind::Home},
    {0x77, KeyKind::End},
    {0x74, KeyKind::PageUp},
    {0x79, KeyKind::PageDown},
    {0x7B, KeyKind::Left},
    {0x7C, KeyKind::Right},
    {0x7D, KeyKind::Down},
    {0x7E, KeyKind::Up},
};

// F1 to F20 in order.
constexpr std::array<uint16_t, 20> FUNCTION_KEY_CODES{0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62,
                                                      0x64, 0x65, 0x6D, 0x67, 0x6F, 0x69, 0x6B,
                                                      0x71, 0x6A, 0x40, 0x4F, 0x50, 0x5A};

constexpr uint16_t SPACE_KEY_CODE = 0x31;

bool printable(char32_t c) { return c >= 0x21 && c <= 0x7E; }

// The character the key types without Shift, as the US layout pairs them: Shift is carried as a flag,
// so Shift+1 is the keystroke shift + 1, not "!".
char32_t unshifted(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    for (char32_t base = 0x21; base <= 0x7E; ++base)
        if (base != c && kiv_core::keymap::shifted(base) == c) return base;
    return c;
}

}  // namespace

std::optional<Keystroke> keystroke_of(const kiv_host::window::Event& event) {
    Keystroke k;
    k.modifiers = input::modifiers_of(event.modifier_flags);
    uint16_t code = event.key_code;
    for (const auto& named : NAMED_KEY_CODES)
        if (named.code == code) {
            k.key.kind = named.kind;
            return k;
        }
    for (size_t i = 0; i < FUNCTION_KEY_CODES.size(); ++i)
        if (FUNCTION_KEY_CODES[i] == code) {
            k.key = Key{KeyKind::F, 0, uint8_t(i + 1)};
            return k;
        }
    if (code == SPACE_KEY_CODE) {
        k.key = Key{KeyKind::Char, U' ', 0};
        return k;
    }
    const auto& text = event.characters_ignoring_modifiers;
    char32_t c = text.empty() ? 0 : kiv_core::text::decode_utf8(text);
    if (k.modifiers.shift) c = unshifted(c);
    if (printable(c)) {
        if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
        k.key = Key{KeyKind::Char, c, 0};
        return k;
    }
    // A layout without these characters (Cyrillic, Greek): shortcuts written with US characters still
    // work through the character the US layout has on the same key.
    if (code <= 0x32 && code != 10) {
        auto sym = kiv_host::window::keysym_for_key_code(code);
        if (sym && printable(char32_t(*sym))) {
            k.key = Key{KeyKind::Char, char32_t(*sym), 0};
            return k;
        }
    }
    return std::nullopt;
}

std::shared_ptr<KeyMap> KeyMap::create(kiv_host::window::KeyMonitor& monitor,
                                       std::weak_ptr<view::SurfaceLink> surface) {
    return std::shared_ptr<KeyMap>(new KeyMap(monitor, std::move(surface)));
}

KeyMap::~KeyMap() { clear(); }

void KeyMap::set(Bindings bindings) {
    if (!bindings || bindings->empty()) return clear();
    m_bindings = std::move(bindings);
    if (m_monitor) return;
    // The monitor holds the map weakly: one that outlives it passes every event through.
    std::weak_ptr<KeyMap> weak = weak_from_this();
    m_monitor = m_keys.add_key_monitor(
        [weak](kiv_host::window::HostWindow* window, const kiv_host::window::Event& e) {
            if (e.type != kiv_host::window::EventType::KeyDown) return false;
            auto self = weak.lock();
            return self && self->pressed(window, e);
        });
}

void KeyMap::clear() {
    m_bindings.reset();
    if (m_monitor) m_keys.remove_monitor(*m_monitor);
    m_monitor.reset();
}

bool KeyMap::pressed(kiv_host::window::HostWindow* window, const kiv_host::window::Event& event) {
    auto bindings = m_bindings;
    auto surface = m_surface.lock();
    if (!bindings || !surface || !window) return false;
    std::shared_ptr<view::KivView> root;
    for (auto candidate : {surface->key_root(), surface->root_view()})
        if (candidate && candidate->window() == window) {
            root = candidate;
            break;
        }
    if (!root) return false;
    if (m_keyboard_used) m_keyboard_used();
    if (m_blocked && m_blocked(window)) return false;
    // Pointer and drop handling now look at the window the keys went to.
    if (auto* in = surface->input_state()) in->set_event_root(root == surface->root_view() ? nullptr : root);

    bool foreign = false;
    if (auto responder = root->first_responder()) {
        if (!root->contains(responder.get())) return false;
        foreign = !responder->is_ours();
        // An input method is composing: its keys belong to the composition.
        if (foreign && m_composing && m_composing(*responder)) return false;
    }
    if (input::control_activation_target(*surface, *root, event)) return false;

    auto stroke = keystroke_of(event);
    if (!stroke) return false;
    auto found = kiv_core::keymap::find_in(*bindings, root->id(), *stroke, foreign, event.is_repeat);
    auto command = [&] {
        surface->event(1, kiv_core::ops::EventKind::KeyCommand,
                       kiv_core::ops::payload::Value{kiv_core::ops::PayloadValue::number(found.command)});
    };
    switch (found.kind) {
    case Found::Kind::NoMatch: return false;
    case Found::Kind::Consume: return true;
    case Found::Kind::Run: command(); return true;
    case Found::Kind::RunAndPass: command(); return false;
    }
    return false;
}

}  // namespace kiv_platform_macos::keymap
