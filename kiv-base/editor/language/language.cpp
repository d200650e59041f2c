#include "kiv-base/editor/language/language.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "kiv-base/editor/language/languages.h"
#include "kiv-core/element/ambient.h"

namespace kiv_base::editor::language {

namespace {

// The code point starting at byte i, and the byte after it.
char32_t lang_next(std::string_view t, size_t& i) {
    UChar32 c = 0;
    int32_t at = int32_t(i);
    U8_NEXT(t.data(), at, int32_t(t.size()), c);
    i = size_t(at);
    return c < 0 ? U'\uFFFD' : char32_t(c);
}

// The code point ending at byte `end`, and its start.
char32_t lang_prev(std::string_view t, size_t end, size_t& start) {
    UChar32 c = 0;
    int32_t at = int32_t(end);
    U8_PREV(t.data(), 0, at, c);
    start = size_t(at);
    return c < 0 ? U'\uFFFD' : char32_t(c);
}

bool lang_alnum(char32_t c) {
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC) || (U_GET_GC_MASK(UChar32(c)) & U_GC_N_MASK) != 0;
}

bool lang_space(char32_t c) { return u_isUWhiteSpace(UChar32(c)); }

std::string_view lang_trim_start(std::string_view t) {
    size_t i = 0;
    while (i < t.size()) {
        size_t next = i;
        if (!lang_space(lang_next(t, next))) break;
        i = next;
    }
    return t.substr(i);
}

std::string_view lang_trim_end(std::string_view t) {
    size_t end = t.size();
    while (end > 0) {
        size_t start = 0;
        if (!lang_space(lang_prev(t, end, start))) break;
        end = start;
    }
    return t.substr(0, end);
}

std::string_view lang_trim(std::string_view t) { return lang_trim_end(lang_trim_start(t)); }

bool lang_ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool lang_any_ieq(const std::vector<std::string_view>& keys, std::string_view input) {
    return std::any_of(keys.begin(), keys.end(), [&](std::string_view k) { return lang_ieq(k, input); });
}

bool lang_ends(std::string_view t, std::string_view s) { return t.size() >= s.size() && t.substr(t.size() - s.size()) == s; }

bool lang_starts(std::string_view t, std::string_view s) { return t.substr(0, s.size()) == s; }

bool lang_ends_with_any_word(std::string_view t, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return ends_with_word(t, w); });
}

bool lang_starts_with_any_word(std::string_view t, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return starts_with_word(t, w); });
}

const LanguageConfig* lang_find_in(const std::vector<const LanguageConfig*>& records, std::string_view input) {
    for (const LanguageConfig* r : records) {
        if (lang_ieq(r->name, input) || lang_any_ieq(r->aliases, input) || lang_any_ieq(r->extensions, input)) return r;
    }
    const size_t cut = input.find_last_of("/\\");
    const std::string_view file = cut == std::string_view::npos ? input : input.substr(cut + 1);
    if (file.empty()) return nullptr;
    for (const LanguageConfig* r : records) {
        if (lang_any_ieq(r->file_names, file)) return r;
    }
    for (size_t dot = file.find('.'); dot != std::string_view::npos; dot = file.find('.', dot + 1)) {
        const std::string_view suffix = file.substr(dot + 1);
        for (const LanguageConfig* r : records) {
            if (lang_any_ieq(r->extensions, suffix)) return r;
        }
    }
    return nullptr;
}

const std::vector<const LanguageConfig*>& lang_builtin_refs() {
    static const std::vector<const LanguageConfig*> refs = [] {
        std::vector<const LanguageConfig*> out;
        for (const LanguageConfig& c : languages::builtin()) out.push_back(&c);
        return out;
    }();
    return refs;
}

const LanguageConfig* lang_named(std::string_view name) {
    for (const LanguageConfig& c : languages::builtin()) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

Syntax lang_grammar_of(const LanguageConfig& c) {
    if (c.syntax.empty()) return Syntax{Syntax::None{}};
    return Syntax{Syntax::Grammar{c.syntax}};
}

}  // namespace

// ---- shared pieces ----

bool starts_with_word(std::string_view t, std::string_view w) {
    if (!lang_starts(t, w)) return false;
    if (t.size() == w.size()) return true;
    size_t i = w.size();
    const char32_t c = lang_next(t, i);
    return !lang_alnum(c) && c != U'_';
}

bool ends_with_word(std::string_view t, std::string_view w) {
    if (!lang_ends(t, w)) return false;
    if (t.size() == w.size()) return true;
    size_t start = 0;
    const char32_t c = lang_prev(t, t.size() - w.size(), start);
    return !lang_alnum(c) && c != U'_' && c != U'.';
}

std::optional<std::string_view> open_tag_at_end(std::string_view t) {
    if (t.empty() || t.back() != '>') return std::nullopt;
    const size_t close = t.size() - 1;
    if (close > 0 && (t[close - 1] == '-' || t[close - 1] == '/' || t[close - 1] == '=')) return std::nullopt;
    const size_t lt = close == 0 ? std::string_view::npos : t.rfind('<', close - 1);
    if (lt == std::string_view::npos) return std::nullopt;
    if (lt > 0) {
        size_t start = 0;
        const char32_t c = lang_prev(t, lt, start);
        if (lang_alnum(c) || c == U'$' || c == U'.' || c == U'_') return std::nullopt;
    }
    const std::string_view r = t.substr(lt + 1, close - lt - 1);
    if (!r.empty() && (r[0] == '/' || r[0] == '?' || r[0] == '!')) return std::nullopt;
    size_t end = 0;
    while (end < r.size()) {
        size_t next = end;
        const char32_t c = lang_next(r, next);
        if (!(lang_alnum(c) || c == U'-' || c == U'.' || c == U':' || c == U'_')) break;
        end = next;
    }
    const std::string_view name = r.substr(0, end);
    if (name.empty()) return r.empty() ? std::optional<std::string_view>(name) : std::nullopt;
    if (end == r.size()) return name;
    size_t next = end;
    if (lang_space(lang_next(r, next))) return name;
    return std::nullopt;
}

// ---- rules ----

namespace rules {

bool ends_with_colon(std::string_view, std::string_view t) { return lang_ends(t, ":"); }
bool ends_with_arrow(std::string_view, std::string_view t) { return lang_ends(t, "->"); }

bool haskell_indent(std::string_view, std::string_view t) {
    if (lang_ends_with_any_word(t, {"where", "do", "of", "let", "then", "else"})) return true;
    return lang_ends(t, "=") && !lang_ends(t, "==");
}

bool lua_indent(std::string_view, std::string_view t) {
    if (lang_ends_with_any_word(t, {"then", "do", "else", "repeat"})) return true;
    if (!lang_ends(t, ")")) return false;
    // One of the line's maximal runs of letters, digits and "_" is "function".
    const auto in_run = [](char32_t c) { return lang_alnum(c) || c == U'_'; };
    size_t i = 0;
    while (i < t.size()) {
        size_t next = i;
        if (!in_run(lang_next(t, next))) {
            i = next;
            continue;
        }
        const size_t run = i;
        while (i < t.size()) {
            next = i;
            if (!in_run(lang_next(t, next))) break;
            i = next;
        }
        if (t.substr(run, i - run) == "function") return true;
    }
    return false;
}

bool julia_indent(std::string_view, std::string_view t) {
    if (ends_with_word(t, "do")) return true;
    return lang_starts_with_any_word(t, {"function", "if", "elseif", "else", "for", "while", "begin", "let", "module",
                                         "struct", "mutable", "try", "catch", "finally", "macro", "quote"}) &&
           !ends_with_word(t, "end");
}

bool fish_indent(std::string_view, std::string_view t) {
    return lang_starts_with_any_word(t, {"function", "if", "else", "while", "for", "switch", "case", "begin"}) &&
           !ends_with_word(t, "end");
}

bool elixir_indent(std::string_view, std::string_view t) {
    return lang_ends_with_any_word(t, {"do", "else", "after", "rescue", "catch", "fn"}) || lang_ends(t, "->");
}

bool shell_indent(std::string_view, std::string_view t) {
    if (lang_ends(t, ";;")) t = lang_trim_end(t.substr(0, t.size() - 2));
    if (lang_ends_with_any_word(t, {"then", "do", "else", "in"})) return true;
    return lang_ends(t, ")") && t.find('(') == std::string_view::npos && !lang_starts(t, "$");
}

bool ruby_indent(std::string_view, std::string_view t) {
    if (lang_ends(t, "|") && t.size() > 1) {
        const size_t other = t.rfind('|', t.size() - 2);
        if (other != std::string_view::npos) t = lang_trim_end(t.substr(0, other));
    }
    if (ends_with_word(t, "do") || lang_ends(t, "{")) return true;
    static constexpr std::array<std::string_view, 16> OPENERS = {"def",  "class", "module", "if",    "unless", "while",
                                                                 "until", "for",  "case",   "begin", "else",   "elsif",
                                                                 "when", "in",    "rescue", "ensure"};
    for (const std::string_view w : OPENERS) {
        if (!starts_with_word(t, w)) continue;
        if (ends_with_word(t, "end")) return false;
        if (w == "def") {
            if (t.find(") = ") != std::string_view::npos) return false;
            if (t.find('(') != std::string_view::npos) return true;
            return t.find(" = ") == std::string_view::npos;
        }
        return true;
    }
    return false;
}

namespace {
bool yaml_opens(std::string_view t) { return lang_ends(t, ":") || t == "-" || lang_ends(t, " -"); }
}  // namespace

bool yaml_indent(std::string_view, std::string_view t) {
    if (yaml_opens(t)) return true;
    size_t end = t.size();
    while (end > 0 && ((t[end - 1] >= '0' && t[end - 1] <= '9') || t[end - 1] == '+' || t[end - 1] == '-')) --end;
    if (end == 0 || (t[end - 1] != '|' && t[end - 1] != '>')) return false;
    return yaml_opens(lang_trim_end(t.substr(0, end - 1)));
}

bool make_indent(std::string_view line, std::string_view t) {
    if (!line.empty()) {
        size_t i = 0;
        if (lang_space(lang_next(line, i))) return false;
    }
    const size_t colon = t.find(':');
    if (colon == std::string_view::npos) return false;
    if (t.substr(0, colon).find('=') != std::string_view::npos) return false;
    const std::string_view from = t.substr(colon);
    return !lang_starts(from, ":=") && !lang_starts(from, "::=");
}

bool jsx_indent(std::string_view, std::string_view t) { return open_tag_at_end(t).has_value(); }

bool xml_indent(std::string_view, std::string_view t) {
    const auto tag = open_tag_at_end(t);
    return tag && !tag->empty();
}

bool html_indent(std::string_view, std::string_view t) {
    const auto tag = open_tag_at_end(t);
    if (!tag || tag->empty()) return false;
    static constexpr std::array<std::string_view, 14> VOID = {"area", "base",  "br",   "col",  "embed",  "hr",    "img",
                                                              "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::none_of(VOID.begin(), VOID.end(), [&](std::string_view v) { return lang_ieq(v, *tag); });
}

bool python_outdent(std::string_view, std::string_view t) {
    return lang_starts_with_any_word(t, {"else", "elif", "except", "finally"});
}
bool lua_outdent(std::string_view, std::string_view t) {
    return lang_starts_with_any_word(t, {"end", "else", "elseif", "until"});
}
bool ruby_outdent(std::string_view, std::string_view t) {
    return lang_starts_with_any_word(t, {"end", "else", "elsif", "when", "in", "rescue", "ensure"});
}
bool shell_outdent(std::string_view, std::string_view t) {
    return lang_starts_with_any_word(t, {"fi", "done", "esac", "else", "elif"});
}
bool elixir_outdent(std::string_view, std::string_view t) {
    return lang_starts_with_any_word(t, {"end", "else", "after", "rescue", "catch"});
}
bool fish_outdent(std::string_view, std::string_view t) { return lang_starts_with_any_word(t, {"end", "else", "case"}); }
bool tag_outdent(std::string_view, std::string_view t) { return lang_starts(t, "</") || lang_starts(t, "/>"); }

}  // namespace rules

// ---- LanguageConfig ----

bool LanguageConfig::is_word_char(char32_t c) const {
    return lang_alnum(c) || c == U'_' || word_chars.find(c) != std::u32string_view::npos;
}

bool LanguageConfig::indents_after(std::string_view line) const {
    std::string_view code = line;
    if (line_comment && !line.empty()) {
        const std::string_view token = *line_comment;
        char32_t quote = 0;
        bool escaped = false;
        char32_t prev = 0;  // 0: none
        size_t i = 0;
        while (i < line.size()) {
            const size_t at = i;
            const char32_t c = lang_next(line, i);
            if (quote == 0) {
                if (lang_starts(line.substr(at), token) && (token != "#" || prev == 0 || lang_space(prev))) {
                    code = line.substr(0, at);
                    break;
                }
                if (quotes.find(c) != std::u32string_view::npos) quote = c;
            } else if (escaped) {
                escaped = false;
            } else if (c == U'\\') {
                escaped = true;
            } else if (c == quote) {
                quote = 0;
            }
            prev = c;
        }
    }
    code = lang_trim(code);
    if (block_comment && !block_comment->close.empty() && lang_ends(code, block_comment->close)) {
        const std::string_view before_close = code.substr(0, code.size() - block_comment->close.size());
        const size_t open = before_close.rfind(block_comment->open);
        if (open != std::string_view::npos) code = lang_trim_end(code.substr(0, open));
    }
    if (code.empty()) return false;
    size_t start = 0;
    const char32_t last = lang_prev(code, code.size(), start);
    if (std::any_of(brackets.begin(), brackets.end(), [&](const Pair& p) { return p.open == last; })) return true;
    return indent ? indent(line, code) : false;
}

bool LanguageConfig::outdents(std::string_view line) const {
    const std::string_view lead = lang_trim_start(line);
    if (lead.empty()) return false;
    size_t i = 0;
    const char32_t first = lang_next(lead, i);
    if (std::any_of(brackets.begin(), brackets.end(), [&](const Pair& p) { return p.close == first; })) return true;
    return outdent ? outdent(line, lang_trim_end(lead)) : false;
}

bool LanguageConfig::should_auto_close(char32_t open, std::optional<char32_t> before,
                                       std::optional<char32_t> after) const {
    const auto pair = std::find_if(auto_close.begin(), auto_close.end(), [&](const Pair& p) { return p.open == open; });
    if (pair == auto_close.end()) return false;
    if (after && !lang_space(*after) && std::u32string_view(U",.:;=>").find(*after) == std::u32string_view::npos) {
        const auto closes = [&](const Pair& p) { return p.close == *after; };
        if (std::none_of(brackets.begin(), brackets.end(), closes) &&
            std::none_of(auto_close.begin(), auto_close.end(), closes)) {
            return false;
        }
    }
    if (!before || pair->close != pair->open) return true;
    return !is_word_char(*before);
}

// ---- lookups ----

const LanguageConfig& plain_text() { return languages::builtin().front(); }

const LanguageConfig& language(std::string_view input) {
    const std::string_view trimmed = lang_trim(input);
    if (trimmed.empty()) return plain_text();
    if (const LanguageConfig* hit = lang_find_in(lang_builtin_refs(), trimmed)) return *hit;
    const size_t cut = trimmed.find_last_of("/\\");
    const std::string_view file = cut == std::string_view::npos ? trimmed : trimmed.substr(cut + 1);
    if (file.empty()) return plain_text();
    const std::string_view stem = file.substr(0, file.find('.'));
    if (lang_ieq(stem, "makefile")) return *lang_named("Makefile");
    if (lang_ieq(stem, "dockerfile") || lang_ieq(stem, "containerfile")) return *lang_named("Dockerfile");
    return plain_text();
}

const LanguageConfig* Languages::find(std::string_view input) const {
    const std::string_view trimmed = lang_trim(input);
    const LanguageConfig* hit = nullptr;
    if (!trimmed.empty() && !added_languages.empty()) {
        std::vector<const LanguageConfig*> newest_first;
        for (auto it = added_languages.rbegin(); it != added_languages.rend(); ++it) newest_first.push_back(it->get());
        hit = lang_find_in(newest_first, trimmed);
    }
    if (!hit) hit = &language(input);
    return hit == &plain_text() ? nullptr : hit;
}

std::pair<const LanguageConfig*, Syntax> resolve_in(const Languages& registry, std::string_view input) {
    const LanguageConfig* found = registry.find(input);
    const LanguageConfig& lang = found ? *found : plain_text();
    for (auto it = registry.added_highlighters.rbegin(); it != registry.added_highlighters.rend(); ++it) {
        if (lang_ieq(it->first, lang.name)) return {&lang, Syntax{Syntax::Factory{it->second}}};
    }
    return {&lang, lang_grammar_of(lang)};
}

std::pair<const LanguageConfig*, Syntax> resolve(std::string_view input) {
    const auto registry = kiv_core::element::ambient::try_global<Languages>();
    if (!registry) {
        const LanguageConfig& lang = language(input);
        return {&lang, lang_grammar_of(lang)};
    }
    return registry->with_untracked([&](const Languages& r) { return resolve_in(r, input); });
}

}  // namespace kiv_base::editor::language
