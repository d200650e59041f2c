#pragma once
// The tokens of one line the inline marks and the line pairing compare: word tokens (runs of
// white space, runs of letters, digits and "_", everything else one cluster each) and grapheme
// tokens (one per extended grapheme cluster).

#include <cstddef>
#include <string_view>
#include <vector>

namespace kiv_base::diff::model {

// A half-open byte range of one line, on character boundaries.
struct Span {
    size_t start = 0;
    size_t end = 0;
    bool operator==(const Span&) const = default;
};

std::vector<Span> word_tokens(std::string_view line);
std::vector<Span> grapheme_tokens(std::string_view line);
// The spans (in order) with each two merged whose gap is empty or one character.
std::vector<Span> join_close(const std::vector<Span>& spans, std::string_view line);
// The word tokens that are not only white space, trimmed, in order.
std::vector<std::string_view> content_tokens(std::string_view line);

}  // namespace kiv_base::diff::model
