#pragma once
// The grammar adapter: the only code that talks to the grammar-based highlighter. Languages are found
// by name or extension, lines are parsed from a saved state, and their scopes become token spans.

#include <cstddef>
#include <string_view>
#include <vector>

#include "kiv-base/kit/syntax/token.h"
#include "kiv-grammar/grammar.h"

namespace kiv_base::syntax {

using Syntax = kiv_grammar::Grammar;

// The highlighter's grammar set, built once on first use (safely against concurrent first use).
const kiv_grammar::GrammarSet& syntaxes();
// Whether the grammar set has been built already; never builds it.
bool syntaxes_loaded();

// Whether `name` stands for plain text: empty, or txt, text, plain or plaintext in any case.
bool plain(std::string_view name);

// The grammar for a language name or file extension (with the usual aliases: jsx, c#, shell, …);
// nullptr when the text is to be shown unhighlighted.
const Syntax* find_syntax(std::string_view name);

// The highlighter's state at the end of a line: the parser's state and the scope stack. Highlighters
// keep one per cached line and resume from it.
struct Parse {
    kiv_grammar::State state;
    std::vector<kiv_grammar::Scope> scopes;

    // The state before the first line of a text.
    static Parse start(const Syntax& syntax);
    friend bool operator==(const Parse&, const Parse&) = default;
};

// A byte range of a line or text and its token.
struct TokenSpan {
    size_t start = 0;
    size_t end = 0;
    Token token = Token::Comment;
    friend bool operator==(const TokenSpan&, const TokenSpan&) = default;
};
// Ordered, not overlapping; two lists are equal when they have the same spans.
using TokenSpans = std::vector<TokenSpan>;

// Highlights one line (with its line break) from `parse`, leaving `parse` at the line's end: each
// stretch between scope changes gets the token of its scope stack settled by its trimmed text; spans
// without a token are left out and a span that continues the previous one with the same token
// extends it.
TokenSpans highlight_line(Parse& parse, std::string_view line);

// The spans of an edited line that lie before the edit's start `a`, cut at `a`.
TokenSpans keep_before(const TokenSpans& spans, size_t a);
// The spans of an edited line that reach past the end `b` of the replaced bytes, moved to follow the
// new text that now ends at `c`.
TokenSpans keep_after(const TokenSpans& spans, size_t b, size_t c);

}  // namespace kiv_base::syntax
