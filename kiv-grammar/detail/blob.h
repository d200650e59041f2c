#pragma once

#include <span>

namespace kiv_grammar::detail {

// The packed grammars embedded in the library.
std::span<const unsigned char> grammar_blob();

}  // namespace kiv_grammar::detail
