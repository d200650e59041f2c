#pragma once

// Forward declarations of kiv-grammar's public types.
namespace kiv_grammar {

class Scope;
struct ScopeOp;
class Grammar;
class GrammarSet;
class State;

namespace detail {
class Language;
struct Rule;
class Regex;
struct RawGrammar;
const RawGrammar* raw_grammar(const Grammar& grammar);
}  // namespace detail

}  // namespace kiv_grammar
