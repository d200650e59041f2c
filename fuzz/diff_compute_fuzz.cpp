// The line model of two texts from any bytes (the input cut in two at its first NUL byte, or
// halfway): hunks in order and in range, unchanged lines equal, splicing every hunk into the old
// text gives the new one, the rows of every hunk hold each of its lines once in order, and the
// inline marks of every row stay on character boundaries of its lines.
#include "kiv-base/diff/model/model.h"
#include "kiv-core/text/unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace kiv_base::diff;
using namespace kiv_base::diff::model;

namespace {

void diff_compute_require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\0');
    if (cut == std::string_view::npos) cut = size / 2;
    const std::string_view old_text = input.substr(0, cut);
    const std::string_view new_text = input.substr(std::min(cut + 1, size));
    const DiffModel m = DiffModel::compute(old_text, new_text);
    diff_compute_require(m.old_lines == m.old_starts.size() && m.new_lines == m.new_starts.size());
    uint32_t last_old = 0, last_new = 0;
    for (const Hunk& h : m.hunks) {
        diff_compute_require(h.old.begin >= last_old && h.new_.begin >= last_new);
        diff_compute_require(h.old.begin <= h.old.end && h.old.end <= m.old_lines);
        diff_compute_require(h.new_.begin <= h.new_.end && h.new_.end <= m.new_lines);
        diff_compute_require(h.old.size() + h.new_.size() > 0);
        diff_compute_require(h.old.begin - last_old == h.new_.begin - last_new);
        last_old = h.old.end;
        last_new = h.new_.end;
    }
    diff_compute_require(m.old_lines - last_old == m.new_lines - last_new);
    std::string spliced(old_text);
    for (size_t i = m.hunks.size(); i-- > 0;)
        spliced = splice(spliced, m.hunks[i].old, new_text, m.hunks[i].new_);
    diff_compute_require(spliced == new_text);
    static constexpr DiffInline modes[] = {DiffInline::WordAlt, DiffInline::Word, DiffInline::Char};
    for (size_t i = 0; i < m.hunks.size(); ++i) {
        const Hunk& h = m.hunks[i];
        uint32_t next_old = h.old.begin, next_new = h.new_.begin;
        for (const Pair& row : m.pairs(i, old_text, new_text)) {
            diff_compute_require(row.old.has_value() || row.new_.has_value());
            if (row.old) diff_compute_require(*row.old == next_old++);
            if (row.new_) diff_compute_require(*row.new_ == next_new++);
            if (!row.old || !row.new_) continue;
            const std::string_view a = line_in(old_text, m.old_starts, *row.old);
            const std::string_view b = line_in(new_text, m.new_starts, *row.new_);
            const auto [os, ns] = DiffModel::inline_spans(a, b, modes[(*row.old + *row.new_) % 3]);
            for (const auto& [spans, line] : {std::pair(&os, a), std::pair(&ns, b)}) {
                size_t end = 0;
                for (const Span& s : *spans) {
                    diff_compute_require(s.start >= end && s.start < s.end && s.end <= line.size());
                    diff_compute_require(kiv_core::text::is_char_boundary(line, s.start) &&
                                         kiv_core::text::is_char_boundary(line, s.end));
                    end = s.end;
                }
            }
        }
        diff_compute_require(next_old == h.old.end && next_new == h.new_.end);
    }
    return 0;
}
