#pragma once
// What the terminal sends for keys without text, for typed text and for pastes. Every byte leaves the
// component as a "data" event; nothing is echoed.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::term::keys {

// What one key sends: fixed bytes, or a cursor key whose introducer follows the application cursor
// mode (CSI normally, SS3 while the mode is on).
struct KeyBytes {
    enum class Kind : uint8_t { Bytes, Cursor };
    Kind kind = Kind::Bytes;
    std::string bytes;
    char letter = 0;

    static KeyBytes fixed(std::string b) { return KeyBytes{Kind::Bytes, std::move(b), 0}; }
    static KeyBytes cursor(char l) { return KeyBytes{Kind::Cursor, {}, l}; }
    std::string encode(bool application_cursor_keys) const;
    bool operator==(const KeyBytes&) const = default;
};

// The key table in its fixed order: 17 keys, the control chords ("ctrl+q" only on Apple key
// conventions, where it does not stop the application), then the three command chords on Apple key
// conventions.
std::vector<std::pair<std::string, KeyBytes>> bindings(bool apple_keys);

// The typed-text state: the whole field text the previous change event reported.
struct Typed {
    std::optional<std::string> last;
    // The part of the field's whole text `t` to send; `last` follows.
    std::string take(const std::string& t);
};

// A paste as the program receives it: CR LF and lone LF become CR, and in bracketed paste mode the
// text is enclosed in the paste brackets.
std::string paste_bytes(std::string_view text, bool bracketed_paste);

}  // namespace kiv_base::term::keys
