#include "kiv-base/editor/text/buffer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "kiv-core/log/log.h"

namespace kiv_base::editor::buffer {

namespace {

constexpr std::string_view BUFFER_LOG = "kiv_base::editor::buffer";

bool buffer_is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at text[i], or 0 when there is none; `bad` is then
// the length of the maximal ill-formed prefix (at least 1), which becomes one U+FFFD.
size_t buffer_sequence_at(std::string_view text, size_t i, size_t& bad) {
    const auto b0 = uint8_t(text[i]);
    bad = 1;
    if (b0 < 0x80) return 1;
    size_t need = 0;
    uint8_t lo = 0x80;
    uint8_t hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= text.size()) return 0;
        const auto b = uint8_t(text[i + k]);
        if (b < lo || b > hi) return 0;
        lo = 0x80;
        hi = 0xBF;
        bad = k + 1;
    }
    return need + 1;
}

// Whether the text needs normalising: a CR, or a byte that starts no well-formed sequence.
bool buffer_needs_normalizing(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto b = uint8_t(text[i]);
        if (b < 0x80) {
            if (b == '\r') return true;
            ++i;
            continue;
        }
        size_t bad = 0;
        const size_t len = buffer_sequence_at(text, i, bad);
        if (len == 0) return true;
        i += len;
    }
    return false;
}

void buffer_normalize_into(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto b = uint8_t(text[i]);
        if (b < 0x80) {
            if (b == '\r') {
                out.push_back('\n');
                ++i;
                if (i < n && text[i] == '\n') ++i;
            } else {
                out.push_back(char(b));
                ++i;
            }
            continue;
        }
        size_t bad = 0;
        const size_t len = buffer_sequence_at(text, i, bad);
        if (len == 0) {
            out.append("\xEF\xBF\xBD");
            i += bad;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
}

uint64_t buffer_count_lf(std::string_view text) { return uint64_t(std::count(text.begin(), text.end(), '\n')); }

// The code point that ends at `end` in a valid UTF-8 text.
UChar32 buffer_char_before(const rope::Rope& rope, uint64_t end) {
    if (end == 0) return U_SENTINEL;
    uint64_t start = end - 1;
    while (start > 0 && end - start < 4 && buffer_is_continuation(rope.byte_at(start))) --start;
    const std::string bytes = rope.slice(start, end);
    int32_t i = 0;
    UChar32 c = U_SENTINEL;
    U8_NEXT(bytes.data(), i, int32_t(bytes.size()), c);
    return c;
}

UChar32 buffer_first_char(std::string_view text) {
    int32_t i = 0;
    UChar32 c = U_SENTINEL;
    U8_NEXT(text.data(), i, int32_t(std::min<size_t>(text.size(), 4)), c);
    return c;
}

bool buffer_is_word_char(UChar32 c) {
    if (c < 0) return false;
    return c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

uint32_t buffer_saturate32(uint64_t v) {
    return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(v);
}

uint64_t buffer_saturating_add(uint64_t a, int64_t delta) {
    if (delta < 0) {
        const auto down = uint64_t(-(delta + 1)) + 1;
        return a > down ? a - down : 0;
    }
    const auto up = uint64_t(delta);
    return a > std::numeric_limits<uint64_t>::max() - up ? std::numeric_limits<uint64_t>::max() : a + up;
}

// Widens the line change of a batch by one replacement at `line` that took out `a` LFs and put in `b`.
void buffer_widen(std::optional<LineChange>& change, uint64_t line, uint64_t a, uint64_t b) {
    if (!change) {
        change = LineChange{line, a + 1, b + 1};
        return;
    }
    const LineChange prev = *change;
    const uint64_t s = std::min(prev.line, line);
    const uint64_t e = std::max(prev.line + prev.new_lines, line + a + 1);
    change = LineChange{s, e - s - prev.new_lines + prev.old_lines, e - s + b - a};
}

UChar32 buffer_last_char(std::string_view text) {
    if (text.empty()) return U_SENTINEL;
    int32_t i = int32_t(text.size());
    UChar32 c = U_SENTINEL;
    U8_PREV(text.data(), 0, i, c);
    return c;
}

// A batch of this many replacements or more, each touching less than a few hundred bytes of the
// text on average, builds the new text in one pass instead of editing the rope replacement by
// replacement: typing at 100,000 carets costs one copy of the text instead of 100,000 descents.
constexpr size_t BULK_REPLACEMENTS = 256;
constexpr uint64_t BULK_BYTES_PER_REPLACEMENT = 512;

}  // namespace

std::string TooLarge::message() const {
    return fmt::format("the text is too large: {} bytes, at most {} bytes", bytes, MAX_TEXT_BYTES);
}

std::string_view normalize(std::string_view text, std::string& storage) {
    if (!buffer_needs_normalizing(text)) return text;
    buffer_normalize_into(text, storage);
    return storage;
}

std::string normalize(std::string text) {
    if (!buffer_needs_normalizing(text)) return text;
    std::string out;
    buffer_normalize_into(text, out);
    return out;
}

bool counts_other_breaks() {
    // Initialised once, whichever thread asks first; the others wait for it.
    static const bool counts = rope::Rope("\u2028").line_breaks() != 0;
    return counts;
}

uint64_t other_breaks_in(std::string_view text) {
    uint64_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = uint8_t(text[i]);
        if (b == 0x0B || b == 0x0C) {
            ++n;
        } else if (b == 0xC2 && i + 1 < text.size() && uint8_t(text[i + 1]) == 0x85) {
            ++n;
        } else if (b == 0xE2 && i + 2 < text.size() && uint8_t(text[i + 1]) == 0x80 &&
                   (uint8_t(text[i + 2]) == 0xA8 || uint8_t(text[i + 2]) == 0xA9)) {
            ++n;
        }
    }
    return n;
}

// ---- LineStarts ----

LineStarts::LineStarts(const rope::Rope& rope) {
    m_starts.reserve(size_t(rope.line_breaks()) + 1);
    m_starts.push_back(0);
    rope.for_each_chunk(0, rope.size(), [&](uint64_t at, std::string_view piece) {
        for (size_t i = 0; i < piece.size(); ++i) {
            if (piece[i] == '\n') m_starts.push_back(at + i + 1);
        }
    });
}

void LineStarts::replace(uint64_t at, uint64_t old_len, std::string_view inserted) {
    const auto lo = size_t(std::upper_bound(m_starts.begin(), m_starts.end(), at) - m_starts.begin());
    const auto hi = size_t(std::upper_bound(m_starts.begin(), m_starts.end(), at + old_len) - m_starts.begin());
    const int64_t shift = int64_t(inserted.size()) - int64_t(old_len);
    for (size_t k = hi; k < m_starts.size(); ++k) m_starts[k] = uint64_t(int64_t(m_starts[k]) + shift);
    std::vector<uint64_t> fresh;
    for (size_t i = 0; i < inserted.size(); ++i) {
        if (inserted[i] == '\n') fresh.push_back(at + i + 1);
    }
    m_starts.erase(m_starts.begin() + ptrdiff_t(lo), m_starts.begin() + ptrdiff_t(hi));
    m_starts.insert(m_starts.begin() + ptrdiff_t(lo), fresh.begin(), fresh.end());
}

uint64_t LineStarts::line_of(uint64_t offset) const {
    return uint64_t(std::upper_bound(m_starts.begin(), m_starts.end(), offset) - m_starts.begin()) - 1;
}

uint64_t LineStarts::line_start(uint64_t line) const {
    return m_starts[size_t(std::min<uint64_t>(line, m_starts.size() - 1))];
}

// ---- Buffer: construction and reading ----

Buffer::Buffer() = default;

Buffer::Buffer(std::string_view normalized) : m_rope(normalized) {
    if (counts_other_breaks()) m_other_breaks = other_breaks_in(normalized);
    sync_line_starts();
}

tl::expected<Buffer, TooLarge> Buffer::make(std::string_view text) {
    if (text.size() > MAX_TEXT_BYTES) return tl::unexpected(TooLarge{text.size()});
    std::string storage;
    const std::string_view normalized = normalize(text, storage);
    if (normalized.size() > MAX_TEXT_BYTES) return tl::unexpected(TooLarge{normalized.size()});
    return Buffer(normalized);
}

std::string Buffer::slice(uint64_t start, uint64_t end) const {
    const uint64_t a = clip(start);
    const uint64_t b = std::max(a, clip(end));
    return m_rope.slice(a, b);
}

uint64_t Buffer::clip(uint64_t offset) const {
    const uint64_t len = m_rope.size();
    if (offset >= len) return len;
    const rope::Rope::Chunk chunk = m_rope.chunk_at(offset);
    // Chunks never split a character, so its start lies in the same chunk.
    size_t i = size_t(offset - chunk.start);
    while (i > 0 && buffer_is_continuation(uint8_t(chunk.text[i]))) --i;
    return chunk.start + i;
}

uint64_t Buffer::line_of(uint64_t offset) const {
    const uint64_t o = std::min(offset, m_rope.size());
    if (m_line_starts) return m_line_starts->line_of(o);
    return m_rope.sums_before(o).lfs;
}

uint64_t Buffer::line_count() const {
    return m_line_starts ? m_line_starts->count() : m_rope.line_breaks() + 1;
}

uint64_t Buffer::line_start(uint64_t line) const {
    line = std::min(line, line_count() - 1);
    if (m_line_starts) return m_line_starts->line_start(line);
    return m_rope.line_start(line);
}

uint64_t Buffer::line_end(uint64_t line) const {
    if (line + 1 < line_count()) return line_start(line + 1) - 1;
    return m_rope.size();
}

uint64_t Buffer::utf16_of(uint64_t offset) const { return m_rope.sums_before(clip(offset)).utf16; }

Position Buffer::position(uint64_t offset) const {
    const uint64_t o = clip(offset);
    const uint64_t line = line_of(o);
    const uint64_t column = m_rope.sums_before(o).utf16 - m_rope.sums_before(line_start(line)).utf16;
    return {buffer_saturate32(line), buffer_saturate32(column)};
}

uint64_t Buffer::offset_of(uint32_t line, uint32_t column) const {
    if (line >= line_count()) return m_rope.size();
    const uint64_t s = m_rope.sums_before(line_start(line)).utf16;
    const uint64_t e = m_rope.sums_before(line_end(line)).utf16;
    const uint64_t target = std::min(s + column, e);
    return m_rope.offset_of_utf16(target);
}

bool Buffer::is_ascii(uint64_t start, uint64_t end) const {
    const rope::Sums& sums = m_rope.sums();
    if (sums.bytes == sums.chars) return true;
    bool ascii = true;
    m_rope.for_each_chunk(start, end, [&](uint64_t, std::string_view piece) {
        if (!ascii) return;
        for (const char c : piece) {
            if (uint8_t(c) >= 0x80) {
                ascii = false;
                return;
            }
        }
    });
    return ascii;
}

Buffer Buffer::snapshot() const {
    Buffer copy;
    copy.m_rope = m_rope;
    copy.m_line_starts = m_line_starts;
    copy.m_other_breaks = m_other_breaks;
    copy.m_revision = m_revision;
    return copy;
}

// ---- Buffer: changing ----

void Buffer::replace(uint64_t at, const std::string& old, std::string_view inserted,
                     std::optional<LineChange>& change) {
    buffer_widen(change, line_of(at), buffer_count_lf(old), buffer_count_lf(inserted));
    m_rope.replace(at, at + old.size(), inserted);
    if (m_line_starts) m_line_starts->replace(at, old.size(), inserted);
    if (counts_other_breaks()) {
        m_other_breaks = m_other_breaks - other_breaks_in(old) + other_breaks_in(inserted);
        sync_line_starts();
    }
}

void Buffer::sync_line_starts() {
    if (m_other_breaks == 0) {
        m_line_starts.reset();
        return;
    }
    if (!m_line_starts) m_line_starts.emplace(m_rope);
}

uint64_t Buffer::step_bytes(const Step& step) {
    uint64_t n = 0;
    for (const Edit& e : step.edits) n += e.removed.size() + e.inserted.size();
    return n;
}

void Buffer::trim_history() {
    if (m_undo.size() > MAX_STEPS) {
        m_history_bytes -= step_bytes(m_undo.front());
        m_undo.pop_front();
    }
    // Big steps go oldest first; the newest stays whatever it holds.
    while (m_history_bytes > MAX_HISTORY_BYTES && m_undo.size() > 1) {
        m_history_bytes -= step_bytes(m_undo.front());
        m_undo.pop_front();
    }
}

std::vector<Change> Buffer::edit(const std::vector<Replacement>& replacements, const Selections& before,
                                 const Selections& after, EditKind kind) {
    const uint64_t len0 = m_rope.size();

    // The replacement texts, normalised (copied only when they need it).
    std::vector<std::string> storage(replacements.size());
    std::vector<std::string_view> texts(replacements.size());
    uint64_t inserted_total = 0;
    for (size_t k = 0; k < replacements.size(); ++k) {
        texts[k] = normalize(replacements[k].text, storage[k]);
        inserted_total += texts[k].size();
    }
    // A batch whose result would pass the limit changes nothing. The removed lengths are those the
    // clamped ranges ask for; clipping to characters moves them by a few bytes at most.
    if (len0 + inserted_total > MAX_TEXT_BYTES) {
        int64_t grow = 0;
        for (size_t k = 0; k < replacements.size(); ++k) {
            const uint64_t a = std::min(replacements[k].start, len0);
            const uint64_t b = std::max(std::min(replacements[k].end, len0), a);
            grow += int64_t(texts[k].size()) - int64_t(b - a);
        }
        if (int64_t(len0) + grow > int64_t(MAX_TEXT_BYTES)) {
            kiv_core::log::warn(BUFFER_LOG, "an edit was refused: the text would grow to {} bytes, at most {}",
                                int64_t(len0) + grow, MAX_TEXT_BYTES);
            m_last_change.reset();
            return {};
        }
    }

    std::vector<Change> changes;
    std::vector<Edit> edits;
    std::optional<LineChange> line_change;
    int64_t delta = 0;
    uint64_t floor = 0;
    bool word_gap = false;
    const bool bulk = replacements.size() >= BULK_REPLACEMENTS &&
                      uint64_t(replacements.size()) * BULK_BYTES_PER_REPLACEMENT >= len0;
    if (bulk) apply_bulk(replacements, texts, kind, changes, edits, line_change, word_gap);
    for (size_t k = 0; !bulk && k < replacements.size(); ++k) {
        const Replacement& r = replacements[k];
        const uint64_t a = std::min(r.start, len0);
        const uint64_t b = std::max(std::min(r.end, len0), a);
        const uint64_t start = std::max(clip(buffer_saturating_add(a, delta)), floor);
        const uint64_t end = std::max(clip(buffer_saturating_add(b, delta)), start);
        const std::string_view s = texts[k];
        std::string old = m_rope.slice(start, end);
        if (old == s) continue;
        if (kind == EditKind::Typing && !s.empty()) {
            const UChar32 first = buffer_first_char(s);
            if (first >= 0 && u_hasBinaryProperty(first, UCHAR_WHITE_SPACE) &&
                buffer_is_word_char(buffer_char_before(m_rope, start))) {
                word_gap = true;
            }
        }
        replace(start, old, s, line_change);
        changes.push_back({start, end, s.size()});
        delta += int64_t(s.size()) - int64_t(old.size());
        floor = start + s.size();
        edits.push_back({std::move(old), std::string(s), start});
    }
    if (changes.empty()) {
        m_last_change.reset();
        return changes;
    }
    m_last_change = line_change;
    ++m_revision;
    for (const Step& step : m_redo) m_history_bytes -= step_bytes(step);
    m_redo.clear();

    uint64_t added = 0;
    for (const Edit& e : edits) added += e.removed.size() + e.inserted.size();
    bool merge = m_coalesce && kind != EditKind::Other && !word_gap && !m_undo.empty() &&
                 m_undo.back().kind == kind && m_undo.back().edits.size() < MAX_STEP_EDITS &&
                 m_undo.back().after.list.size() == before.list.size();
    if (merge) {
        const auto& prev = m_undo.back().after.list;
        for (size_t k = 0; k < prev.size() && merge; ++k) merge = prev[k].same_ends(before.list[k]);
    }
    if (merge) {
        Step& step = m_undo.back();
        step.after = after;
        for (Edit& n : edits) {
            Edit& l = step.edits.back();
            if (n.removed.empty() && n.at == l.at + l.inserted.size()) {
                l.inserted += n.inserted;
            } else if (n.inserted.empty() && l.inserted.empty() && n.at + n.removed.size() == l.at) {
                l.at = n.at;
                l.removed.insert(0, n.removed);
            } else if (n.inserted.empty() && l.inserted.empty() && n.at == l.at) {
                l.removed += n.removed;
            } else {
                step.edits.push_back(std::move(n));
            }
        }
        m_history_bytes += added;
        trim_history();
    } else {
        m_history_bytes += added;
        m_undo.push_back(Step{std::move(edits), before, after, kind});
        trim_history();
    }
    m_coalesce = true;
    return changes;
}

void Buffer::apply_bulk(const std::vector<Replacement>& replacements, const std::vector<std::string_view>& texts,
                        EditKind kind, std::vector<Change>& changes, std::vector<Edit>& edits,
                        std::optional<LineChange>& line_change, bool& word_gap) {
    // The same replacements as one at a time, worked out against the text before the batch: past
    // the end of the previous replacement (`prev_end`, where the current text's floor lies) the
    // current text is the old one shifted by `delta`. The new text is written as it goes, so what
    // is written so far is the current text before the replacement at hand: its LFs give the line
    // and its last character the one before the caret.
    const uint64_t len0 = m_rope.size();
    uint64_t most = len0;
    for (const std::string_view t : texts) most += t.size();
    std::string next;
    next.reserve(size_t(most));
    uint64_t next_lfs = 0;
    const auto keep = [&](uint64_t from, uint64_t to) {
        m_rope.for_each_chunk(from, to, [&](uint64_t, std::string_view piece) {
            next.append(piece);
            next_lfs += buffer_count_lf(piece);
        });
    };
    int64_t delta = 0;
    uint64_t prev_end = 0;
    for (size_t k = 0; k < replacements.size(); ++k) {
        const Replacement& r = replacements[k];
        const uint64_t a = std::min(r.start, len0);
        const uint64_t b = std::max(std::min(r.end, len0), a);
        const uint64_t start_o = a >= prev_end ? clip(a) : prev_end;
        const uint64_t end_o = b >= prev_end ? std::max(clip(b), start_o) : start_o;
        const std::string_view s = texts[k];
        std::string old = m_rope.slice(start_o, end_o);
        if (old == s) continue;
        keep(prev_end, start_o);
        const uint64_t start = next.size();
        if (kind == EditKind::Typing && !s.empty()) {
            const UChar32 first = buffer_first_char(s);
            if (first >= 0 && u_hasBinaryProperty(first, UCHAR_WHITE_SPACE) && buffer_is_word_char(buffer_last_char(next))) {
                word_gap = true;
            }
        }
        const uint64_t added_lfs = buffer_count_lf(s);
        buffer_widen(line_change, next_lfs, buffer_count_lf(old), added_lfs);
        if (counts_other_breaks()) m_other_breaks = m_other_breaks - other_breaks_in(old) + other_breaks_in(s);
        next.append(s);
        next_lfs += added_lfs;
        changes.push_back({start, uint64_t(int64_t(end_o) + delta), s.size()});
        delta += int64_t(s.size()) - int64_t(old.size());
        prev_end = end_o;
        edits.push_back({std::move(old), std::string(s), start});
    }
    if (changes.empty()) return;
    keep(prev_end, len0);
    m_rope = rope::Rope(next);
    m_line_starts.reset();
    sync_line_starts();
}

tl::expected<std::vector<Change>, TooLarge> Buffer::set_text(std::string_view text, const Selections& before,
                                                             const Selections& after) {
    if (text.size() > MAX_TEXT_BYTES) return tl::unexpected(TooLarge{text.size()});
    std::string storage;
    const std::string_view next = normalize(text, storage);
    if (next.size() > MAX_TEXT_BYTES) return tl::unexpected(TooLarge{next.size()});
    const uint64_t cur = m_rope.size();
    const uint64_t n = next.size();

    // Common prefix, chunk by chunk.
    uint64_t p = 0;
    const uint64_t most = std::min(cur, n);
    while (p < most) {
        const rope::Rope::Chunk chunk = m_rope.chunk_at(p);
        const size_t from = size_t(p - chunk.start);
        const size_t span = size_t(std::min<uint64_t>(chunk.text.size() - from, most - p));
        size_t same = 0;
        while (same < span && chunk.text[from + same] == next[size_t(p) + same]) ++same;
        p += same;
        if (same < span) break;
    }
    while (p > 0 && p < n && buffer_is_continuation(uint8_t(next[size_t(p)]))) --p;

    // Common suffix over what the prefix left.
    const uint64_t room = std::min(cur - p, n - p);
    uint64_t k = 0;
    while (k < room) {
        const rope::Rope::Chunk chunk = m_rope.chunk_at(cur - k - 1);
        size_t i = size_t(cur - k - chunk.start);  // one past the byte compared next
        bool differs = false;
        while (i > 0 && k < room) {
            if (chunk.text[i - 1] != next[size_t(n - k - 1)]) {
                differs = true;
                break;
            }
            --i;
            ++k;
        }
        if (differs) break;
    }
    while (k > 0 && buffer_is_continuation(uint8_t(next[size_t(n - k)]))) --k;

    std::vector<Replacement> one;
    one.push_back({p, cur - k, std::string(next.substr(size_t(p), size_t(n - k - p)))});
    return edit(one, before, after, EditKind::Other);
}

std::optional<Replayed> Buffer::undo() {
    if (m_undo.empty()) return std::nullopt;
    Step step = std::move(m_undo.back());
    m_undo.pop_back();
    Replayed out;
    std::optional<LineChange> line_change;
    for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) {
        replace(it->at, it->inserted, it->removed, line_change);
        out.changes.push_back({it->at, it->at + it->inserted.size(), it->removed.size()});
    }
    out.selections = step.before;
    m_redo.push_back(std::move(step));
    ++m_revision;
    m_last_change = line_change;
    m_coalesce = false;
    return out;
}

std::optional<Replayed> Buffer::redo() {
    if (m_redo.empty()) return std::nullopt;
    Step step = std::move(m_redo.back());
    m_redo.pop_back();
    Replayed out;
    std::optional<LineChange> line_change;
    for (const Edit& e : step.edits) {
        replace(e.at, e.removed, e.inserted, line_change);
        out.changes.push_back({e.at, e.at + e.removed.size(), e.inserted.size()});
    }
    out.selections = step.after;
    m_undo.push_back(std::move(step));
    ++m_revision;
    m_last_change = line_change;
    m_coalesce = false;
    return out;
}

}  // namespace kiv_base::editor::buffer
