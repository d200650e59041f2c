#include "kiv-base/kit/syntax/token.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "kiv-core/element/style/refinement.h"

namespace kiv_base::syntax {

namespace {

using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::StyleRefinement;

// Whether `name` is `prefix` or starts with it and a dot.
bool under(std::string_view name, std::string_view prefix) {
    return name.starts_with(prefix) && (name.size() == prefix.size() || name[prefix.size()] == '.');
}

bool under_any(std::string_view name, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return under(name, p); });
}

// A storage.type scope: bare or with only a language suffix it is settled by its text; with more
// parts it names what it declares.
Token storage_type(std::string_view name) {
    if (std::count(name.begin(), name.end(), '.') <= 2) return Token::StorageType;
    constexpr std::array<std::string_view, 13> declaring = {"class",     "enum",      "function", "impl",
                                                            "interface", "module",    "namespace", "struct",
                                                            "trait",     "type.type", "union",     "def",
                                                            "fn"};
    const auto rest = name.substr(std::string_view("storage.type.").size());
    const bool declares = std::any_of(declaring.begin(), declaring.end(), [&](std::string_view w) { return rest.starts_with(w); });
    return declares ? Token::Keyword : Token::Type;
}

bool all_ascii_letters(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

}  // namespace

StyleRefinement Token::style(Token token) {
    StyleRefinement r;
    auto coloured = [&](uint32_t light, uint32_t dark) { r.text_color(AdaptiveColor::rgb(light, dark)); };
    auto italic = [&] { r.css(kiv_core::style::StyleKey::FontStyle, "italic"); };
    switch (token) {
        case Comment: coloured(0x6e7781, 0x7d7a72); italic(); break;
        case Keyword: coloured(0x8250df, 0xc4a7ff); break;
        case String: coloured(0x116329, 0x9fd68a); break;
        case Constant: coloured(0x953800, 0xf5b27a); break;
        case Function: coloured(0x0550ae, 0x82b8ff); break;
        case Property: coloured(0x7d4e00, 0xf0c674); break;
        case Type: coloured(0x0a7285, 0x6fd3d8); break;
        case Deleted: coloured(0xcf222e, 0xf87171); break;
        case Bold: r.font_weight(700); break;
        case Italic: italic(); break;
        case Operator:
        case StorageType: break;
    }
    return r;
}

std::optional<Token> Token::settle(Token token, std::string_view text) {
    switch (token) {
        case Operator:
            if (all_ascii_letters(text)) return Token(Keyword);
            return std::nullopt;
        case StorageType: {
            constexpr std::array<std::string_view, 24> words = {
                "fn",    "let",   "var",    "mut",    "def",    "mod",     "val",      "func",
                "enum",  "impl",  "type",   "const",  "class",  "union",   "trait",    "async",
                "static", "struct", "module", "extern", "typedef", "function", "interface", "namespace"};
            return std::find(words.begin(), words.end(), text) != words.end() ? Token(Keyword) : Token(Type);
        }
        default: return token;
    }
}

std::optional<Token> token(std::string_view n) {
    if (under(n, "meta.object-literal.key") || under(n, "meta.mapping.key")) return Token::Property;
    if (under_any(n, {"punctuation", "invalid", "meta", "source", "text"})) return std::nullopt;
    if (under(n, "comment")) return Token::Comment;
    if (under(n, "string") || under(n, "constant.character.escape")) return Token::String;
    if (under(n, "keyword.operator")) return Token::Operator;
    if (under(n, "keyword")) return Token::Keyword;
    if (under(n, "storage.type")) return storage_type(n);
    if (under(n, "storage")) return Token::Keyword;
    if (under(n, "support.type.property-name")) return Token::Property;
    if (under(n, "support.constant")) return Token::Constant;
    if (under_any(n, {"support.function.builtin", "support.macro", "support.type"})) return Token::Type;
    if (under_any(n, {"support.class", "support.function"})) return Token::Function;
    if (under(n, "variable.other.constant")) return Token::Constant;
    if (under_any(n, {"variable.parameter", "variable.language", "variable.other.property",
                      "variable.other.object.property", "variable.other.member"})) {
        return Token::Property;
    }
    if (under(n, "variable.other") && n.ends_with(".shell")) return Token::Property;
    if (under(n, "variable.function")) return Token::Function;
    if (under_any(n, {"entity.name.tag.yaml", "entity.name.tag.toml"})) return Token::Property;
    if (under(n, "entity.name.tag")) return Token::Type;
    if (under(n, "entity.name.section")) return Token::Keyword;
    if (under(n, "entity.name.constant")) return Token::Constant;
    if (under_any(n, {"entity.name", "entity.other.inherited-class"})) return Token::Function;
    if (under(n, "entity.other.attribute-name")) return Token::Property;
    if (under(n, "constant")) return Token::Constant;
    if (under(n, "markup.heading")) return Token::Keyword;
    if (under(n, "markup.bold")) return Token::Bold;
    if (under(n, "markup.italic")) return Token::Italic;
    if (under(n, "markup.inserted")) return Token::String;
    if (under(n, "markup.deleted")) return Token::Deleted;
    return std::nullopt;
}

std::optional<Token> token(kiv_grammar::Scope scope) { return token(scope.name()); }

std::optional<Token> token_of(std::span<const kiv_grammar::Scope> stack) {
    // Each thread keeps its own map, so highlighting on workers takes no lock; it keeps every scope
    // the thread has seen.
    thread_local std::unordered_map<kiv_grammar::Scope, std::optional<Token>> TOKENS;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        auto found = TOKENS.find(*it);
        if (found == TOKENS.end()) found = TOKENS.emplace(*it, token(*it)).first;
        if (found->second) return found->second;
    }
    return std::nullopt;
}

}  // namespace kiv_base::syntax
