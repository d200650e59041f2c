#pragma once
// Showing untrusted text inside a message without letting it break the message: quotes, backslashes
// and every unprintable character become escapes.

#include <string>
#include <string_view>

namespace kiv_package {

// The text with backslash escapes for quotes, backslashes, tabs, line breaks, NUL and other
// unprintable characters (as \u{hex}); printable non-ASCII characters stay as they are.
std::string escape_debug(std::string_view text);
// The text in double quotes, escaped the same way except that single quotes stay.
std::string debug_string(std::string_view text);

}  // namespace kiv_package

namespace kiv_package {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view bytes);

}  // namespace kiv_package
