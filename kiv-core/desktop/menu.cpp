#include "kiv-core/desktop/menu.h"

namespace kiv_core::desktop {

bool Submenu::operator==(const Submenu& o) const {
    return label == o.label && enabled == o.enabled && items == o.items && icon == o.icon;
}

bool Tray::operator==(const Tray& o) const {
    const bool same_menu = menu == o.menu || (menu && o.menu && *menu == *o.menu);
    return icon == o.icon && tooltip == o.tooltip && title == o.title && placement == o.placement && same_menu &&
           click == o.click;
}


tl::expected<Shortcut, ShortcutError> Shortcut::parse(std::string_view text, bool apple) {
    auto keystroke = keymap::Keystroke::parse_with(text, apple);
    if (!keystroke) return tl::make_unexpected(ShortcutError(std::move(keystroke.error())));
    const keymap::Key& k = keystroke->key;
    Shortcut out;
    // The kinds line up but for `Space`, which a shortcut names on its own.
    auto kind = static_cast<uint8_t>(k.kind);
    if (k.kind == keymap::KeyKind::Char && k.character == U' ')
        out.key = Key{Key::Kind::Space, 0, 0};
    else if (k.kind == keymap::KeyKind::Char)
        out.key = Key{Key::Kind::Char, k.character, 0};
    else
        out.key = Key{static_cast<Key::Kind>(kind <= uint8_t(keymap::KeyKind::Insert) ? kind : kind + 1), 0, k.function};
    out.ctrl = keystroke->modifiers.control;
    out.alt = keystroke->modifiers.alt;
    out.shift = keystroke->modifiers.shift;
    out.meta = keystroke->modifiers.platform;
    return out;
}

tl::expected<bool*, std::string> modifier(std::string_view name, Shortcut& shortcut, bool apple) {
    keymap::Modifiers probe;
    auto flag = keymap::modifier(name, probe, apple);
    if (!flag) return tl::make_unexpected(std::move(flag.error()));
    if (*flag == &probe.control) return &shortcut.ctrl;
    if (*flag == &probe.alt) return &shortcut.alt;
    if (*flag == &probe.shift) return &shortcut.shift;
    return &shortcut.meta;
}

}  // namespace kiv_core::desktop
