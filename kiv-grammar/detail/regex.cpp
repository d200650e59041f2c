#include "kiv-grammar/detail/regex.h"

#include <oniguruma.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "kiv-grammar/grammar.h"

namespace kiv_grammar::detail {

namespace {

// Never matches, standing for an anchor that may not match here: two contradictory anchors, which
// Oniguruma accepts inside a lookbehind (`(?<!\G)` is common in grammars) where it refuses `(?!)`.
constexpr std::string_view NEVER = "\\b\\B";

void initialise_oniguruma() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
    });
}

// Walks the escapes of a pattern, calling `escape(position, letter)` for each backslash escape.
template <typename F>
void for_each_escape(std::string_view source, F&& escape) {
    for (size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] == '\\') {
            escape(i, source[i + 1]);
            ++i;
        }
    }
}

std::string with_anchors_disabled(std::string_view source, bool disable_a, bool disable_g) {
    std::string out;
    out.reserve(source.size() + 8);
    size_t copied = 0;
    for_each_escape(source, [&](size_t at, char letter) {
        if ((letter == 'A' && disable_a) || (letter == 'G' && disable_g)) {
            out.append(source.substr(copied, at - copied));
            out.append(NEVER);
            copied = at + 2;
        }
    });
    out.append(source.substr(copied));
    return out;
}

OnigHandle compile(const std::string& pattern, bool groups) {
    initialise_oniguruma();
    OnigRegex regex = nullptr;
    OnigErrorInfo error;
    const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    const int rc = onig_new(&regex, begin, begin + pattern.size(),
                            groups ? ONIG_OPTION_CAPTURE_GROUP : ONIG_OPTION_DONT_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
                            ONIG_SYNTAX_DEFAULT, &error);
    if (rc != ONIG_NORMAL) return nullptr;
    return regex;
}

// The pointer published for a variant that failed to compile, so that it is tried only once.
OnigHandle failed_marker() {
    static int marker;
    return reinterpret_cast<OnigHandle>(&marker);
}

struct SearchParam {
    OnigMatchParam* param = onig_new_match_param();
    SearchParam() {
        onig_initialize_match_param(param);
        onig_set_retry_limit_in_match_of_match_param(param, MAX_RETRIES);
        onig_set_retry_limit_in_search_of_match_param(param, MAX_SEARCH_RETRIES);
    }
    ~SearchParam() { onig_free_match_param(param); }
};

struct SearchRegion {
    OnigRegion* region = onig_region_new();
    ~SearchRegion() { onig_region_free(region, 1); }
};

// Finds the literal text that every match of a pattern contains, reading the pattern's structure:
// a literal outside any optional repetition, lookbehind or negative lookahead is needed by each match
// (a positive lookahead's literals too: they lie at or after the match's start), and alternatives
// need one of their branches' texts. Whatever the reader does not know for certain (flags, escapes it
// cannot place, non-ASCII text, conditionals) gives up on the whole pattern, which then needs nothing.
class RequiredLiteralReader {
public:
    explicit RequiredLiteralReader(std::string_view pattern) : m_pattern(pattern) {}

    std::vector<Regex::Needed> read() {
        auto needs = sequence();
        if (m_failed || m_at != m_pattern.size()) return {};
        // The rarest first, so that a missing one is found soonest: fewer choices, longer texts.
        std::sort(needs.begin(), needs.end(), rarer);
        needs.erase(std::unique(needs.begin(), needs.end()), needs.end());
        if (needs.size() > MAX_NEEDS) needs.resize(MAX_NEEDS);
        return needs;
    }

    // The character every match begins with, right at its start or after a run of white space,
    // behind zero-width assertions only; none when the pattern does not begin so plainly.
    Regex::Lead lead() {
        m_at = 0;
        m_failed = false;
        const Regex::Lead none;
        bool spaces = false;
        while (!at_end() && !spaces) {
            const char c = peek(), next = peek(1);
            if (c == '(' && next == '?' &&
                (peek(2) == '=' || peek(2) == '!' ||
                 (peek(2) == '<' && (peek(3) == '=' || peek(3) == '!')))) {
                std::vector<Regex::Needed> ignored;
                if (!group(ignored) || quantifier() != Repeat::Once || m_failed) return none;
            } else if (c == '\\' && (next == 'b' || next == 'B' || next == 'A' || next == 'G')) {
                m_at += 2;
                if (quantifier() != Repeat::Once || m_failed) return none;
            } else if (c == '^') {
                ++m_at;
                if (quantifier() != Repeat::Once || m_failed) return none;
            } else if (c == '\\' && next == 's') {
                m_at += 2;
                const Repeat repeat = quantifier();
                if (repeat == Repeat::Once || m_failed) return none;
                spaces = true;
            } else {
                break;
            }
        }
        // The first atom that takes text: a literal, maybe first in groups that must match.
        size_t groups = 0;
        while (peek() == '(') {
            if (peek(1) != '?') {
                ++m_at;
            } else if (peek(2) == ':' || peek(2) == '>') {
                m_at += 3;
            } else if (peek(2) == '<' && std::isalpha(static_cast<unsigned char>(peek(3)))) {
                if (!skip_to('>')) return none;
            } else {
                return none;
            }
            ++groups;
        }
        if (peek() == '|' || peek() == ')') return none;
        char literal = 0;
        bool is_literal = false;
        std::vector<Regex::Needed> inner;
        if (!atom(literal, is_literal, inner) || !is_literal || literal <= ' ' || literal >= 0x7f)
            return none;
        if (quantifier() == Repeat::Optional || m_failed) return none;
        // Each group around it goes on without alternatives and is not optional.
        for (; groups > 0; --groups) {
            (void)sequence();
            if (m_failed || m_alternatives || peek() != ')') return none;
            ++m_at;
            if (quantifier() == Repeat::Optional || m_failed) return none;
        }
        // And the pattern goes on without alternatives.
        (void)sequence();
        if (m_failed || m_alternatives || !at_end()) return none;
        return Regex::Lead{literal, spaces};
    }

private:
    enum class Repeat : uint8_t { Once, Optional, Many };
    static constexpr size_t MAX_NEEDS = 4;
    // Alternatives needing more texts than this are not worth looking for.
    static constexpr size_t MAX_CHOICES = 8;

    static size_t shortest(const Regex::Needed& need) {
        size_t length = SIZE_MAX;
        for (const auto& text : need) length = std::min(length, text.size());
        return length;
    }
    static bool rarer(const Regex::Needed& a, const Regex::Needed& b) {
        if (a.size() != b.size()) return a.size() < b.size();
        if (shortest(a) != shortest(b)) return shortest(a) > shortest(b);
        return a < b;
    }

    bool at_end() const { return m_at >= m_pattern.size(); }
    char peek(size_t ahead = 0) const {
        return m_at + ahead < m_pattern.size() ? m_pattern[m_at + ahead] : '\0';
    }

    // A sequence up to its closing parenthesis or the pattern's end, with its alternatives.
    std::vector<Regex::Needed> sequence() {
        std::vector<std::vector<Regex::Needed>> branches(1);
        std::string run;
        const auto end_run = [&] {
            if (!run.empty()) branches.back().push_back({std::move(run)});
            run.clear();
        };
        while (!at_end() && !m_failed && peek() != ')') {
            if (peek() == '|') {
                ++m_at;
                end_run();
                branches.emplace_back();
                continue;
            }
            char literal = 0;
            bool is_literal = false;
            std::vector<Regex::Needed> inner;
            if (!atom(literal, is_literal, inner)) break;
            const Repeat repeat = quantifier();
            if (m_failed) break;
            if (is_literal && repeat != Repeat::Optional) {
                run.push_back(literal);
                if (repeat == Repeat::Many) end_run();
                continue;
            }
            end_run();
            if (repeat != Repeat::Optional) {
                for (auto& need : inner) branches.back().push_back(std::move(need));
            }
        }
        end_run();
        m_alternatives = branches.size() > 1;
        if (branches.size() == 1) return std::move(branches.front());
        // Each branch offers the rarest of its needs; a match needs one of the offered texts.
        Regex::Needed any;
        for (auto& branch : branches) {
            if (branch.empty()) return {};
            auto& best = *std::min_element(branch.begin(), branch.end(), rarer);
            for (auto& text : best) any.push_back(std::move(text));
        }
        std::sort(any.begin(), any.end());
        any.erase(std::unique(any.begin(), any.end()), any.end());
        if (any.size() > MAX_CHOICES) return {};
        return {std::move(any)};
    }

    // One atom: a literal character, a group (whose pieces it hands back when a match needs them) or
    // anything else that matches without known text.
    bool atom(char& literal, bool& is_literal, std::vector<Regex::Needed>& inner) {
        const char c = peek();
        if (static_cast<unsigned char>(c) >= 0x80) return fail();
        switch (c) {
        case '\\': return escape(literal, is_literal);
        case '[': return skip_class();
        case '(': return group(inner);
        case '.':
        case '^':
        case '$': ++m_at; return true;
        case '*':
        case '+':
        case '?': return fail();
        case '{':
            if (quantifier_length() > 0) return fail();
            break;
        default: break;
        }
        ++m_at;
        literal = c;
        is_literal = true;
        return true;
    }

    bool escape(char& literal, bool& is_literal) {
        const char e = peek(1);
        m_at += 2;
        if (e == '\0') return fail();
        // \< \> \` \' are anchors in some syntaxes: taken as matching no text of their own.
        if (e == '<' || e == '>' || e == '`' || e == '\'') return true;
        if (static_cast<unsigned char>(e) < 0x80 && std::ispunct(static_cast<unsigned char>(e))) {
            literal = e;
            is_literal = true;
            return true;
        }
        // Classes, anchors and control characters: no literal text of their own.
        static constexpr std::string_view KNOWN = "bBAzZGsSdDwWhHRXNOKyYtnrfvae";
        if (KNOWN.find(e) != std::string_view::npos) return true;
        if ((e == 'p' || e == 'P') && peek() == '{') return skip_to('}');
        if ((e == 'k' || e == 'g') && peek() == '<') return skip_to('>');
        return fail();
    }

    // A bracketed class with its nested classes; it stands for one character not known here.
    bool skip_class() {
        ++m_at;
        int depth = 1;
        if (peek() == '^') ++m_at;
        if (peek() == ']') ++m_at;
        while (!at_end()) {
            const char c = peek();
            if (static_cast<unsigned char>(c) >= 0x80) return fail();
            if (c == '\\') {
                m_at += 2;
                continue;
            }
            ++m_at;
            if (c == '[') {
                ++depth;
                if (peek() == '^') ++m_at;
            } else if (c == ']' && --depth == 0) {
                return true;
            }
        }
        return fail();
    }

    bool group(std::vector<Regex::Needed>& inner) {
        ++m_at;
        bool keep = true;
        if (peek() == '?') {
            const char kind = peek(1);
            if (kind == ':' || kind == '>' || kind == '=') {
                m_at += 2;
            } else if (kind == '!') {
                m_at += 2;
                keep = false;
            } else if (kind == '<' && (peek(2) == '=' || peek(2) == '!')) {
                m_at += 3;
                keep = false;
            } else if (kind == '<' && std::isalpha(static_cast<unsigned char>(peek(2)))) {
                if (!skip_to('>')) return false;
            } else {
                return fail();  // flags, comments, conditionals, absent groups
            }
        }
        auto needs = sequence();
        if (m_failed || peek() != ')') return fail();
        ++m_at;
        if (keep) inner = std::move(needs);
        return true;
    }

    // After an atom: how often it may stand.
    Repeat quantifier() {
        Repeat repeat = Repeat::Once;
        const char c = peek();
        if (c == '?' || c == '*') {
            ++m_at;
            repeat = Repeat::Optional;
        } else if (c == '+') {
            ++m_at;
            repeat = Repeat::Many;
        } else if (c == '{') {
            const size_t length = quantifier_length();
            if (length == 0) return repeat;  // a literal brace, read as the next atom
            repeat = std::isdigit(static_cast<unsigned char>(peek(1))) && peek(1) != '0' ? Repeat::Many
                                                                                         : Repeat::Optional;
            m_at += length;
        } else {
            return repeat;
        }
        if (peek() == '?' || peek() == '+') ++m_at;  // lazy or possessive
        if (peek() == '?' || peek() == '*' || peek() == '+' || peek() == '{') fail();
        return repeat;
    }

    // The length of an interval {n}, {n,}, {,m} or {n,m} at the current place; 0 when there is none.
    size_t quantifier_length() const {
        size_t i = m_at + 1, digits = 0;
        while (i < m_pattern.size() && std::isdigit(static_cast<unsigned char>(m_pattern[i]))) ++i, ++digits;
        if (i < m_pattern.size() && m_pattern[i] == ',') {
            ++i;
            while (i < m_pattern.size() && std::isdigit(static_cast<unsigned char>(m_pattern[i])))
                ++i, ++digits;
        }
        if (digits == 0 || i >= m_pattern.size() || m_pattern[i] != '}') return 0;
        return i + 1 - m_at;
    }

    bool skip_to(char close) {
        const size_t found = m_pattern.find(close, m_at);
        if (found == std::string_view::npos) return fail();
        m_at = found + 1;
        return true;
    }

    bool fail() {
        m_failed = true;
        return false;
    }

    std::string_view m_pattern;
    size_t m_at = 0;
    bool m_failed = false;
    bool m_alternatives = false;  // whether the last sequence read had alternatives
};

}  // namespace

Regex::Regex(std::string source, uint32_t cache_id, bool groups)
    : m_source(std::move(source)), m_cache_id(cache_id), m_groups(groups) {
    for_each_escape(m_source, [&](size_t, char letter) {
        if (letter == 'A') m_uses_a = true;
        if (letter == 'G') m_uses_g = true;
        if (letter >= '1' && letter <= '9') m_back_references = true;
        // Back references inside the pattern itself need its groups.
        if ((letter >= '1' && letter <= '9') || letter == 'k' || letter == 'g') m_groups = true;
    });
    m_required = RequiredLiteralReader(m_source).read();
    m_lead = RequiredLiteralReader(m_source).lead();
}

Regex::~Regex() {
    for (auto& variant : m_variants) {
        const OnigHandle handle = variant.load(std::memory_order_relaxed);
        if (handle && handle != failed_marker()) onig_free(handle);
    }
}

OnigHandle Regex::get(bool allow_a, bool allow_g) const {
    const bool disable_a = m_uses_a && !allow_a;
    const bool disable_g = m_uses_g && !allow_g;
    auto& slot = m_variants[(disable_a ? 1 : 0) | (disable_g ? 2 : 0)];
    OnigHandle handle = slot.load(std::memory_order_acquire);
    if (!handle) {
        OnigHandle compiled = compile(
            disable_a || disable_g ? with_anchors_disabled(m_source, disable_a, disable_g) : m_source, m_groups);
        if (!compiled) compiled = failed_marker();
        if (slot.compare_exchange_strong(handle, compiled, std::memory_order_acq_rel)) {
            handle = compiled;
        } else if (compiled != failed_marker()) {
            onig_free(compiled);
        }
    }
    return handle == failed_marker() ? nullptr : handle;
}

std::string Regex::resolve_back_references(std::string_view source, std::string_view text, const int* begins,
                                           const int* ends, int groups) {
    std::string out;
    out.reserve(source.size() + 16);
    for (size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c != '\\' || i + 1 >= source.size()) {
            out.push_back(c);
            continue;
        }
        const char next = source[i + 1];
        if (next < '1' || next > '9') {
            out.push_back(c);
            out.push_back(next);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int group = 0;
        while (j < source.size() && source[j] >= '0' && source[j] <= '9' && group < 1000) {
            group = group * 10 + (source[j] - '0');
            ++j;
        }
        i = j - 1;
        if (group >= groups || begins[group] < 0) continue;
        for (const char t : text.substr(begins[group], ends[group] - begins[group])) {
            const auto u = static_cast<unsigned char>(t);
            if (u < 0x20 || u == ' ' || u == 0x7f) {
                static constexpr char HEX[] = "0123456789abcdef";
                out += "\\x";
                out.push_back(HEX[u >> 4]);
                out.push_back(HEX[u & 15]);
            } else if (u < 0x80 && !std::isalnum(u)) {
                out.push_back('\\');
                out.push_back(t);
            } else {
                out.push_back(t);
            }
        }
    }
    return out;
}

bool search(OnigHandle regex, std::string_view text, int end, int from, Found& found) {
    if (!regex || from > end) return false;
    thread_local SearchParam param;
    thread_local SearchRegion scratch;
    const auto* str = reinterpret_cast<const OnigUChar*>(text.data());
    const int at = onig_search_with_param(regex, str, str + end, str + from, str + end, scratch.region,
                                          ONIG_OPTION_NONE, param.param);
    if (at < 0) return false;
    const int groups = std::min(scratch.region->num_regs, Found::MAX_GROUPS);
    found.groups = groups;
    for (int i = 0; i < groups; ++i) {
        found.begins[i] = scratch.region->beg[i];
        found.ends[i] = scratch.region->end[i];
    }
    return true;
}

}  // namespace kiv_grammar::detail
