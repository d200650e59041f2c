#include "kiv-base/rich_editor/view/movement.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace kiv_base::rich_editor::view::controller {

namespace {

using model::Node;
using model::ResolvedPos;
using state::Selection;

constexpr char16_t kMoveObject = 0xFFFC;
constexpr size_t kMoveReach = 256;

// UTF-8 bytes [from, to) of a text node appended as UTF-16 (the model keeps valid UTF-8).
void move_append_utf16(std::u16string& out, std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t i = 0, n = s.size();
    while (i < n) {
        uint32_t c = p[i];
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (len > 1) c &= (0xFF >> (len + 1));
        for (size_t k = 1; k < len && i + k < n; ++k) c = (c << 6) | (p[i + k] & 0x3F);
        i += len;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
}

// Where UTF-16 offsets fall in a long non-ASCII text node: the byte and unit of the first character
// starting at or after every `kMoveStride` units, built once per node (the last few nodes are kept,
// each with the node itself, so a kept entry never outlives its text), so a step in the middle of a
// 10 MB text walks at most one stride instead of half the text.
constexpr size_t kMoveStride = 1024;
constexpr size_t kMoveIndexedText = 64 * 1024;
constexpr size_t kMoveIndexesKept = 4;

struct MoveTextIndex {
    Node node;
    std::vector<std::pair<size_t, size_t>> marks;  // (unit, byte)
};

const MoveTextIndex& move_text_index(const Node& text_node) {
    thread_local std::vector<MoveTextIndex> kept;
    const std::string* key = &text_node.text();
    for (size_t i = 0; i < kept.size(); ++i) {
        if (&kept[i].node.text() != key) continue;
        if (i > 0) std::rotate(kept.begin(), kept.begin() + ptrdiff_t(i), kept.begin() + ptrdiff_t(i) + 1);
        return kept.front();
    }
    MoveTextIndex index{text_node, {}};
    const auto* p = reinterpret_cast<const unsigned char*>(key->data());
    size_t units = 0, next = 0;
    for (size_t i = 0; i < key->size(); ++i) {
        if ((p[i] & 0xC0) == 0x80) continue;
        if (units >= next) {
            index.marks.emplace_back(units, i);
            next += kMoveStride;
        }
        units += p[i] >= 0xF0 ? 2 : 1;
    }
    if (kept.size() == kMoveIndexesKept) kept.pop_back();
    kept.insert(kept.begin(), std::move(index));
    return kept.front();
}

model::TextPoint move_text_point(const Node& text_node, size_t unit) {
    const std::string& text = text_node.text();
    size_t length = text_node.text_len();
    if (text.size() == length || text.size() < kMoveIndexedText || unit >= length) {
        return model::text_point(text, length, unit);
    }
    const MoveTextIndex& index = move_text_index(text_node);
    size_t j = std::min(unit / kMoveStride, index.marks.size() - 1);
    while (j > 0 && index.marks[j].first > unit) --j;
    auto [at, byte] = index.marks[j];
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    while (byte < text.size()) {
        size_t w = p[byte] >= 0xF0 ? 2 : 1;
        if (at + w > unit) break;
        at += w;
        do {
            ++byte;
        } while (byte < text.size() && (p[byte] & 0xC0) == 0x80);
    }
    return {byte, at < unit};
}

// Units [a, b) of a textblock's inline text.
std::u16string move_units(const Node& block, size_t a, size_t b) {
    std::u16string out;
    if (a >= b) return out;
    out.reserve(b - a);
    const model::Fragment& content = block.content();
    auto [index, offset] = content.find_index(a);
    for (size_t i = index; i < content.child_count() && offset < b; ++i) {
        const Node& child = content.child(i);
        size_t size = child.node_size();
        size_t lo = std::max(a, offset) - offset, hi = std::min(b, offset + size) - offset;
        if (child.is_text()) {
            const std::string& text = child.text();
            model::TextPoint start = move_text_point(child, lo);
            model::TextPoint end = move_text_point(child, hi);
            size_t end_byte = end.byte;
            if (end.inside_pair) end_byte += 4;  // the whole character, cut back below
            size_t before = out.size();
            move_append_utf16(out, std::string_view(text).substr(start.byte, end_byte - start.byte));
            if (start.inside_pair) out.erase(before, 1);
            out.resize(before + (hi - lo));
        } else {
            out.append(hi - lo, kMoveObject);
        }
        offset += size;
    }
    return out;
}

bool move_printable(char16_t c) { return c >= 0x20 && c < 0x7F; }

// Whether segmentation certainly breaks between x and y whatever comes before or after.
bool move_safe(char16_t x, char16_t y, bool words) {
    if (!move_printable(x) || !move_printable(y)) return false;
    return !words || ((x == u' ') != (y == u' '));
}

// A stretch [base, base + text.size()) of a textblock's text whose ends are certain boundaries.
struct MoveWindow {
    std::u16string text;
    size_t base = 0;
    size_t end() const { return base + text.size(); }
};

// The smallest such stretch found that holds [from, to) of a text of `total` units.
MoveWindow move_window(const Node& block, size_t from, size_t to, bool words) {
    size_t total = block.content_size();
    for (size_t reach = kMoveReach;; reach *= 4) {
        size_t a = from > reach ? from - reach : 0, b = std::min(total, to + reach);
        std::u16string units = move_units(block, a, b);
        size_t lo = a, hi = b;
        bool lo_ok = a == 0, hi_ok = b == total;
        for (size_t k = from - a; k >= 1 && !lo_ok; --k) {
            if (move_safe(units[k - 1], units[k], words)) {
                lo = a + k;
                lo_ok = true;
            }
        }
        for (size_t k = to - a; k + 1 < units.size() && !hi_ok; ++k) {
            if (k >= 1 && move_safe(units[k - 1], units[k], words)) {
                hi = a + k;
                hi_ok = true;
            }
        }
        if (lo_ok && hi_ok) return MoveWindow{units.substr(lo - a, hi - lo), lo};
        if (a == 0 && b == total) return MoveWindow{std::move(units), 0};
    }
}

// One break iterator of each kind per thread, pointed at each window in turn.
struct MoveIterators {
    UBreakIterator* chars = nullptr;
    UBreakIterator* words = nullptr;
    MoveIterators() {
        UErrorCode status = U_ZERO_ERROR;
        chars = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) chars = nullptr;
        status = U_ZERO_ERROR;
        words = ubrk_open(UBRK_WORD, "", nullptr, 0, &status);
        if (U_FAILURE(status)) words = nullptr;
    }
    ~MoveIterators() {
        if (chars) ubrk_close(chars);
        if (words) ubrk_close(words);
    }
    MoveIterators(const MoveIterators&) = delete;
    MoveIterators& operator=(const MoveIterators&) = delete;
};

UBreakIterator* move_iterator(std::u16string_view text, bool words) {
    thread_local MoveIterators iterators;
    UBreakIterator* it = words ? iterators.words : iterators.chars;
    if (!it) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(it, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &status);
    return U_SUCCESS(status) ? it : nullptr;
}

// The word segments of a window as [start, end) pairs relative to it, with whether each is a word.
struct MoveSegment {
    size_t start, end;
    bool word;
};

bool move_alnum(UChar32 c) {
    return (c < 0x80 && ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))) ||
           u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::vector<MoveSegment> move_segments(std::u16string_view text) {
    std::vector<MoveSegment> out;
    UBreakIterator* it = move_iterator(text, true);
    if (!it) return out;
    int32_t start = ubrk_first(it);
    for (int32_t end = ubrk_next(it); end != UBRK_DONE; start = end, end = ubrk_next(it)) {
        bool word = false;
        for (int32_t i = start; i < end && !word;) {
            UChar32 c;
            U16_NEXT(text.data(), i, end, c);
            word = move_alnum(c);
        }
        out.push_back({size_t(start), size_t(end), word});
    }
    return out;
}

std::optional<Selection> move_find_from(const Node& doc, size_t pos, int dir) {
    return Selection::find_from(Selection::resolve(doc, pos), dir, false);
}

}  // namespace

std::vector<size_t> boundaries(std::u16string_view text) {
    std::vector<size_t> out{0};
    UBreakIterator* it = text.empty() ? nullptr : move_iterator(text, false);
    if (it) {
        ubrk_first(it);
        for (int32_t at = ubrk_next(it); at != UBRK_DONE; at = ubrk_next(it)) out.push_back(size_t(at));
    }
    if (out.back() != text.size()) out.push_back(text.size());
    return out;
}

std::u16string inline_text(const Node& textblock) { return move_units(textblock, 0, textblock.content_size()); }

std::optional<Selection> char_step(const Node& doc, const Selection& selection, const Movement& m) {
    int dir = m.dir < 0 ? -1 : 1;
    if (selection.kind() == Selection::Kind::Node) {
        return Selection::find_from(m.dir < 1 ? selection.resolved_from() : selection.resolved_to(), dir, false);
    }
    ResolvedPos head = selection.resolved_head();
    const Node& parent = head.parent();
    if (!parent.is_textblock()) return Selection::find_from(head, dir, false);
    size_t start = head.start(head.depth()), offset = head.pos() - start, total = parent.content_size();
    std::optional<size_t> found;
    if (dir < 0 && offset > 0) {
        MoveWindow w = move_window(parent, offset - 1, offset, false);
        if (UBreakIterator* it = move_iterator(w.text, false)) {
            int32_t at = ubrk_preceding(it, int32_t(offset - w.base));
            if (at != UBRK_DONE) found = w.base + size_t(at);
        }
    } else if (dir > 0 && offset < total) {
        MoveWindow w = move_window(parent, offset, offset + 1, false);
        if (UBreakIterator* it = move_iterator(w.text, false)) {
            int32_t at = ubrk_following(it, int32_t(offset - w.base));
            if (at != UBRK_DONE) found = w.base + size_t(at);
        }
    }
    if (found) {
        ResolvedPos at = Selection::resolve(doc, start + *found);
        return state::TextSelection::with_affinity(at, at, state::Affinity::Downstream);
    }
    if (head.depth() == 0) return std::nullopt;
    return move_find_from(doc, dir < 0 ? head.before(head.depth()) : head.after(head.depth()), dir);
}

std::optional<size_t> word_step(const Node& doc, size_t head_pos, const Movement& m) {
    ResolvedPos head = Selection::resolve(doc, head_pos);
    const Node& parent = head.parent();
    if (!parent.is_textblock()) return std::nullopt;
    size_t start = head.start(head.depth()), offset = head.pos() - start, total = parent.content_size();
    if (m.dir < 0) {
        // Widen backwards until a word starts before the offset or the text's start is in view.
        for (size_t from = offset, reach = kMoveReach; from > 0; reach *= 4) {
            MoveWindow w = move_window(parent, from - 1, offset, true);
            std::vector<MoveSegment> segments = move_segments(w.text);
            for (auto s = segments.rbegin(); s != segments.rend(); ++s) {
                if (s->word && w.base + s->start < offset) return start + w.base + s->start;
            }
            if (w.base == 0) break;
            from = w.base > reach ? w.base - reach : 1;
        }
    } else {
        for (size_t to = offset, reach = kMoveReach; to < total; reach *= 4) {
            MoveWindow w = move_window(parent, offset, to + 1, true);
            for (const MoveSegment& s : move_segments(w.text)) {
                if (s.word && w.base + s.end > offset) return start + w.base + s.end;
            }
            if (w.end() >= total) break;
            to = std::min(total - 1, w.end() + reach);
        }
    }
    ResolvedPos at = head;
    std::optional<Selection> step = char_step(doc, Selection::text(at, at, state::Affinity::Downstream), m);
    if (!step) return std::nullopt;
    return step->head();
}

std::optional<std::pair<size_t, size_t>> word_at(const Node& doc, size_t pos) {
    ResolvedPos at = Selection::resolve(doc, pos);
    const Node& parent = at.parent();
    if (!parent.is_textblock()) return std::nullopt;
    size_t start = at.start(at.depth()), offset = at.pos() - start, total = parent.content_size();
    if (total == 0) return std::pair{at.pos(), at.pos()};
    size_t probe = offset < total ? offset : total - 1;
    MoveWindow w = move_window(parent, probe, probe + 1, true);
    for (const MoveSegment& s : move_segments(w.text)) {
        if (w.base + s.start <= probe && probe < w.base + s.end) {
            return std::pair{start + w.base + s.start, start + w.base + s.end};
        }
    }
    return std::nullopt;
}

std::optional<state::Transaction> exit_mark_transaction(const state::EditorState& st) {
    const Selection& sel = st.selection();
    if (sel.kind() != Selection::Kind::Text || !sel.empty()) return std::nullopt;
    ResolvedPos head = sel.resolved_head();
    if (!head.parent().is_textblock() || head.parent_offset() != head.parent().content_size()) return std::nullopt;
    std::vector<model::Mark> marks = st.stored_marks() ? *st.stored_marks() : head.marks();
    for (const model::Mark& mark : marks) {
        if (!mark.type().spec().exitable) continue;
        state::Transaction tr = st.tr();
        tr.remove_stored_mark(mark);
        return tr;
    }
    return std::nullopt;
}

std::optional<state::Transaction> fill_gap(const state::EditorState& st) {
    const auto* gap = st.selection().as_custom<state::GapCursor>();
    if (!gap) return std::nullopt;
    const ResolvedPos& p = gap->pos();
    std::optional<model::ContentMatch> match = p.parent().content_match_at(p.index(p.depth()));
    if (!match) return std::nullopt;
    auto wrapping = match->find_wrapping(st.schema().text_node_type());
    if (!wrapping) return std::nullopt;
    model::Fragment content;
    for (auto type = wrapping->rbegin(); type != wrapping->rend(); ++type) {
        std::optional<Node> node = type->create_and_fill(std::nullopt, content, {});
        if (!node) return std::nullopt;
        content = model::Fragment::from(*node);
    }
    state::Transaction tr = st.tr();
    if (!tr.replace(p.pos(), p.pos(), model::Slice(content, 0, 0))) return std::nullopt;
    tr.set_selection(Selection::near(Selection::resolve(tr.doc(), p.pos() + 1), 1));
    return tr;
}

}  // namespace kiv_base::rich_editor::view::controller
