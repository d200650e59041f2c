#pragma once
// The JSON value of the system: objects keep their keys in insertion order and numbers keep whether
// they were written as integers or as floating point. The library's own `==` treats 1 and 1.0 as
// equal and compares objects key by key in order; the system needs neither, so equality goes through
// `json_equal`. Objects are `JsonObjectMap`s: ordered like the library's `ordered_json`, but a key
// is found without walking the members, so reading or building an object is linear in its size.

#include "kiv-core/element/json_object.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kiv_core::element {

// Structural equality: numbers compare only integer with integer (signed and unsigned alike) or
// floating point with floating point; objects compare by size and then key by key, whatever the order
// of their keys; arrays element by element.
bool json_equal(const Json& a, const Json& b);

// The compact JSON text (no spaces; strings quoted and escaped).
std::string json_text(const Json& value);

// The compact JSON text cut to its first 40 characters (never inside a character), followed by
// "…" when it was longer.
std::string json_text_cut(const Json& value);

// Cuts a text to its first `max_chars` UTF-8 characters, adding "…" when anything was cut.
std::string cut_chars(std::string_view text, size_t max_chars);

}  // namespace kiv_core::element

// Reading and writing JSON text are instantiated once, in json.cpp, rather than in every file that
// parses or dumps a value (the texts the system reads come as characters or as a string's
// characters).
extern template class nlohmann::detail::lexer<kiv_core::element::Json,
                                              nlohmann::detail::iterator_input_adapter<const char*>>;
extern template class nlohmann::detail::parser<kiv_core::element::Json,
                                               nlohmann::detail::iterator_input_adapter<const char*>>;
extern template class nlohmann::detail::lexer<kiv_core::element::Json,
                                              nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
extern template class nlohmann::detail::parser<kiv_core::element::Json,
                                               nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
extern template class nlohmann::detail::serializer<kiv_core::element::Json>;
