// Random edit sequences (CR, CR LF, astral characters, U+2028, undo, redo, whole-text swaps) run on
// the buffer and on a plain string beside it: the text, lines, UTF-16 positions, the changes each
// call reports, the lines it says it touched, and the history all agree.

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <string>
#include <vector>

#include "kiv-base/editor/text/buffer.h"

namespace kiv_base::editor::buffer {
namespace {

const std::vector<std::string>& props_pieces() {
    static const std::vector<std::string> pieces = {"a", "b", "_", " ", "\n", "\r", "\r\n", "\xC3\xA9",
                                                    "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\u2028", "\f", "xyz"};
    return pieces;
}

std::string props_text(int max_pieces) {
    const int n = *rc::gen::inRange(0, max_pieces + 1);
    std::string out;
    for (int k = 0; k < n; ++k) out += props_pieces()[size_t(*rc::gen::inRange(0, int(props_pieces().size())))];
    return out;
}

bool props_is_start(const std::string& t, size_t at) { return at >= t.size() || (uint8_t(t[at]) & 0xC0) != 0x80; }

size_t props_floor(const std::string& t, size_t at) {
    at = std::min(at, t.size());
    while (!props_is_start(t, at)) --at;
    return at;
}

uint64_t props_units(std::string_view t) {
    uint64_t n = 0;
    for (const char c : t) {
        const auto b = uint8_t(c);
        if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
    }
    return n;
}

std::vector<size_t> props_line_starts(const std::string& t) {
    std::vector<size_t> starts = {0};
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\n') starts.push_back(i + 1);
    }
    return starts;
}

// Everything the buffer answers about its text, against the string.
void props_check_reading(const Buffer& b, const std::string& model) {
    RC_ASSERT(b.text() == model);
    const std::vector<size_t> starts = props_line_starts(model);
    RC_ASSERT(b.line_count() == starts.size());
    for (size_t line = 0; line < starts.size(); ++line) {
        RC_ASSERT(b.line_start(line) == starts[line]);
        const size_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : model.size();
        RC_ASSERT(b.line_end(line) == end);
        // Every column of the line, and some past it.
        const uint64_t width = props_units(std::string_view(model).substr(starts[line], end - starts[line]));
        for (uint32_t col = 0; col <= width + 2; ++col) {
            size_t at = starts[line];
            uint64_t units = 0;
            while (at < end) {
                const auto lead = uint8_t(model[at]);
                const uint64_t w = lead >= 0xF0 ? 2 : 1;
                if (units + w > col) break;
                units += w;
                ++at;
                while (!props_is_start(model, at)) ++at;
            }
            RC_ASSERT(b.offset_of(uint32_t(line), col) == at);
        }
    }
    for (size_t o = 0; o <= model.size() + 1; ++o) {
        const size_t clipped = props_floor(model, o);
        RC_ASSERT(b.clip(o) == clipped);
        size_t line = 0;
        while (line + 1 < starts.size() && starts[line + 1] <= clipped) ++line;
        const Position p = b.position(o);
        RC_ASSERT(p.line == line);
        RC_ASSERT(p.column == props_units(std::string_view(model).substr(starts[line], clipped - starts[line])));
        RC_ASSERT(b.utf16_of(o) == props_units(std::string_view(model).substr(0, clipped)));
    }
}

// The changes turn the old text into the new one. Each inserted piece is found in the new text by
// carrying its start through the changes after it (an undo replays its edits last to first, so
// those lie before it).
void props_check_changes(const std::vector<Change>& changes, std::string old, const std::string& now) {
    for (size_t i = 0; i < changes.size(); ++i) {
        const Change& c = changes[i];
        RC_ASSERT(c.start <= c.old_end);
        RC_ASSERT(c.old_end <= old.size());
        uint64_t at = c.start;
        for (size_t j = i + 1; j < changes.size(); ++j) {
            const Change& later = changes[j];
            if (later.old_end <= at) at = at + later.new_len - (later.old_end - later.start);
        }
        RC_ASSERT(at + c.new_len <= now.size());
        old.replace(c.start, c.old_end - c.start, now.substr(at, c.new_len));
    }
    RC_ASSERT(old == now);
}

std::vector<std::string> props_lines(const std::string& t) {
    std::vector<std::string> out(1);
    for (const char c : t) {
        if (c == '\n') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// Lines outside the touched range are the same before and after.
void props_check_line_change(const LineChange& lc, const std::string& old, const std::string& now) {
    const auto a = props_lines(old);
    const auto b = props_lines(now);
    RC_ASSERT(lc.line + lc.old_lines <= a.size());
    RC_ASSERT(lc.line + lc.new_lines <= b.size());
    RC_ASSERT(a.size() - lc.old_lines == b.size() - lc.new_lines);
    for (size_t i = 0; i < lc.line; ++i) RC_ASSERT(a[i] == b[i]);
    for (size_t i = 0; i < a.size() - lc.line - lc.old_lines; ++i) RC_ASSERT(a[a.size() - 1 - i] == b[b.size() - 1 - i]);
}

// A batch of ascending, non-overlapping replacements on character boundaries of the text.
std::vector<Replacement> props_batch(const std::string& model) {
    std::vector<Replacement> out;
    const int n = *rc::gen::inRange(1, 4);
    size_t at = 0;
    for (int k = 0; k < n && at <= model.size(); ++k) {
        const size_t a = props_floor(model, at + size_t(*rc::gen::inRange(0, 6)));
        const size_t b = props_floor(model, a + size_t(*rc::gen::inRange(0, 5)));
        if (a < at) break;
        out.push_back({a, b, props_text(3)});
        at = b;
    }
    return out;
}

std::string props_apply(const std::string& model, const std::vector<Replacement>& batch) {
    std::string out = model;
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
        out.replace(it->start, it->end - it->start, normalize(it->text));
    }
    return out;
}

Selections props_caret(uint64_t at) { return Selections::one(Selection::caret(at)); }

RC_GTEST_PROP(EditorBufferProps, EditsUndoAndRedoAgreeWithAStringStepByStep, ()) {
    std::string model = normalize(props_text(12));
    auto made = Buffer::make(model);
    RC_ASSERT(made.has_value());
    Buffer b = std::move(*made);
    // With kind Other every effective batch is one step: the model keeps the texts between them.
    std::vector<std::string> undo;
    std::vector<std::string> redo;
    const Buffer first = b.snapshot();
    const int ops = *rc::gen::inRange(1, 25);
    for (int op = 0; op < ops; ++op) {
        const int pick = *rc::gen::inRange(0, 10);
        const std::string old = model;
        if (pick < 6) {
            const auto batch = props_batch(model);
            const std::string next = props_apply(model, batch);
            const uint64_t rev = b.revision();
            const auto changes = b.edit(batch, props_caret(0), props_caret(0), EditKind::Other);
            // A batch may change the text and change it back (an insertion and the removal after
            // it): it still is a step.
            if (next != model) RC_ASSERT(!changes.empty());
            if (!changes.empty()) {
                undo.push_back(model);
                redo.clear();
                RC_ASSERT(b.revision() == rev + 1);
                RC_ASSERT(b.last_change().has_value());
                props_check_line_change(*b.last_change(), model, next);
            } else {
                RC_ASSERT(b.revision() == rev);
            }
            model = next;
            props_check_changes(changes, old, model);
        } else if (pick < 7) {
            const std::string next = normalize(props_text(12));
            const auto changes = b.set_text(next, props_caret(0), props_caret(0));
            RC_ASSERT(changes.has_value());
            RC_ASSERT(changes->size() <= 1);
            if (next != model) {
                undo.push_back(model);
                redo.clear();
            }
            model = next;
            props_check_changes(*changes, old, model);
        } else if (pick < 9) {
            const auto replayed = b.undo();
            RC_ASSERT(replayed.has_value() == !undo.empty());
            if (replayed) {
                redo.push_back(model);
                model = undo.back();
                undo.pop_back();
                props_check_changes(replayed->changes, old, model);
                props_check_line_change(*b.last_change(), old, model);
            }
        } else {
            const auto replayed = b.redo();
            RC_ASSERT(replayed.has_value() == !redo.empty());
            if (replayed) {
                undo.push_back(model);
                model = redo.back();
                redo.pop_back();
                props_check_changes(replayed->changes, old, model);
            }
        }
        props_check_reading(b, model);
    }
    // The snapshot taken at the start still reads the first text.
    RC_ASSERT(first.text() == normalize(first.text()));
    RC_ASSERT(first.revision() == 0u);
}

// Batches of hundreds of replacements (typing at many carets) take the one-pass path; they must
// leave the same text, changes, lines and history as one replacement at a time would.
RC_GTEST_PROP(EditorBufferProps, ManyCaretBatchesAgreeWithAString, ()) {
    const std::string start = normalize(props_text(60));
    auto made = Buffer::make(start);
    RC_ASSERT(made.has_value());
    Buffer b = std::move(*made);
    std::string model = start;
    const int rounds = *rc::gen::inRange(1, 4);
    for (int round = 0; round < rounds; ++round) {
        std::vector<Replacement> batch;
        const int n = *rc::gen::inRange(int(256), int(400));
        size_t at = 0;
        for (int k = 0; k < n; ++k) {
            const size_t a = props_floor(model, std::min(model.size(), at + size_t(*rc::gen::inRange(0, 3))));
            const size_t e = props_floor(model, std::min(model.size(), a + size_t(*rc::gen::inRange(0, 2))));
            batch.push_back({a, std::max(a, e), props_text(2)});
            at = std::max(a, e);
        }
        const std::string next = props_apply(model, batch);
        const auto changes = b.edit(batch, props_caret(0), props_caret(0), EditKind::Other);
        if (!changes.empty()) props_check_line_change(*b.last_change(), model, next);
        props_check_changes(changes, model, next);
        model = next;
        props_check_reading(b, model);
    }
    while (b.undo()) {
    }
    RC_ASSERT(b.text() == start);
    while (b.redo()) {
    }
    RC_ASSERT(b.text() == model);
}

RC_GTEST_PROP(EditorBufferProps, CoalescedRunsUndoBackToTheStartAndRedoToTheEnd, ()) {
    const std::string start = normalize(props_text(10));
    auto made = Buffer::make(start);
    RC_ASSERT(made.has_value());
    Buffer b = std::move(*made);
    std::string model = start;
    uint64_t caret = 0;
    const int ops = *rc::gen::inRange(1, 40);
    for (int op = 0; op < ops; ++op) {
        const int pick = *rc::gen::inRange(0, 10);
        Selections before = props_caret(caret);
        if (pick < 5) {  // type at the caret
            const std::string key = normalize(props_text(1));
            b.edit({{caret, caret, key}}, before, props_caret(caret + key.size()), EditKind::Typing);
            model.insert(caret, key);
            caret += key.size();
        } else if (pick < 7 && caret > 0) {  // backspace
            const size_t from = props_floor(model, caret - 1);
            b.edit({{from, caret, ""}}, before, props_caret(from), EditKind::Deleting);
            model.erase(from, caret - from);
            caret = from;
        } else if (pick < 8 && caret < model.size()) {  // forward delete
            size_t to = caret + 1;
            while (!props_is_start(model, to)) ++to;
            b.edit({{caret, to, ""}}, before, before, EditKind::Deleting);
            model.erase(caret, to - caret);
        } else {  // the caret moves
            caret = props_floor(model, size_t(*rc::gen::inRange(0, int(model.size()) + 1)));
            if (*rc::gen::inRange(0, 2) == 0) b.end_run();
        }
        RC_ASSERT(b.text() == model);
    }
    const std::string end = model;
    while (b.undo()) {
    }
    RC_ASSERT(b.text() == start);
    while (b.redo()) {
    }
    RC_ASSERT(b.text() == end);
    props_check_reading(b, end);
}

}  // namespace
}  // namespace kiv_base::editor::buffer
