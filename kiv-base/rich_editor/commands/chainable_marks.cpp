// The mark commands with attributes.

#include "kiv-base/rich_editor/commands/chainable.h"

#include "kiv-base/rich_editor/state/selection.h"

#include <algorithm>
#include <vector>

namespace kiv_base::rich_editor::commands::chainable {

using model::Mark;
using model::Node;
using state::Selection;
using transform::MarkMatch;

namespace {

bool marks_exclude(const std::vector<Mark>& marks, const MarkType& type) {
    return std::any_of(marks.begin(), marks.end(),
                       [&](const Mark& m) { return !(m.type() == type) && m.type().excludes(type); });
}

bool marks_have(const std::vector<Mark>& marks, const MarkType& type) {
    return std::any_of(marks.begin(), marks.end(), [&](const Mark& m) { return m.type() == type; });
}

// The marks of `type` a visited node puts over its extent: each of its own marks of the type with
// the attributes put in, or the plain mark when it carries none. A mark that cannot be made is left
// out.
std::vector<Mark> marks_set_by(const Node& node, const MarkType& type, const Attrs& attrs,
                               const std::optional<Mark>& plain) {
    std::vector<Mark> out;
    bool marked = false;
    for (const Mark& m : node.marks()) {
        if (!(m.type() == type)) continue;
        marked = true;
        if (auto made = type.create(merged(m.attrs(), attrs))) out.push_back(made.value());
    }
    if (!marked && plain) out.push_back(*plain);
    return out;
}

// Each visited node adds its marks over its part of the range, in visiting order; so a leaf ends
// with its ancestors' marks added first and its own last. The leaves' resulting marks are computed
// in one walk and made into steps per run, not per node.
void marks_set_range(const Node& doc, helpers::MarkRuns& runs, size_t start, size_t end, const MarkType& type,
                     const Attrs& attrs, const std::optional<Mark>& plain) {
    struct Enclosing {
        size_t end;
        std::vector<Mark> marks;
    };
    std::vector<Enclosing> enclosing;
    runs.gap();
    doc.nodes_between(start, end, [&](const Node& node, size_t pos, const Node* parent, size_t) {
        while (!enclosing.empty() && enclosing.back().end <= pos) enclosing.pop_back();
        std::vector<Mark> own = marks_set_by(node, type, attrs, plain);
        if (node.is_inline() && node.is_atom() && parent && parent->type().allows_mark_type(type)) {
            std::vector<Mark> marks = node.marks();
            const auto add = [&marks](const Mark& m) {
                if (!m.is_in_set(marks)) marks = m.add_to_set(marks);
            };
            for (const Enclosing& e : enclosing) std::for_each(e.marks.begin(), e.marks.end(), add);
            std::for_each(own.begin(), own.end(), add);
            runs.node(std::max(start, pos), std::min(pos + node.node_size(), end), node.marks(), marks);
        }
        if (node.child_count() > 0) enclosing.push_back(Enclosing{pos + node.node_size(), std::move(own)});
        return true;
    });
}

// Every mark of `type` goes from the inline nodes of the range.
void marks_unset_range(const Node& doc, helpers::MarkRuns& runs, size_t start, size_t end, const MarkType* type) {
    runs.gap();
    doc.nodes_between(start, end, [&](const Node& node, size_t pos, const Node*, size_t) {
        if (!node.is_inline()) return true;
        std::vector<Mark> kept;
        if (type) {
            for (const Mark& m : node.marks()) {
                if (!(m.type() == *type)) kept.push_back(m);
            }
        }
        runs.node(std::max(start, pos), std::min(pos + node.node_size(), end), node.marks(), kept);
        return true;
    });
}

bool marks_set(const EditorState& state, Dispatch dispatch, const MarkType& type, const Attrs& attrs) {
    if (!can_set_mark(state, type)) return false;
    Transaction tr = state.tr();
    const Selection& sel = state.selection();
    if (!sel.empty()) {
        std::optional<Mark> plain;
        if (auto made = type.create(attrs)) plain = made.value();
        helpers::MarkRuns runs;
        for (const state::SelectionRange& range : sel.ranges())
            marks_set_range(state.doc(), runs, range.from.pos(), range.to.pos(), type, attrs, plain);
        runs.finish(tr);
    } else {
        auto made = type.create(merged(helpers::get_mark_attributes(state, type), attrs));
        if (!made) return false;
        tr.add_stored_mark(made.value());
    }
    if (dispatch) (*dispatch)(std::move(tr));
    return true;
}

bool marks_unset(const EditorState& state, Dispatch dispatch, const MarkType& type, bool extend) {
    Transaction tr = state.tr();
    const Selection& sel = state.selection();
    if (!sel.empty()) {
        helpers::MarkRuns runs;
        for (const state::SelectionRange& range : sel.ranges())
            marks_unset_range(state.doc(), runs, range.from.pos(), range.to.pos(), &type);
        runs.finish(tr);
    } else if (extend) {
        std::optional<Attrs> attrs;
        for (const Mark& m : sel.resolved_from().marks()) {
            if (m.type() == type) {
                attrs = m.attrs();
                break;
            }
        }
        auto range = helpers::get_mark_range(sel.resolved_from(), type, attrs);
        const size_t from = range ? range->first : sel.from(), to = range ? range->second : sel.to();
        (void)tr.remove_mark(from, to, MarkMatch::type(type));
    }
    tr.remove_stored_mark_type(type);
    if (dispatch) (*dispatch)(std::move(tr));
    return true;
}

}  // namespace

bool can_set_mark(const EditorState& state, const MarkType& type) {
    const Selection& sel = state.selection();
    if (sel.kind() == Selection::Kind::Text && sel.anchor() == sel.head()) {
        const model::ResolvedPos head = sel.resolved_head();
        const std::vector<Mark> marks = state.stored_marks() ? *state.stored_marks() : head.marks();
        if (!head.parent().type().allows_mark_type(type)) return false;
        if (marks_have(marks, type)) return true;
        return !marks_exclude(marks, type);
    }
    for (const state::SelectionRange& range : sel.ranges()) {
        const Node& doc = state.doc();
        bool supported =
            range.from.depth() == 0 && doc.type().inline_content() && doc.type().allows_mark_type(type);
        doc.nodes_between(range.from.pos(), range.to.pos(), [&](const Node& node, size_t, const Node* parent, size_t) {
            if (supported) return false;
            if (node.is_block()) return true;
            const bool parent_allows = !parent || parent->type().allows_mark_type(type);
            if (marks_have(node.marks(), type)) {
                supported = parent_allows;
            } else if (marks_exclude(node.marks(), type)) {
                supported = false;
            } else {
                supported = parent_allows;
            }
            return !supported;
        });
        if (supported) return true;
    }
    return false;
}

CommandFn set_mark(MarkType type, Attrs attrs) {
    return [type = std::move(type), attrs = std::move(attrs)](const EditorState& state, Dispatch dispatch) {
        return marks_set(state, dispatch, type, attrs);
    };
}

CommandFn unset_mark(MarkType type, bool extend) {
    return [type = std::move(type), extend](const EditorState& state, Dispatch dispatch) {
        return marks_unset(state, dispatch, type, extend);
    };
}

CommandFn toggle_mark(MarkType type, Attrs attrs, bool extend) {
    return [type = std::move(type), attrs = std::move(attrs), extend](const EditorState& state, Dispatch dispatch) {
        if (helpers::is_mark_active(state, type, attrs)) return marks_unset(state, dispatch, type, extend);
        return marks_set(state, dispatch, type, attrs);
    };
}

CommandFn extend_mark_range(MarkType type, std::optional<Attrs> attrs) {
    return [type = std::move(type), attrs = std::move(attrs)](const EditorState& state, Dispatch dispatch) {
        Transaction tr = state.tr();
        const Selection& sel = state.selection();
        auto range = helpers::get_mark_range(sel.resolved_from(), type, attrs);
        if (range && range->first <= sel.from() && range->second >= sel.to())
            tr.set_selection(state::TextSelection::create(state.doc(), range->first, range->second));
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn unset_all_marks() {
    return [](const EditorState& state, Dispatch dispatch) {
        const Selection& sel = state.selection();
        if (sel.empty()) return true;
        Transaction tr = state.tr();
        // Removing every mark type of the schema in turn leaves no mark at all.
        helpers::MarkRuns runs;
        for (const state::SelectionRange& range : sel.ranges())
            marks_unset_range(state.doc(), runs, range.from.pos(), range.to.pos(), nullptr);
        runs.finish(tr);
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

}  // namespace kiv_base::rich_editor::commands::chainable
