#include "kiv-base/kit/syntax/syntax.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace kiv_base::syntax {

namespace {

std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Names that other tools give languages, mapped to what the grammar set knows them by.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> ALIASES = {{
    {"c#", "cs"},          {"f#", "fs"},        {"jsx", "tsx"},        {"mjs", "js"},
    {"cjs", "js"},         {"c++", "cpp"},      {"vue", "html"},       {"objc", "m"},
    {"make", "Makefile"},  {"shell", "sh"},     {"jsonc", "json"},     {"json5", "json"},
    {"golang", "go"},      {"csharp", "cs"},    {"fsharp", "fs"},      {"docker", "Dockerfile"},
    {"svelte", "html"},    {"console", "sh"},   {"shellscript", "sh"}, {"objective-c", "m"},
}};

}  // namespace

const kiv_grammar::GrammarSet& syntaxes() { return kiv_grammar::GrammarSet::builtin(); }

bool syntaxes_loaded() { return kiv_grammar::GrammarSet::builtin_loaded(); }

bool plain(std::string_view name) {
    const auto lower = ascii_lower(name);
    return lower.empty() || lower == "txt" || lower == "text" || lower == "plain" || lower == "plaintext";
}

const Syntax* find_syntax(std::string_view name) {
    const auto trimmed = trim(name);
    if (plain(trimmed)) return nullptr;
    const auto lower = ascii_lower(trimmed);
    std::string_view search = trimmed;
    for (const auto& [alias, target] : ALIASES) {
        if (alias == lower) search = target;
    }
    const auto* found = syntaxes().find(search);
    if (!found || found->name() == "Plain Text") return nullptr;
    return found;
}

Parse Parse::start(const Syntax& syntax) {
    auto state = kiv_grammar::State::start(syntax);
    auto scopes = std::vector<kiv_grammar::Scope>(state.scopes().begin(), state.scopes().end());
    return Parse{std::move(state), std::move(scopes)};
}

TokenSpans highlight_line(Parse& parse, std::string_view line) {
    thread_local std::vector<kiv_grammar::ScopeOp> ops;
    ops.clear();
    kiv_grammar::parse_line(parse.state, line, ops);
    TokenSpans spans;
    auto add = [&](size_t start, size_t end) {
        if (end <= start) return;
        auto found = token_of(parse.scopes);
        if (!found) return;
        found = Token::settle(*found, trim(line.substr(start, end - start)));
        if (!found) return;
        if (!spans.empty() && spans.back().end == start && spans.back().token == *found) {
            spans.back().end = end;
        } else {
            spans.push_back({start, end, *found});
        }
    };
    size_t at = 0;
    for (const auto& op : ops) {
        add(at, op.offset);
        at = std::max<size_t>(at, op.offset);
        if (op.kind == kiv_grammar::ScopeOp::Kind::Push) {
            parse.scopes.push_back(op.scope);
        } else if (!parse.scopes.empty()) {
            parse.scopes.pop_back();
        }
    }
    add(at, line.size());
    return spans;
}

TokenSpans keep_before(const TokenSpans& spans, size_t a) {
    TokenSpans kept;
    for (const auto& span : spans) {
        if (span.start < a) kept.push_back({span.start, std::min(span.end, a), span.token});
    }
    return kept;
}

TokenSpans keep_after(const TokenSpans& spans, size_t b, size_t c) {
    TokenSpans kept;
    for (const auto& span : spans) {
        if (span.end > b) kept.push_back({span.start >= b ? c + (span.start - b) : c, span.end - b + c, span.token});
    }
    return kept;
}

}  // namespace kiv_base::syntax
