#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Oniguruma's regex handle, without its header.
struct re_pattern_buffer;

namespace kiv_grammar::detail {

using OnigHandle = re_pattern_buffer*;

// One regular expression of a grammar, compiled by Oniguruma on first use. The TextMate anchors need
// variants: \A matches only at the start of a text's first line and \G only where the last match of
// the enclosing rule ended, so a pattern using them is compiled up to four ways, with the anchor
// replaced by a group that never matches where it may not match. Thread-safe: variants are compiled
// lock-free and the first one published wins.
class Regex {
public:
    // `cache_id`: a small number naming the regex in the scanner's caches of search results, for the
    // regexes of compiled rules; NO_CACHE for those made per match (resolved back references).
    static constexpr uint32_t NO_CACHE = UINT32_MAX;
    // `groups`: whether the matches' groups are wanted; a regex whose groups nobody reads is compiled
    // without capturing them, which spares the matcher much work on the long lookaheads of grammars.
    explicit Regex(std::string source, uint32_t cache_id = NO_CACHE, bool groups = true);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    const std::string& source() const { return m_source; }
    // Whether a match depends on where the search starts (\G), so a result cannot be reused for a
    // search from a later position.
    bool uses_g() const { return m_uses_g; }
    // Whether the pattern refers to a begin match's groups (\1 in an end or a while).
    bool has_back_references() const { return m_back_references; }
    uint32_t cache_id() const { return m_cache_id; }
    bool uses_a() const { return m_uses_a; }

    // The compiled variant, or nullptr when the pattern does not compile.
    OnigHandle get(bool allow_a, bool allow_g) const;

    // Texts of which a match contains at least one.
    using Needed = std::vector<std::string>;

    // False when no match can start at `from` or after in `text[0, end)`: literal text that every
    // match contains is missing from `text[from, end)`. A search costs far more than looking for a
    // few characters, and most rules of a grammar fail most lines for want of their punctuation or
    // keyword. True says only that a search is needed.
    bool may_match(std::string_view text, int from, int end) const {
        if (from >= end) return m_required.empty();
        const auto rest = text.substr(static_cast<size_t>(from), static_cast<size_t>(end - from));
        for (const auto& need : m_required) {
            bool found = false;
            for (const auto& piece : need) {
                if (rest.find(piece) != std::string_view::npos) {
                    found = true;
                    break;
                }
            }
            if (!found) return false;
        }
        return true;
    }
    // What every match needs, each one of its texts (nothing when the pattern is beyond the analysis).
    const std::vector<Needed>& required() const { return m_required; }

    // The character every match begins with (0 for none known), and whether white space may come
    // before it in the match.
    struct Lead {
        char character = 0;
        bool spaces = false;
        bool operator==(const Lead&) const = default;
    };
    const Lead& lead() const { return m_lead; }
    // Where a search for the first match at `from` or after in `text[0, end)` may as well start, the
    // text before holding no place a match could start at; -1 when no match can start. A pattern with
    // \G must start where it is asked to: its anchor stands there.
    int search_start(std::string_view text, int from, int end) const {
        if (!m_lead.character || m_uses_g || from >= end) return from;
        const size_t found =
            text.substr(0, static_cast<size_t>(end)).find(m_lead.character, static_cast<size_t>(from));
        if (found == std::string_view::npos) return -1;
        size_t start = found;
        if (m_lead.spaces) {
            // Back over white space, counting every byte of a multibyte character as possible space.
            const auto space = [](unsigned char c) {
                return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c >= 0x80;
            };
            while (start > static_cast<size_t>(from) && space(static_cast<unsigned char>(text[start - 1])))
                --start;
        }
        return static_cast<int>(start);
    }

    // `source` with each back reference \N replaced by the text of group N, escaped.
    static std::string resolve_back_references(std::string_view source, std::string_view text, const int* begins,
                                               const int* ends, int groups);

private:
    std::string m_source;
    uint32_t m_cache_id;
    bool m_groups = true;
    bool m_uses_a = false;
    bool m_uses_g = false;
    bool m_back_references = false;
    std::vector<Needed> m_required;
    Lead m_lead;
    mutable std::atomic<OnigHandle> m_variants[4] = {};
};

// The result of one search: group offsets in the searched text (-1 for a group that took no part),
// group 0 the whole match.
struct Found {
    static constexpr int MAX_GROUPS = 64;
    int groups = 0;
    int begins[MAX_GROUPS];
    int ends[MAX_GROUPS];
    int start() const { return begins[0]; }
    int end() const { return ends[0]; }
};

// Searches `text[0, end)` for the first match of `regex` that starts at `from` or after; false when
// there is none, when the pattern did not compile, or when the search ran out of its retries.
// (Oniguruma's search range bounds where a match may end for some patterns and where it may start
// for others, so searches always run to the end.)
bool search(OnigHandle regex, std::string_view text, int end, int from, Found& found);

}  // namespace kiv_grammar::detail
