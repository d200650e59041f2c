#pragma once
// The one regular-expression wrapper of the editor's rules: PCRE2 patterns compiled once with
// Unicode classes, "$" only at the very end of the subject and "\u{…}" code-point escapes, run with
// the JIT on a stack of their own under a match limit. A search past the limit finds nothing and is
// logged once per pattern. Capture offsets come back as byte offsets into the (valid UTF-8) subject.

#include "kiv-base/rich_editor/model/schema.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::extensions::pattern {

// Match steps allowed per search: a rule over its window stays well under a millisecond.
inline constexpr uint32_t kPatternMatchLimit = 200'000;

struct Capture {
    bool matched = false;
    size_t start = 0;  // bytes
    size_t end = 0;
};

class Pattern {
public:
    // Compiles the pattern; the error names the offset and PCRE2's message.
    static model::Result<Pattern, std::string> compile(std::string_view source, bool caseless = false,
                                                       bool multiline = false);
    // A built-in pattern: one that does not compile is a programming error.
    static Pattern builtin(std::string_view source, bool caseless = false, bool multiline = false);

    // The leftmost match at or after byte `start` of a well-formed UTF-8 subject: group 0 then each
    // group; none without a match or past the limit.
    std::optional<std::vector<Capture>> find(std::string_view subject, size_t start = 0) const;
    // As `find`, telling a search stopped by the limit (or any other engine error) from no match;
    // `anchored` tries the one start only, and no match starts past byte `last_start`.
    struct Search {
        std::optional<std::vector<Capture>> captures;
        bool stopped = false;
    };
    Search search(std::string_view subject, size_t start = 0, bool anchored = false,
                  size_t last_start = std::string_view::npos) const;
    size_t group_count() const;
    const std::string& source() const;
    // Bytes every match holds at least one of, when the compiled pattern tells them for sure (a
    // literal it requires, or the bytes a match can start with): a text holding none of them has
    // no match. None when any text might match.
    const std::optional<std::bitset<256>>& needs() const;

private:
    struct Compiled;
    explicit Pattern(std::shared_ptr<const Compiled> compiled) : m_compiled(std::move(compiled)) {}
    std::shared_ptr<const Compiled> m_compiled;
};

// UTF-16 code units of a UTF-8 text.
size_t utf16_units(std::string_view text);

}  // namespace kiv_base::rich_editor::extensions::pattern
