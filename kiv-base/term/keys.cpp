#include "kiv-base/term/keys.h"

namespace kiv_base::term::keys {

std::string KeyBytes::encode(bool application_cursor_keys) const {
    if (kind == Kind::Bytes) return bytes;
    return std::string(application_cursor_keys ? "\x1bO" : "\x1b[") + letter;
}

std::vector<std::pair<std::string, KeyBytes>> bindings(bool apple_keys) {
    std::vector<std::pair<std::string, KeyBytes>> out = {
        {"enter", KeyBytes::fixed("\r")},
        {"backspace", KeyBytes::fixed("\x7f")},
        {"tab", KeyBytes::fixed("\t")},
        {"shift+tab", KeyBytes::fixed("\x1b[Z")},
        {"escape", KeyBytes::fixed("\x1b")},
        {"up", KeyBytes::cursor('A')},
        {"down", KeyBytes::cursor('B')},
        {"right", KeyBytes::cursor('C')},
        {"left", KeyBytes::cursor('D')},
        {"home", KeyBytes::cursor('H')},
        {"end", KeyBytes::cursor('F')},
        {"delete", KeyBytes::fixed("\x1b[3~")},
        {"pageup", KeyBytes::fixed("\x1b[5~")},
        {"pagedown", KeyBytes::fixed("\x1b[6~")},
        {"alt+left", KeyBytes::fixed("\x1b" "b")},
        {"alt+right", KeyBytes::fixed("\x1b" "f")},
        {"alt+backspace", KeyBytes::fixed("\x1b\x7f")},
    };
    for (char c = 'a'; c <= 'z'; ++c) {
        if (c == 'q' && !apple_keys) continue;
        out.emplace_back(std::string("ctrl+") + c, KeyBytes::fixed(std::string(1, char(c - 'a' + 1))));
    }
    if (apple_keys) {
        out.emplace_back("cmd+backspace", KeyBytes::fixed("\x15"));
        out.emplace_back("cmd+left", KeyBytes::fixed("\x01"));
        out.emplace_back("cmd+right", KeyBytes::fixed("\x05"));
    }
    return out;
}

std::string Typed::take(const std::string& t) {
    const std::optional<std::string> previous = std::move(last);
    last.reset();
    size_t p = 0;
    if (previous && t.size() > previous->size() && t.compare(0, previous->size(), *previous) == 0) p = previous->size();
    if (!t.empty()) last = t;
    return t.substr(p);
}

std::string paste_bytes(std::string_view text, bool bracketed_paste) {
    constexpr std::string_view PASTE_START = "\x1b[200~";
    constexpr std::string_view PASTE_END = "\x1b[201~";
    std::string out;
    out.reserve(text.size() + 12);
    if (bracketed_paste) out += PASTE_START;
    const size_t body = out.size();
    // A marker inside the pasted text would end the paste early and run what follows it as typed
    // input: inside brackets every marker is dropped, also one that a dropped marker's two sides
    // would make. Any marker ends at the byte just added, so one look per byte keeps this linear.
    const auto push = [&](char c) {
        out.push_back(c);
        if (!bracketed_paste || out.size() - body < PASTE_END.size()) return;
        const std::string_view tail = std::string_view(out).substr(out.size() - PASTE_END.size());
        if (tail == PASTE_END || tail == PASTE_START) out.resize(out.size() - PASTE_END.size());
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            push('\r');
            ++i;
        } else if (text[i] == '\n') {
            push('\r');
        } else {
            push(text[i]);
        }
    }
    if (bracketed_paste) out += PASTE_END;
    return out;
}

}  // namespace kiv_base::term::keys
