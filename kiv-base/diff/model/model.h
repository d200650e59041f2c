#pragma once
// The line comparison of an old and a new text: the hunks and the line index of both texts, the
// rows of a hunk side by side, a hunk applied from one text to the other, and the inline marks of
// two facing lines. A plain value: every question that needs the texts takes them again.

#include "kiv-base/diff/model/tokens.h"
#include "kiv-base/diff/values.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::diff::model {

// A half-open range of 0-based line indices.
struct LineRange {
    uint32_t begin = 0;
    uint32_t end = 0;
    uint32_t size() const { return end - begin; }
    bool operator==(const LineRange&) const = default;
};

// One run of changed lines: `old` removed, `new` added; an empty range sits before its start.
struct Hunk {
    LineRange old;
    LineRange new_;
    bool operator==(const Hunk&) const = default;
};

// One side-by-side row of a hunk: absolute line indices, at least one present.
struct Pair {
    std::optional<uint32_t> old;
    std::optional<uint32_t> new_;
    bool operator==(const Pair&) const = default;
};

// The inline marks of two lines: spans of the old line, spans of the new line.
using InlineSpans = std::pair<std::vector<Span>, std::vector<Span>>;

// Longest line `inline_spans` compares, in bytes.
inline constexpr size_t MAX_INLINE_LINE = 10'000;
// Hunks with more lines than this on a side pair their lines in order, unscored.
inline constexpr size_t MAX_ALIGN_LINES = 64;

struct DiffModel {
    std::vector<Hunk> hunks;
    std::vector<size_t> old_starts;
    std::vector<size_t> new_starts;
    size_t old_lines = 0;
    size_t new_lines = 0;
    bool old_newline = false;
    bool new_newline = false;

    static DiffModel compute(std::string_view old_text, std::string_view new_text);
    static DiffModel joined(std::string_view old_text, std::string_view new_text, std::vector<Hunk> hunks);
    std::vector<Pair> pairs(size_t hunk, std::string_view old_text, std::string_view new_text) const;
    static InlineSpans inline_spans(std::string_view old_line, std::string_view new_line, DiffInline mode);
    bool operator==(const DiffModel&) const = default;
};

// Every hunk's side-by-side rows, paired once for a content (pairing scores the words of the
// lines it faces, far too slow to repeat at every layout): hunk k's rows are `of(k)`.
struct Pairings {
    std::vector<Pair> rows;
    // Where each hunk's rows end in `rows`.
    std::vector<size_t> ends;

    static Pairings make(const DiffModel& model, std::string_view old_text, std::string_view new_text);
    // Whether these are the pairings of a model with `hunks` hunks.
    bool covers(size_t hunks) const { return ends.size() == hunks; }
    std::span<const Pair> of(size_t hunk) const;
    bool operator==(const Pairings&) const = default;
};

std::vector<size_t> line_starts(std::string_view text);
std::string_view line_in(std::string_view text, const std::vector<size_t>& starts, size_t line);
std::string splice(std::string_view target, LineRange target_lines, std::string_view source,
                   LineRange source_lines);
// Anchor pairs (old, new) relative to the hunk, in increasing order.
std::vector<std::pair<uint32_t, uint32_t>> align(const std::vector<std::string_view>& old_lines,
                                                 const std::vector<std::string_view>& new_lines);

}  // namespace kiv_base::diff::model
