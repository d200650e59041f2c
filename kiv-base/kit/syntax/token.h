#pragma once
// The token classes that code is coloured by: a small fixed set instead of a colour theme, the style
// each is drawn with, and how the highlighter's scopes become one.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kiv-grammar/scope.h"

namespace kiv_core::element::style {
class StyleRefinement;
}

namespace kiv_base::syntax {

// One token class, stored in one byte; a missing token is an empty optional.
class Token {
public:
    enum Value : uint8_t {
        Comment,
        Keyword,
        String,
        Constant,
        Function,
        Property,
        Type,
        Deleted,
        Bold,
        Italic,
        // Settled by the text it covers (see settle).
        Operator,
        StorageType,
    };

    constexpr Token(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // The style the token's text is drawn with: only the properties it sets (Operator and
    // StorageType set none).
    static kiv_core::element::style::StyleRefinement style(Token token);
    // The token refined by the text it covers, trimmed of white space: an Operator made of letters
    // only is a Keyword, another none; a StorageType that is a declaring word is a Keyword, another a
    // Type; every other token is unchanged.
    static std::optional<Token> settle(Token token, std::string_view text);

private:
    Value m_value;
};

// The token of one scope name, by its dotted prefix (first matching rule wins).
std::optional<Token> token(std::string_view scope_name);
std::optional<Token> token(kiv_grammar::Scope scope);

// The token of a scope stack (outermost first): that of the innermost scope that has one, looked up
// through this thread's cache of scopes.
std::optional<Token> token_of(std::span<const kiv_grammar::Scope> stack);

}  // namespace kiv_base::syntax
