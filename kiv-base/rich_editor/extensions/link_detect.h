#pragma once
// Links in plain text: web addresses with a scheme, e-mail addresses and bare domain names found by
// `find_links`, and the small tests the link plugins and commands share (is a word wholly a link, may
// a target be linked or opened, is a text worth linking). Everything works on UTF-8 strings and
// byte offsets; nothing touches a document.
//
// The searches run over each stretch of text free of white space on its own (no address crosses
// white space), each under the pattern wrapper's match limit: a stretch whose search stops at the
// limit gets no link from that search, and the stop is logged once per pattern. A text that is not
// well-formed UTF-8 holds no links.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::model {
class Mark;
}

namespace kiv_base::rich_editor::extensions::link {

struct FoundLink {
    std::string text;  // as it stands in the searched text, after trimming
    std::string href;
    size_t start = 0;  // bytes of the searched text
    size_t end = 0;
    bool operator==(const FoundLink&) const = default;
};

// U+0000–U+0020, U+00A0, U+1680, U+180E, U+2000–U+2029, U+205F and U+3000.
bool is_link_whitespace(char32_t c);

// Addresses with a scheme, then e-mail addresses, then bare domains (the default protocol put in
// front), an earlier kind winning over an overlapping later one; sorted by start.
std::vector<FoundLink> find_links(std::string_view text, std::string_view default_protocol = "http",
                                  const std::vector<std::string>& protocols = {});
// The one link that is the whole word, or the whole word inside one pair of "()" or "[]".
std::optional<FoundLink> word_link(std::string_view word, std::string_view default_protocol = "http",
                                   const std::vector<std::string>& protocols = {});
// Whether a target may be linked or opened: an allowed scheme (built-in or extra) with its colon, a
// target that starts with no letter, or one whose leading scheme characters are not followed by a
// colon. White space anywhere is ignored first.
bool is_allowed_uri(std::string_view target, const std::vector<std::string>& protocols = {});
// Whether a link mark's target is refused (a script address, or one `is_allowed_uri` refuses with
// the built-in schemes): a mark whose type has an "href" attribute and whose href is such a target.
// Such a mark is left out where a mark is made from JSON and where one is written.
bool is_refused_target(std::string_view target);
bool is_refused_link(const model::Mark& mark);
// Whether a text looks like an address worth linking automatically.
bool should_auto_link(std::string_view text);

bool is_tld(std::string_view label);
// Whether a link may start at the byte offset: at the start, or after a character that cannot
// continue a word, a path, a host or an address.
bool starts_on_boundary(std::string_view text, size_t offset);
// The candidate without trailing punctuation and unbalanced closing brackets.
std::string_view trim_end(std::string_view candidate);

}  // namespace kiv_base::rich_editor::extensions::link
