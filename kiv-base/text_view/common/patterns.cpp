#include "kiv-base/text_view/common/patterns.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>
#include <unordered_map>

#include "kiv-core/log/log.h"
#include "kiv-core/log/quote.h"
#include "kiv-core/text/unicode.h"

namespace kiv_base::text_view::common {

namespace {
constexpr std::string_view PATTERNS_TARGET = "kiv_base::text_view::common";

std::string pcre2_message(int code) {
    PCRE2_UCHAR buffer[256];
    int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (length < 0) return "error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
}
}  // namespace

class Pattern {
public:
    Pattern(pcre2_code* code, std::string text) : m_code(code), m_text(std::move(text)) {
        uint32_t captures = 0;
        pcre2_pattern_info(m_code, PCRE2_INFO_CAPTURECOUNT, &captures);
        m_names.resize(captures + 1);
        uint32_t count = 0, entry_size = 0;
        PCRE2_SPTR table = nullptr;
        pcre2_pattern_info(m_code, PCRE2_INFO_NAMECOUNT, &count);
        pcre2_pattern_info(m_code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
        pcre2_pattern_info(m_code, PCRE2_INFO_NAMETABLE, &table);
        for (uint32_t i = 0; i < count; ++i) {
            PCRE2_SPTR entry = table + static_cast<size_t>(i) * entry_size;
            uint32_t group = (static_cast<uint32_t>(entry[0]) << 8) | entry[1];
            if (group < m_names.size()) m_names[group] = reinterpret_cast<const char*>(entry + 2);
        }
    }
    ~Pattern() { pcre2_code_free(m_code); }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    pcre2_code* code() const { return m_code; }
    const std::string& text() const { return m_text; }
    size_t groups() const { return m_names.size() - 1; }
    const std::string& group_name(size_t group) const { return m_names[group]; }
    // Whether the limit warning still has to be written (once per compiled pattern).
    bool first_limit_hit() const { return !m_limit_logged.exchange(true); }

private:
    pcre2_code* m_code;
    std::string m_text;
    std::vector<std::string> m_names;  // by group number; empty when unnamed
    mutable std::atomic<bool> m_limit_logged{false};
};

namespace {

struct PatternCache {
    std::unordered_map<std::string, CompiledPattern> entries;  // null: does not compile
};

// The calling thread's compiled patterns.
thread_local PatternCache PATTERNS;

// The limits every search runs under, one context per thread.
pcre2_match_context* pattern_limits() {
    struct Limits {
        pcre2_match_context* context = nullptr;
        Limits() {
            context = pcre2_match_context_create(nullptr);
            pcre2_set_match_limit(context, PATTERN_MATCH_LIMIT);
            pcre2_set_depth_limit(context, PATTERN_DEPTH_LIMIT);
        }
        ~Limits() { pcre2_match_context_free(context); }
    };
    thread_local Limits limits;
    return limits.context;
}

struct PatternMatch {
    size_t start = 0;
    size_t end = 0;
    std::vector<std::optional<std::pair<size_t, size_t>>> groups;  // group 1 on
};

struct PatternSearch {
    std::optional<PatternMatch> match;
    int error = 0;  // a search limit, or another failure of the search
};

// The first non-empty match at or after `from`; an empty match is passed over by one character.
PatternSearch pattern_search(const Pattern& pattern, std::string_view text, size_t from, pcre2_match_data* data) {
    PatternSearch result;
    while (from <= text.size()) {
        int rc = pcre2_match(pattern.code(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                             PCRE2_NO_UTF_CHECK, data, pattern_limits());
        if (rc == PCRE2_ERROR_NOMATCH) return result;
        if (rc < 0) {
            result.error = rc;
            return result;
        }
        PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        size_t start = ovector[0], end = ovector[1];
        if (end <= start) {
            if (start >= text.size()) return result;
            from = start + kiv_core::text::utf8_length_at(text, start);
            continue;
        }
        PatternMatch match;
        match.start = start;
        match.end = end;
        uint32_t pairs = pcre2_get_ovector_count(data);
        for (size_t group = 1; group <= pattern.groups(); ++group) {
            if (group < pairs && ovector[2 * group] != PCRE2_UNSET)
                match.groups.emplace_back(std::pair{ovector[2 * group], ovector[2 * group + 1]});
            else
                match.groups.emplace_back(std::nullopt);
        }
        result.match = std::move(match);
        return result;
    }
    return result;
}

Inline pattern_node(const PatternList::Named& named, std::string_view text, const PatternMatch& match) {
    document::CustomNode node(named.name);
    node.text = std::string(text.substr(match.start, match.end - match.start));
    for (size_t group = 1; group <= match.groups.size(); ++group) {
        const auto& span = match.groups[group - 1];
        if (!span) continue;
        std::string value(text.substr(span->first, span->second - span->first));
        const std::string& name = named.pattern->group_name(group);
        if (!name.empty()) node.attributes[name] = value;
        node.attributes[std::to_string(group)] = std::move(value);
    }
    return Inline(std::move(node));
}

template <class T>
constexpr bool searched_kind =
    std::is_same_v<T, Inline::Strong> || std::is_same_v<T, Inline::Emphasis> ||
    std::is_same_v<T, Inline::Strikethrough> || std::is_same_v<T, Inline::Underline> ||
    std::is_same_v<T, Inline::Highlight> || std::is_same_v<T, Inline::Superscript> ||
    std::is_same_v<T, Inline::Small> || std::is_same_v<T, Inline::Subscript>;

}  // namespace

CompiledPattern compile(std::string_view pattern) {
    PatternCache& cache = PATTERNS;
    std::string key(pattern);
    if (auto it = cache.entries.find(key); it != cache.entries.end()) return it->second;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    CompiledPattern compiled;
    if (code)
        compiled = std::make_shared<const Pattern>(code, key);
    else
        kiv_core::log::warn(PATTERNS_TARGET, "TextView: invalid pattern {}: {}", kiv_core::Quoted{pattern},
                            pcre2_message(error));
    if (cache.entries.size() >= MAX_CACHED_PATTERNS) cache.entries.clear();
    cache.entries.emplace(std::move(key), compiled);
    return compiled;
}

PatternList PatternList::of(const std::vector<extension::MarkdownExtension>& extensions) {
    PatternList list;
    size_t taken = 0;
    for (const auto& extension : extensions) {
        if (!extension.pattern) continue;
        std::string_view name = extension.name.view();
        std::string_view text = extension.pattern->view();
        if (taken == MAX_PATTERNS) {
            kiv_core::log::warn(PATTERNS_TARGET, "TextView: more than {} patterns, the rest are ignored",
                                MAX_PATTERNS);
            break;
        }
        ++taken;
        if (auto compiled = compile(text)) list.m_patterns.push_back({std::string(name), std::move(compiled), false});
    }
    return list;
}

std::vector<Inline> apply_patterns(const std::vector<extension::MarkdownExtension>& extensions,
                                   std::vector<Inline> inlines) {
    PatternList list = PatternList::of(extensions);
    return list.apply(std::move(inlines));
}

std::vector<Inline> PatternList::apply(std::vector<Inline> inlines) {
    if (m_patterns.empty()) return inlines;
    apply_into(inlines);
    return inlines;
}

void PatternList::apply_into(std::vector<Inline>& inlines) {
    std::vector<Inline> out;
    out.reserve(inlines.size());
    for (Inline& node : inlines) {
        if (node.get_if<Inline::Text>()) {
            split(std::move(node), out);
            continue;
        }
        node.visit(
            [&](auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (searched_kind<T>) apply_into(value.content);
            });
        out.push_back(std::move(node));
    }
    inlines = std::move(out);
}

void PatternList::split(Inline&& node, std::vector<Inline>& out) {
    const std::string& text = node.get_if<Inline::Text>()->text;
    // Text that is not well-formed UTF-8 is never searched: the expressions run in UTF mode.
    if (text.empty() || !kiv_core::text::is_valid_utf8(text)) {
        out.push_back(std::move(node));
        return;
    }
    const size_t count = m_patterns.size();
    std::vector<std::optional<PatternMatch>> known(count);
    std::vector<bool> exhausted(count, false);
    std::vector<pcre2_match_data*> data(count, nullptr);
    size_t position = 0;
    bool found_any = false;
    std::vector<Inline> pieces;
    while (true) {
        size_t chosen = count;
        for (size_t k = 0; k < count; ++k) {
            Named& named = m_patterns[k];
            if (named.stopped) continue;
            if (!(known[k] && known[k]->start >= position)) {
                known[k].reset();
                if (exhausted[k]) continue;
                if (!data[k]) data[k] = pcre2_match_data_create_from_pattern(named.pattern->code(), nullptr);
                PatternSearch search = pattern_search(*named.pattern, text, position, data[k]);
                if (search.error) {
                    named.stopped = true;
                    exhausted[k] = true;
                    if (named.pattern->first_limit_hit())
                        kiv_core::log::warn(PATTERNS_TARGET, "TextView: pattern {} stopped: {}",
                                            kiv_core::Quoted{named.pattern->text()}, pcre2_message(search.error));
                    continue;
                }
                if (!search.match) {
                    exhausted[k] = true;
                    continue;
                }
                known[k] = std::move(search.match);
            }
            if (chosen == count || known[k]->start < known[chosen]->start) chosen = k;
        }
        if (chosen == count) break;
        found_any = true;
        const PatternMatch& match = *known[chosen];
        if (match.start > position) pieces.push_back(Inline::Text{text.substr(position, match.start - position)});
        pieces.push_back(pattern_node(m_patterns[chosen], text, match));
        position = match.end;
    }
    for (pcre2_match_data* d : data)
        if (d) pcre2_match_data_free(d);
    if (!found_any) {
        out.push_back(std::move(node));
        return;
    }
    if (position < text.size()) pieces.push_back(Inline::Text{text.substr(position)});
    for (Inline& piece : pieces) out.push_back(std::move(piece));
}

}  // namespace kiv_base::text_view::common
