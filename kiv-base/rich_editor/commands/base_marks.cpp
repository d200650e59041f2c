// The mark toggle: marks switched over ranges in the document, or in the stored marks at a cursor.
#include "kiv-base/rich_editor/commands/base.h"

#include "kiv-base/rich_editor/commands/helpers.h"
#include "kiv-base/rich_editor/model/children.h"

#include "kiv-core/text/unicode.h"
#include "kiv-core/text/white_space.h"

#include <algorithm>
#include <utility>

namespace kiv_base::rich_editor::commands::base {

using model::Mark;
using state::Selection;
using state::SelectionRange;

namespace {

bool marks_has_type(const std::vector<Mark>& marks, const MarkType& type) {
    return std::any_of(marks.begin(), marks.end(), [&](const Mark& m) { return m.type() == type; });
}

bool marks_inline_atom(const Node& node) { return node.is_atom() && !node.is_block(); }

bool marks_allows(const NodeType& type, const MarkType& mark) { return type.inline_content() && type.allows_mark_type(mark); }

// The part of a text node's text inside from..to, for a node at `pos`.
std::string_view marks_text_inside(const Node& node, size_t pos, size_t from, size_t to) {
    const size_t start = from > pos ? from - pos : 0;
    const size_t end = std::min(node.node_size(), to > pos ? to - pos : 0);
    if (start >= end) return {};
    const auto [a, b] = model::utf16_slice(node.text(), start, end);
    return std::string_view(node.text()).substr(a, b - a);
}

// Feeds the inline nodes between from and to to the runs with their marks after the change: for an
// addition of a mark of `type` only the leaves (which the steps restyle) whose parent allows it, for a
// removal every inline node.
template <class F>
void marks_restyle(const Node& doc, helpers::MarkRuns& runs, size_t from, size_t to, const MarkType* adding,
                   F&& after) {
    model::nodes_between_until(doc, from, to, [&](const Node& node, size_t pos, const Node* parent, size_t) {
        if (!node.is_inline()) return model::NodeVisit::Descend;
        if (adding && (!node.is_atom() || !parent || !parent->type().allows_mark_type(*adding)))
            return model::NodeVisit::Descend;
        runs.node(std::max(pos, from), std::min(pos + node.node_size(), to), node.marks(), after(node.marks()));
        return model::NodeVisit::Descend;
    });
}

bool marks_all_white_space(std::string_view text) {
    return space_around(text).first == kiv_core::text::utf16_length(text);
}

// The part of a range a mark is added to: without the white space it starts and ends with (the
// white space at the start of the text after its start, at the end of the text before its end)
// unless that is all of it.
std::pair<size_t, size_t> marks_added_range(const SelectionRange& r, bool include_whitespace) {
    size_t from = r.from.pos(), to = r.to.pos();
    if (!include_whitespace) {
        const auto after = r.from.node_after();
        const auto before = r.to.node_before();
        const size_t leading = after && after->is_text() ? space_around(after->text()).first : 0;
        const size_t trailing = before && before->is_text() ? space_around(before->text()).second : 0;
        if (from + leading < to) {
            from += leading;
            to = std::max(from, to - trailing);
        }
    }
    return {from, to};
}

// The mark sets a change gives, remembered for the last few sets seen (the nodes of a range mostly
// share a few).
template <class F>
class MarksAfterChange {
public:
    explicit MarksAfterChange(const F& change) : m_change(change) {}
    const std::vector<Mark>& operator()(const std::vector<Mark>& before) {
        for (const auto& [seen, after] : m_seen)
            if (seen == before) return after;
        if (m_seen.size() >= 8) m_seen.erase(m_seen.begin());
        m_seen.emplace_back(before, m_change(before));
        return m_seen.back().second;
    }

private:
    const F& m_change;
    std::vector<std::pair<std::vector<Mark>, std::vector<Mark>>> m_seen;
};

// The toggle's runs from the walks of each range: whether some range holds the mark and the runs
// that add it (from the nodes of the range a mark is added to) are gathered together; only when
// the mark is present are the ranges walked again for the runs that remove it. The runs of the
// chosen change come back. A walk that meets a node of no size gives none (the separate walks
// treat such nodes at the range's edges apart).
template <class Kept, class Added>
std::optional<helpers::MarkRuns> marks_toggle_in_one_walk(const Node& doc, const std::vector<SelectionRange>& ranges,
                                                          const MarkType& type, bool include_whitespace,
                                                          const Kept& kept, const Added& added) {
    helpers::MarkRuns adding;
    MarksAfterChange<Added> added_of(added);
    bool present = false, sizeless = false;
    for (const SelectionRange& r : ranges) {
        adding.gap();
        const size_t from = r.from.pos(), to = r.to.pos();
        const auto [add_from, add_to] = marks_added_range(r, include_whitespace);
        model::nodes_between_until(doc, from, to, [&](const Node& node, size_t pos, const Node* parent, size_t) {
            const size_t size = node.node_size();
            if (size == 0) sizeless = true;
            const std::vector<Mark>& marks = node.marks();
            if (from < to && marks_has_type(marks, type)) {
                present = true;
                return model::NodeVisit::Stop;
            }
            if (!node.is_inline()) return model::NodeVisit::Descend;
            const size_t end = pos + size;
            if (node.is_atom() && parent && parent->type().allows_mark_type(type) && end > add_from && pos < add_to)
                adding.node(std::max(pos, add_from), std::min(end, add_to), marks, added_of(marks));
            return model::NodeVisit::Descend;
        });
        if (present) break;
    }
    if (!present) {
        if (sizeless) return std::nullopt;
        return adding;
    }
    helpers::MarkRuns removing;
    MarksAfterChange<Kept> kept_of(kept);
    sizeless = false;
    for (const SelectionRange& r : ranges) {
        removing.gap();
        const size_t from = r.from.pos(), to = r.to.pos();
        model::nodes_between_until(doc, from, to, [&](const Node& node, size_t pos, const Node*, size_t) {
            const size_t size = node.node_size();
            if (size == 0) sizeless = true;
            if (!node.is_inline()) return model::NodeVisit::Descend;
            const std::vector<Mark>& marks = node.marks();
            removing.node(std::max(pos, from), std::min(pos + size, to), marks, kept_of(marks));
            return model::NodeVisit::Descend;
        });
    }
    if (sizeless) return std::nullopt;
    return removing;
}

}  // namespace

std::pair<size_t, size_t> space_around(std::string_view text) {
    size_t leading = 0;
    size_t i = 0;
    while (i < text.size()) {
        const auto c = kiv_core::text::read_utf8(text, i);
        if (!c.valid || !kiv_core::text::is_white_space(c.code_point)) break;
        ++leading;
        i += c.length;
    }
    size_t trailing = 0;
    size_t end = text.size();
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const auto c = kiv_core::text::read_utf8(text, start);
        if (!c.valid || start + c.length != end || !kiv_core::text::is_white_space(c.code_point)) break;
        ++trailing;
        end = start;
    }
    return {leading, trailing};
}

bool mark_applies(const Node& doc, const std::vector<SelectionRange>& ranges, const MarkType& type,
                  bool enter_inline_atoms) {
    for (const SelectionRange& range : ranges) {
        const size_t start = range.from.pos(), end = range.to.pos();
        bool can = range.from.depth() == 0 && marks_allows(doc.type(), type);
        if (can) return true;
        model::nodes_between_until(doc, start, end, [&](const Node& node, size_t pos, const Node*, size_t) {
            if (!enter_inline_atoms && marks_inline_atom(node) && pos >= start && pos + node.node_size() <= end)
                return model::NodeVisit::Skip;
            can = marks_allows(node.type(), type);
            return can ? model::NodeVisit::Stop : model::NodeVisit::Descend;
        });
        if (can) return true;
    }
    return false;
}

std::vector<SelectionRange> remove_inline_atoms(const std::vector<SelectionRange>& ranges) {
    std::vector<SelectionRange> out;
    for (const SelectionRange& range : ranges) {
        const Node& doc = range.from.doc();
        size_t s = range.from.pos();
        const size_t e = range.to.pos();
        doc.nodes_between(range.from.pos(), e, [&](const Node& node, size_t pos, const Node*, size_t) {
            if (node.type().spec().atom && !node.is_block() && node.content_size() > 0 && pos >= s &&
                pos + node.node_size() <= e) {
                out.push_back(SelectionRange{resolve(doc, s), resolve(doc, pos + 1)});
                s = pos + 1 + node.content_size();
                return false;
            }
            return true;
        });
        if (s < e) out.push_back(SelectionRange{resolve(doc, s), resolve(doc, e)});
    }
    return out;
}

CommandFn toggle_mark_with(MarkType mark_type, std::optional<Attrs> attrs, bool remove_when_present,
                           bool enter_inline_atoms, bool include_whitespace) {
    return [=](const EditorState& state, Dispatch dispatch) {
        const Selection& sel = state.selection();
        const bool cursor = sel.kind() == Selection::Kind::Text && sel.anchor() == sel.head();
        if (!cursor && sel.empty()) return false;
        const Node& doc = state.doc();
        if (!mark_applies(doc, sel.ranges(), mark_type, enter_inline_atoms)) return false;
        if (!dispatch) return true;
        auto mark = mark_type.create(attrs);
        if (!mark) return false;
        Transaction tr = state.tr();
        if (cursor) {
            const std::vector<Mark> current =
                state.stored_marks() ? *state.stored_marks() : sel.resolved_head().marks();
            if (marks_has_type(current, mark_type))
                tr.remove_stored_mark_type(mark_type);
            else
                tr.add_stored_mark(mark.value());
            (*dispatch)(std::move(tr));
            return true;
        }
        const std::vector<SelectionRange> ranges = enter_inline_atoms ? sel.ranges() : remove_inline_atoms(sel.ranges());
        const auto kept = [&](const std::vector<Mark>& marks) {
            std::vector<Mark> out;
            for (const Mark& m : marks) {
                if (!(m.type() == mark_type)) out.push_back(m);
            }
            return out;
        };
        const auto added = [&](const std::vector<Mark>& marks) { return mark.value().add_to_set(marks); };
        if (remove_when_present) {
            if (auto done = marks_toggle_in_one_walk(doc, ranges, mark_type, include_whitespace, kept, added)) {
                done->finish(tr);
                send(dispatch, std::move(tr));
                return true;
            }
        }
        bool remove = false;
        if (remove_when_present) {
            remove = std::any_of(ranges.begin(), ranges.end(), [&](const SelectionRange& r) {
                return r.from.pos() < r.to.pos() && doc.range_has_mark(r.from.pos(), r.to.pos(), mark_type);
            });
        } else {
            bool missing = false;
            for (const SelectionRange& r : ranges) {
                if (missing) break;
                const size_t from = r.from.pos(), to = r.to.pos();
                doc.nodes_between(from, to, [&](const Node& node, size_t pos, const Node* parent, size_t) {
                    if (missing) return false;
                    missing = !marks_has_type(node.marks(), mark_type) && parent &&
                              parent->type().allows_mark_type(mark_type) &&
                              !(node.is_text() && marks_all_white_space(marks_text_inside(node, pos, from, to)));
                    return !missing;
                });
            }
            remove = !missing;
        }
        helpers::MarkRuns runs;
        for (const SelectionRange& r : ranges) {
            runs.gap();
            if (remove) {
                marks_restyle(doc, runs, r.from.pos(), r.to.pos(), nullptr, kept);
                continue;
            }
            const auto [from, to] = marks_added_range(r, include_whitespace);
            marks_restyle(doc, runs, from, to, &mark_type, added);
        }
        runs.finish(tr);
        send(dispatch, std::move(tr));
        return true;
    };
}

CommandFn toggle_mark(MarkType mark_type, std::optional<Attrs> attrs, bool remove_when_present) {
    return toggle_mark_with(std::move(mark_type), std::move(attrs), remove_when_present, true, false);
}

}  // namespace kiv_base::rich_editor::commands::base
