#pragma once
// Extension text patterns: a regular expression (PCRE2 with UTF and Unicode properties) of a Markdown
// extension turns each of its matches in running text into a custom inline named after the
// extension, with the capture groups as attributes. Patterns come from scripts, so every search is
// bounded by PCRE2's match and depth limits: a search that hits them stops that pattern for the rest
// of the read and is logged once, as an invalid pattern is; a read takes at most `MAX_PATTERNS`.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-base/text_view/document.h"
#include "kiv-base/text_view/extension.h"

namespace kiv_base::text_view::common {

using document::Inline;

// A compiled pattern, shared by the per-thread cache and the pattern lists of reads.
class Pattern;
using CompiledPattern = std::shared_ptr<const Pattern>;

inline constexpr size_t MAX_PATTERNS = 256;
inline constexpr size_t MAX_CACHED_PATTERNS = 256;
// PCRE2's limits for one search.
inline constexpr uint32_t PATTERN_MATCH_LIMIT = 1'000'000;
inline constexpr uint32_t PATTERN_DEPTH_LIMIT = 10'000;

// The calling thread's compiled pattern; nothing when it does not compile (logged once, remembered).
// The cache holds at most MAX_CACHED_PATTERNS entries and is emptied before it would hold more.
CompiledPattern compile(std::string_view pattern);

// The patterns of one read, in extension order.
class PatternList {
public:
    struct Named {
        std::string name;
        CompiledPattern pattern;
        bool stopped = false;  // hit a search limit during this read
    };

    // The extensions' patterns in order; after MAX_PATTERNS the rest are ignored with one warning, and
    // patterns that do not compile are left out.
    static PatternList of(const std::vector<extension::MarkdownExtension>& extensions);

    bool empty() const { return m_patterns.empty(); }
    // The inlines with the matches in their text replaced by custom inlines; unchanged when no
    // usable pattern is left. Text inside links, code and math is never searched.
    std::vector<Inline> apply(std::vector<Inline> inlines);

private:
    void apply_into(std::vector<Inline>& inlines);
    void split(Inline&& text, std::vector<Inline>& out);

    std::vector<Named> m_patterns;
};

// The inlines with the extensions' pattern matches replaced, as one read: a pattern that hits a
// search limit is not used again in this call. Unchanged without a usable pattern.
std::vector<Inline> apply_patterns(const std::vector<extension::MarkdownExtension>& extensions,
                                   std::vector<Inline> inlines);

}  // namespace kiv_base::text_view::common
