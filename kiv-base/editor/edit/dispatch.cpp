// The command set of the editing context: the dispatcher over the 52 command codes, caret and
// selection moves by graphemes, words, subwords, paragraphs, rows and pages, selection shaping,
// deletions around each selection, moving and duplicating lines, undo and redo.

#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "kiv-base/editor/display/display.h"
#include "kiv-base/editor/edit/commands.h"
#include "kiv-base/editor/edit/movement.h"

namespace kiv_base::editor {

namespace movement {

uint64_t smart_end(const Buffer& b, const display::RowLayout& layout, uint64_t offset) {
    const uint64_t o = b.clip(offset);
    const auto [row, x] = layout.locate(o);
    (void)x;
    const auto [rs, re] = layout.row_range(row);
    (void)rs;
    // A wrap point locates to the row it begins, where the caret is drawn: End from there goes on
    // to that row's end.
    if (o != re) return re;
    return b.line_end(b.line_of(o));
}

}  // namespace movement

namespace commands {

namespace {

struct DispatchName {
    std::string_view name;
    uint8_t code;
    uint8_t flag;
};

// Every script name of a built-in command with its code and flag.
constexpr DispatchName DISPATCH_NAMES[] = {
    {"moveLeft", 0, 0},
    {"selectLeft", 0, 1},
    {"moveRight", 1, 0},
    {"selectRight", 1, 1},
    {"moveUp", 2, 0},
    {"selectUp", 2, 1},
    {"moveDown", 3, 0},
    {"selectDown", 3, 1},
    {"moveWordLeft", 4, 0},
    {"selectWordLeft", 4, 1},
    {"moveWordRight", 5, 0},
    {"selectWordRight", 5, 1},
    {"moveLineStart", 6, 0},
    {"selectLineStart", 6, 1},
    {"moveLineEnd", 7, 0},
    {"selectLineEnd", 7, 1},
    {"movePageUp", 8, 0},
    {"selectPageUp", 8, 1},
    {"movePageDown", 9, 0},
    {"selectPageDown", 9, 1},
    {"moveDocumentStart", 10, 0},
    {"selectDocumentStart", 10, 1},
    {"moveDocumentEnd", 11, 0},
    {"selectDocumentEnd", 11, 1},
    {"moveToMatchingBracket", 12, 0},
    {"selectAll", 13, 0},
    {"selectLine", 14, 0},
    {"selectWord", 15, 0},
    {"selectNextOccurrence", 16, 0},
    {"selectAllOccurrences", 17, 0},
    {"addCaretAbove", 18, 0},
    {"addCaretBelow", 19, 0},
    {"singleSelection", 20, 0},
    {"deleteBackward", 21, 0},
    {"deleteForward", 22, 0},
    {"deleteWordLeft", 23, 0},
    {"deleteWordRight", 24, 0},
    {"deleteToLineStart", 25, 0},
    {"deleteToLineEnd", 26, 0},
    {"deleteLine", 27, 0},
    {"newline", 28, 0},
    {"newlineBelow", 29, 0},
    {"newlineAbove", 30, 0},
    {"indent", 31, 0},
    {"outdent", 32, 0},
    {"toggleComment", 33, 0},
    {"moveLinesUp", 34, 0},
    {"moveLinesDown", 35, 0},
    {"duplicateLinesUp", 36, 0},
    {"duplicateLinesDown", 37, 0},
    {"joinLines", 38, 0},
    {"transposeCharacters", 39, 0},
    {"undo", 40, 0},
    {"redo", 41, 0},
    {"selectPreviousOccurrence", 42, 0},
    {"moveSubwordLeft", 43, 0},
    {"selectSubwordLeft", 43, 1},
    {"moveSubwordRight", 44, 0},
    {"selectSubwordRight", 44, 1},
    {"moveParagraphUp", 45, 0},
    {"selectParagraphUp", 45, 1},
    {"moveParagraphDown", 46, 0},
    {"selectParagraphDown", 46, 1},
    {"sortLinesAscending", 47, 0},
    {"sortLinesDescending", 47, 1},
    {"transformToUppercase", 48, 0},
    {"transformToLowercase", 48, 1},
    {"transformToTitleCase", 48, 2},
    {"trimTrailingWhitespace", 49, 0},
    {"toggleBlockComment", 50, 0},
    {"splitSelectionIntoLines", 51, 0},
};

uint64_t dispatch_char_len_before(const Buffer& b, uint64_t at) {
    const std::string t = b.slice(at >= 4 ? at - 4 : 0, at);
    int32_t i = int32_t(t.size());
    UChar32 c = 0;
    U8_PREV(t.data(), 0, i, c);
    (void)c;
    return t.size() - size_t(i);
}

std::optional<char32_t> dispatch_char_at(const Buffer& b, uint64_t at) {
    if (at >= b.len()) return std::nullopt;
    const std::string t = b.slice(at, std::min(b.len(), at + 4));
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(t.data(), i, int32_t(t.size()), c);
    return c < 0 ? std::nullopt : std::optional<char32_t>(char32_t(c));
}

uint64_t dispatch_utf8_len(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

std::optional<EditAction> EditAction::named(std::string_view name) {
    for (const DispatchName& n : DISPATCH_NAMES)
        if (n.name == name) return EditAction{n.code, n.flag};
    return std::nullopt;
}

Outcome Editing::move_each(bool extend, const std::function<uint64_t(const Selection&)>& step) {
    Selections next = selections;
    for (Selection& s : next.list) {
        const uint64_t head = step(s);
        s = Selection{std::nullopt, extend ? s.anchor : head, head};
    }
    next.normalize();
    return replace_selections(std::move(next));
}

uint64_t Editing::smart_start(uint64_t head) const {
    const uint64_t h = buffer.clip(head);
    uint64_t r = buffer.line_start(buffer.line_of(h));
    if (layout) r = layout->row_range(layout->locate(h).first).first;
    const uint64_t line = buffer.line_of(r);
    const uint64_t s = buffer.line_start(line);
    const uint64_t f = movement::first_non_blank(buffer, line);
    if (r == s) return h == f ? s : f;
    return h == r ? f : r;
}

std::pair<uint64_t, uint64_t> Editing::backspace_range(uint64_t c) const {
    if (c == 0) return {0, 0};
    if (options.auto_close) {
        const uint64_t before_len = dispatch_char_len_before(buffer, c);
        const auto a = dispatch_char_at(buffer, c - before_len);
        const auto b = dispatch_char_at(buffer, c);
        if (a && b) {
            for (const language::Pair& p : language.auto_close)
                if (p.open == *a && p.close == *b) return {c - before_len, c + dispatch_utf8_len(*b)};
        }
    }
    const uint64_t ls = buffer.line_start(buffer.line_of(c));
    if (c > ls) {
        const std::string before = buffer.slice(ls, c);
        if (std::all_of(before.begin(), before.end(), [](char ch) { return ch == ' '; })) {
            const uint64_t n = before.size();
            const uint64_t tab = std::max<uint32_t>(options.tab_size, 1);
            return {c - ((n - 1) % tab + 1), c};
        }
    }
    return {movement::prev_grapheme(buffer, c), c};
}

Outcome Editing::delete_each(buffer::EditKind kind,
                             const std::function<std::pair<uint64_t, uint64_t>(uint64_t)>& range) {
    if (options.read_only) return Outcome{};
    Plan plan;
    for (const Selection& s : selections.list) {
        std::pair<uint64_t, uint64_t> r = s.empty() ? range(buffer.clip(s.head)) : s.range();
        if (r.first < r.second) {
            const size_t e = plan.edit(r.first, r.second, "");
            plan.follows.emplace_back(Anchor::in_edit(e, 0), Anchor::in_edit(e, 0));
        } else {
            plan.follow(s.anchor, s.head);
        }
    }
    plan.primary = selections.primary;
    return commit(std::move(plan), kind);
}

// The target of a vertical step from one selection: (offset, goal).
std::pair<uint64_t, double> Editing::row_target(const Selection& s, int64_t delta) const {
    const uint64_t h = buffer.clip(s.head);
    const auto [row, x] = layout->locate(h);
    const double goal = s.goal ? *s.goal : x;
    const uint64_t count = layout->row_count();
    const uint64_t last = count == 0 ? 0 : count - 1;
    const int64_t target = int64_t(row) + delta;
    if (target < 0) return {0, goal};
    if (uint64_t(target) > last) return {buffer.len(), goal};
    return {layout->offset_at(uint64_t(target), goal), goal};
}

Outcome Editing::vertical(int64_t delta, bool extend) {
    if (!layout) return Outcome{};
    Selections next = selections;
    for (Selection& s : next.list) {
        const auto [to, goal] = row_target(s, delta);
        s = Selection{goal, extend ? s.anchor : to, to};
    }
    next.normalize();
    return replace_selections(std::move(next));
}

Outcome Editing::add_caret(int64_t delta) {
    if (!layout) return Outcome{};
    const Selection& primary = selections.main();
    const auto [to, goal] = row_target(primary, delta);
    if (layout->locate(to).first == layout->locate(buffer.clip(primary.head)).first) return Outcome{};
    Selections next = selections;
    next.list.push_back(Selection{goal, to, to});
    next.primary = next.list.size() - 1;
    next.normalize();
    return replace_selections(std::move(next));
}

Outcome Editing::single_selection() {
    if (selections.list.size() >= 2) return replace_selections(Selections::one(selections.main()));
    const Selection& only = selections.main();
    return replace_selections(Selections::one(Selection::caret(only.head)));
}

Outcome Editing::select_lines() {
    Selections next = selections;
    for (Selection& s : next.list) {
        const uint64_t first = buffer.line_of(buffer.clip(s.start()));
        const uint64_t last = buffer.line_of(buffer.clip(s.end()));
        const uint64_t head = last + 1 < buffer.line_count() ? buffer.line_start(last + 1) : buffer.len();
        s = Selection::span(buffer.line_start(first), head);
    }
    next.normalize();
    return replace_selections(std::move(next));
}

Outcome Editing::select_words() {
    Selections next = selections;
    for (Selection& s : next.list) {
        if (!s.empty()) continue;
        const auto [a, z] = movement::word_range(buffer, s.head, language.word_chars);
        if (a < z) s = Selection::span(a, z);
    }
    next.normalize();
    return replace_selections(std::move(next));
}

Outcome Editing::split_into_lines() {
    Selections next;
    for (size_t i = 0; i < selections.list.size(); ++i) {
        const Selection& s = selections.list[i];
        const uint64_t lo = buffer.clip(s.start()), hi = buffer.clip(s.end());
        const uint64_t first = buffer.line_of(lo);
        uint64_t last = buffer.line_of(hi);
        if (last > first && buffer.line_start(last) == hi) --last;
        if (first == last) {
            if (i == selections.primary) next.primary = next.list.size();
            next.list.push_back(s);
            continue;
        }
        for (uint64_t line = first; line <= last; ++line) {
            if (i == selections.primary && line == last) next.primary = next.list.size();
            next.list.push_back(Selection::span(std::max(buffer.line_start(line), lo), std::min(buffer.line_end(line), hi)));
        }
    }
    next.normalize();
    return replace_selections(std::move(next));
}

Outcome Editing::move_lines(bool up) {
    if (options.read_only) return Outcome{};
    Plan plan;
    const uint64_t lines = buffer.line_count();
    for (const Block& block : blocks(buffer, selections.list)) {
        const uint64_t s = buffer.line_start(block.first_line);
        const std::string body = buffer.slice(s, buffer.line_end(block.last_line));
        const bool can = up ? block.first_line > 0 : block.last_line + 1 < lines;
        if (!can) {
            for (const Selection& sel : block.selections) plan.follow(sel.anchor, sel.head);
            continue;
        }
        size_t e = 0;
        uint64_t shift = 0;
        if (up) {
            const uint64_t ps = buffer.line_start(block.first_line - 1);
            const std::string prev = buffer.slice(ps, buffer.line_end(block.first_line - 1));
            e = plan.edit(ps, buffer.line_end(block.last_line), body + "\n" + prev);
        } else {
            const std::string below = buffer.slice(buffer.line_start(block.last_line + 1), buffer.line_end(block.last_line + 1));
            e = plan.edit(s, buffer.line_end(block.last_line + 1), below + "\n" + body);
            shift = below.size() + 1;
        }
        for (const Selection& sel : block.selections)
            plan.follows.emplace_back(Anchor::in_edit(e, shift + buffer.clip(sel.anchor) - s),
                                      Anchor::in_edit(e, shift + buffer.clip(sel.head) - s));
    }
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

Outcome Editing::duplicate_lines(bool up) {
    if (options.read_only) return Outcome{};
    Plan plan;
    for (const Block& block : blocks(buffer, selections.list)) {
        const uint64_t s = buffer.line_start(block.first_line);
        const uint64_t end = buffer.line_end(block.last_line);
        const std::string body = buffer.slice(s, end);
        const size_t e = up ? plan.edit(s, s, body + "\n") : plan.edit(end, end, "\n" + body);
        const uint64_t shift = up ? 0 : 1;
        for (const Selection& sel : block.selections)
            plan.follows.emplace_back(Anchor::in_edit(e, shift + buffer.clip(sel.anchor) - s),
                                      Anchor::in_edit(e, shift + buffer.clip(sel.head) - s));
    }
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

Outcome Editing::undo_redo(bool redo) {
    if (options.read_only) return Outcome{};
    std::optional<buffer::Replayed> step = redo ? buffer.redo() : buffer.undo();
    if (!step) return Outcome{};
    Selections next = std::move(step->selections);
    for (Selection& s : next.list) {
        s.anchor = std::min(s.anchor, buffer.len());
        s.head = std::min(s.head, buffer.len());
    }
    next.normalize();
    selections = std::move(next);
    return Outcome{Outcome::Edited, std::move(step->changes)};
}

Outcome Editing::run(EditAction action, uint32_t page_rows) {
    const bool extend = (action.flag & 1) != 0;
    const int64_t page = int64_t(std::max<uint32_t>(page_rows, 1));
    const std::u32string_view wc = language.word_chars;
    Outcome out;
    switch (action.code) {
        case 0:
            out = move_each(extend, [&](const Selection& s) {
                return extend || s.empty() ? movement::prev_grapheme(buffer, s.head) : s.start();
            });
            break;
        case 1:
            out = move_each(extend, [&](const Selection& s) {
                return extend || s.empty() ? movement::next_grapheme(buffer, s.head) : s.end();
            });
            break;
        case 2: out = vertical(-1, extend); break;
        case 3: out = vertical(1, extend); break;
        case 4: out = move_each(extend, [&](const Selection& s) { return movement::prev_word_start(buffer, s.head, wc); }); break;
        case 5: out = move_each(extend, [&](const Selection& s) { return movement::next_word_end(buffer, s.head, wc); }); break;
        case 6: out = move_each(extend, [&](const Selection& s) { return smart_start(s.head); }); break;
        case 7:
            out = move_each(extend, [&](const Selection& s) {
                return layout ? movement::smart_end(buffer, *layout, s.head)
                              : buffer.line_end(buffer.line_of(buffer.clip(s.head)));
            });
            break;
        case 8: out = vertical(-page, extend); break;
        case 9: out = vertical(page, extend); break;
        case 10: out = move_each(extend, [](const Selection&) { return uint64_t(0); }); break;
        case 11: out = move_each(extend, [&](const Selection&) { return buffer.len(); }); break;
        case 12:
            out = move_each(false, [&](const Selection& s) {
                const uint64_t h = buffer.clip(s.head);
                const auto pair = movement::matching_bracket(buffer, h, language.brackets);
                if (!pair) return h;
                return h > pair->first + 1 ? pair->first : pair->second;
            });
            break;
        case 13: out = set_selections({Selection::span(0, buffer.len())}); break;
        case 14: out = select_lines(); break;
        case 15: out = select_words(); break;
        case 16: out = select_next_occurrence(); break;
        case 17: out = select_all_occurrences(); break;
        case 18: out = add_caret(-1); break;
        case 19: out = add_caret(1); break;
        case 20: out = single_selection(); break;
        case 21: out = delete_each(buffer::EditKind::Deleting, [&](uint64_t c) { return backspace_range(c); }); break;
        case 22:
            out = delete_each(buffer::EditKind::Deleting,
                              [&](uint64_t c) { return std::pair(c, movement::next_grapheme(buffer, c)); });
            break;
        case 23:
            out = delete_each(buffer::EditKind::Deleting,
                              [&](uint64_t c) { return std::pair(movement::prev_word_start(buffer, c, wc), c); });
            break;
        case 24:
            out = delete_each(buffer::EditKind::Deleting,
                              [&](uint64_t c) { return std::pair(c, movement::next_word_end(buffer, c, wc)); });
            break;
        case 25:
            out = delete_each(buffer::EditKind::Other, [&](uint64_t c) {
                const uint64_t ls = buffer.line_start(buffer.line_of(c));
                return c == ls ? std::pair(movement::prev_grapheme(buffer, c), c) : std::pair(ls, c);
            });
            break;
        case 26:
            out = delete_each(buffer::EditKind::Other, [&](uint64_t c) {
                const uint64_t le = buffer.line_end(buffer.line_of(c));
                return c == le ? std::pair(c, movement::next_grapheme(buffer, c)) : std::pair(c, le);
            });
            break;
        case 27: out = delete_lines(); break;
        case 28: out = newline(); break;
        case 29: out = newline_below(); break;
        case 30: out = newline_above(); break;
        case 31: out = indent(); break;
        case 32: out = outdent(); break;
        case 33: out = toggle_comment(); break;
        case 34: out = move_lines(true); break;
        case 35: out = move_lines(false); break;
        case 36: out = duplicate_lines(true); break;
        case 37: out = duplicate_lines(false); break;
        case 38: out = join_lines(); break;
        case 39: out = transpose(); break;
        case 40: out = undo_redo(false); break;
        case 41: out = undo_redo(true); break;
        case 42: out = select_previous_occurrence(); break;
        case 43: out = move_each(extend, [&](const Selection& s) { return movement::prev_subword_start(buffer, s.head, wc); }); break;
        case 44: out = move_each(extend, [&](const Selection& s) { return movement::next_subword_end(buffer, s.head, wc); }); break;
        case 45: out = move_each(extend, [&](const Selection& s) { return movement::prev_paragraph(buffer, s.head); }); break;
        case 46: out = move_each(extend, [&](const Selection& s) { return movement::next_paragraph(buffer, s.head); }); break;
        case 47: out = sort_lines(extend); break;
        case 48: out = change_case(action.flag == 1 ? Case::Lower : action.flag == 2 ? Case::Title : Case::Upper); break;
        case 49: out = trim_trailing_whitespace(); break;
        case 50: out = toggle_block_comments(); break;
        case 51: out = split_into_lines(); break;
        default: return Outcome{};
    }
    // Consecutive vertical moves keep aiming at one x; every other command forgets it.
    const uint8_t c = action.code;
    if (c != 2 && c != 3 && c != 8 && c != 9 && c != 18 && c != 19) {
        bool any = false;
        for (Selection& s : selections.list) {
            any = any || s.goal.has_value();
            s.goal.reset();
        }
        if (any) selections.normalize();
    }
    return out;
}

}  // namespace commands
}  // namespace kiv_base::editor
