#pragma once
// Heading anchors: a slug made from a heading's text, unique among the headings of one reader.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv_base::text_view::common {

// The slug characters of a (trimmed) text: a space becomes "-"; ASCII letters and digits, "_" and
// "-" stay; from U+00AA on, Unicode alphabetic and numeric characters stay; every kept character is
// lower-cased with its full mapping; everything else (other white space too) is dropped.
std::string slug(std::string_view text);

class Slugger {
public:
    // The trimmed text's slug, made unique with "-" and a count when it was handed out before.
    std::string slug(std::string_view text);

private:
    std::unordered_map<std::string, uint32_t> m_counts;
};

}  // namespace kiv_base::text_view::common
