#include "kiv-base/rich_editor/extensions/keymap.h"

#include "kiv-core/log/log.h"
#include "kiv-core/text/unicode.h"

#include <fmt/format.h>

#include <atomic>

namespace kiv_base::rich_editor::extensions::keymap {

namespace {

constexpr std::string_view kKeymapLogTarget = "kiv_base::rich_editor::extensions::keymap";

std::atomic<uint64_t> g_keymap_plugin_counter{0};

std::string keymap_ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string keymap_prefixed(std::string key, bool shift, bool meta, bool ctrl, bool alt) {
    if (alt) key.insert(0, "Alt-");
    if (ctrl) key.insert(0, "Ctrl-");
    if (meta) key.insert(0, "Meta-");
    if (shift) key.insert(0, "Shift-");
    return key;
}

bool keymap_is_character_key(std::string_view name) {
    if (name.empty() || name == " ") return false;
    return kiv_core::text::utf8_length_at(name, 0) == name.size();
}

}  // namespace

std::string KeymapError::text() const {
    return fmt::format("unrecognized modifier `{}` in key binding `{}`", modifier, binding);
}

std::string KeymapError::debug_text() const {
    return fmt::format("UnknownModifier(\"{}\", \"{}\")", binding, modifier);
}

KeymapResult<std::string> normalize_key_name(std::string_view name, bool apple) {
    std::string_view key;
    std::string_view mods;
    if (!name.empty() && name.back() == '-' && (name.size() == 1 || name[name.size() - 2] == '-')) {
        key = "-";
        mods = name.size() >= 2 ? name.substr(0, name.size() - 2) : std::string_view();
    } else {
        const size_t dash = name.rfind('-');
        if (dash == std::string_view::npos) {
            key = name;
        } else {
            key = name.substr(dash + 1);
            mods = name.substr(0, dash);
        }
    }
    bool alt = false, ctrl = false, meta = false, shift = false;
    size_t start = 0;
    while (start <= mods.size()) {
        size_t end = mods.find('-', start);
        if (end == std::string_view::npos) end = mods.size();
        const std::string_view piece = mods.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        const std::string lower = keymap_ascii_lower(piece);
        if (lower == "a" || lower == "alt") {
            alt = true;
        } else if (lower == "c" || lower == "ctrl" || lower == "control") {
            ctrl = true;
        } else if (lower == "m" || lower == "meta" || lower == "cmd") {
            meta = true;
        } else if (lower == "s" || lower == "shift") {
            shift = true;
        } else if (lower == "mod") {
            (apple ? meta : ctrl) = true;
        } else {
            return KeymapError::unknown_modifier(std::string(name), std::string(piece));
        }
    }
    std::string base = key == "Space" ? std::string(" ") : std::string(key);
    return keymap_prefixed(std::move(base), shift, meta, ctrl, alt);
}

std::string modifiers(std::string_view name, const KeyEvent& event, bool shift) {
    return keymap_prefixed(std::string(name), shift && event.shift, event.meta, event.ctrl, event.alt);
}

KeymapResult<Keymap> Keymap::create(Bindings bindings, std::optional<bool> platform) {
    Keymap out;
    out.m_main.reserve(bindings.size());
    if (!platform) {
        out.m_apple.emplace();
        out.m_apple->reserve(bindings.size());
    }
    const bool main_apple = platform.value_or(false);
    for (Binding& binding : bindings) {
        if (out.m_apple) {
            auto name = normalize_key_name(binding.first, true);
            if (!name) return name.error();
            out.m_apple->insert_or_assign(std::move(name.value()), binding.second);
        }
        auto name = normalize_key_name(binding.first, main_apple);
        if (!name) return name.error();
        out.m_main.insert_or_assign(std::move(name.value()), std::move(binding.second));
    }
    return out;
}

bool Keymap::handle(const EditorState& state, const KeyEvent& event, Dispatch dispatch) const {
    const std::string base = event.key == "Space" ? std::string(" ") : event.key;
    const bool character = keymap_is_character_key(base);
    const bool use_apple = m_apple && ((event.primary && event.meta) || (!event.primary && event.ctrl));
    const Table& table = use_apple ? *m_apple : m_main;
    const auto run = [&](const std::string& name) {
        auto found = table.find(name);
        return found != table.end() && found->second && found->second(state, dispatch);
    };
    if (run(modifiers(base, event, true))) return true;
    if (!event.shift || !character) return false;
    const std::string lower = kiv_core::text::to_lower(base);
    if (lower != base && run(modifiers(lower, event, true))) return true;
    return run(modifiers(base, event, false));
}

bool run_with(const CommandFn& command, const EditorState& state, const state::DispatchFn* dispatch) {
    if (!dispatch || !*dispatch) return command(state, nullptr);
    const commands::DispatchFn ref(*dispatch);
    return command(state, &ref);
}

bool KeymapPlugin::handle_key_down(const EditorState& state, const KeyEvent& event,
                                   const state::DispatchFn* dispatch) const {
    if (!dispatch || !*dispatch) return m_keymap.handle(state, event, nullptr);
    const commands::DispatchFn ref(*dispatch);
    return m_keymap.handle(state, event, &ref);
}

std::shared_ptr<const state::PluginSpec> keymap_plugin(Keymap keymap) {
    const uint64_t n = g_keymap_plugin_counter.fetch_add(1);
    return std::make_shared<const KeymapPlugin>(state::PluginKey("keymap$" + std::to_string(n)), std::move(keymap));
}

std::shared_ptr<const state::PluginSpec> keymap(Bindings bindings) {
    Bindings kept;
    kept.reserve(bindings.size());
    for (Binding& binding : bindings) {
        auto name = normalize_key_name(binding.first, false);
        if (!name) {
            kiv_core::log::warn(kKeymapLogTarget, "{}", name.error().text());
            continue;
        }
        kept.push_back(std::move(binding));
    }
    auto built = Keymap::create(std::move(kept), std::nullopt);
    return keymap_plugin(built ? std::move(built.value()) : Keymap::empty());
}

}  // namespace kiv_base::rich_editor::extensions::keymap
