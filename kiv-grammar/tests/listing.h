#pragma once
// Test helpers: a text parsed line by line into runs of text with the scopes in effect over them.

#include <string>
#include <string_view>
#include <vector>

#include "kiv-grammar/grammar.h"

namespace kiv_grammar::testing {

// A stretch of a line between two scope changes, with the scopes in effect (outermost first).
struct Run {
    std::string text;
    std::vector<std::string> scopes;
};

struct Parsed {
    std::vector<std::vector<ScopeOp>> ops;  // per line
    std::vector<State> states;              // after each line
    std::vector<Run> runs;                  // every line's runs, in order
};

// Splits `text` into lines that keep their line breaks.
std::vector<std::string> lines_of(std::string_view text);

// Parses `lines` from `state`, applying each line's scope changes to a scope stack to get its runs.
Parsed parse_lines(State state, const std::vector<std::string>& lines);

// The runs as a readable listing, one per line: `text` innermost.scope.
std::string listing(const std::vector<Run>& runs);

}  // namespace kiv_grammar::testing
