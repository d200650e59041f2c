// The content and selection commands: inserting, deleting and moving content, selections, focus,
// scrolling and meta entries.

#include "kiv-base/rich_editor/commands/chainable.h"

#include "kiv-base/rich_editor/model/slice.h"
#include "kiv-base/rich_editor/transform/replace_step.h"

#include <algorithm>
#include <string>

namespace kiv_base::rich_editor::commands::helpers {

void selection_to_insertion_end(Transaction& tr, size_t first, int bias) {
    if (tr.steps().empty() || tr.steps().size() - 1 < first) return;
    const transform::Step& last = *tr.steps().back();
    if (!last.as<transform::ReplaceStep>() && !last.as<transform::ReplaceAroundStep>()) return;
    std::optional<size_t> end;
    tr.mapping().maps().back().for_each([&](size_t, size_t, size_t, size_t new_end) {
        if (!end) end = new_end;
    });
    auto at = model::ResolvedPos::resolve(tr.doc(), end.value_or(0));
    if (!at) return;
    tr.set_selection(state::Selection::near(at.value(), bias));
}

}  // namespace kiv_base::rich_editor::commands::helpers

namespace kiv_base::rich_editor::commands::chainable {

using model::Fragment;
using model::Node;
using model::ResolvedPos;
using model::Slice;
using state::Selection;

namespace {

// The bounds of the document's valid selections: the start of the first, the end of the last.
std::pair<size_t, size_t> content_selection_bounds(const Node& doc) {
    const auto first = state::find_selection_in(doc, doc, 0, 0, 1, false);
    const auto last = state::find_selection_in(doc, doc, doc.content_size(), doc.child_count(), -1, false);
    const size_t min = first ? first->from() : 0;
    const size_t max = std::max(min, last ? last->to() : doc.content_size());
    return {min, max};
}

size_t content_clamp(size_t pos, std::pair<size_t, size_t> bounds) {
    return std::clamp(pos, bounds.first, bounds.second);
}

}  // namespace

bool insert_content_in(Transaction& tr, size_t from, size_t to, const Fragment& content, bool update_selection) {
    if (to < from || to > tr.doc().content_size()) return false;
    bool only_text = true, only_blocks = true;
    for (size_t i = 0; i < content.child_count(); ++i) {
        const Node& node = content.child(i);
        if (!node.check()) return false;
        only_text = only_text && node.is_text() && node.marks().empty();
        only_blocks = only_blocks && node.is_block();
    }
    bool as_text = only_text;
    if (only_blocks && from == to) {
        auto at = ResolvedPos::resolve(tr.doc(), from);
        if (!at) return false;
        const Node& parent = at.value().parent();
        if (parent.is_textblock() && !parent.type().spec().code && parent.child_count() == 0) {
            from -= 1;
            to += 1;
        }
    }
    if (as_text) {
        std::string text;
        for (size_t i = 0; i < content.child_count(); ++i) text += content.child(i).text();
        tr.insert_text(text, from, to);
    } else {
        auto at = ResolvedPos::resolve(tr.doc(), from);
        if (!at) return false;
        // Blocks at the start of a textblock go in front of it instead of splitting it.
        if (at.value().parent_offset() == 0 && at.value().parent().is_textblock() &&
            at.value().parent().content_size() > 0 && only_blocks && from > 0)
            from -= 1;
        if (!tr.replace(from, to, Slice(content, 0, 0))) return false;
    }
    if (update_selection && !tr.steps().empty()) helpers::selection_to_insertion_end(tr, tr.steps().size() - 1, -1);
    return true;
}

CommandFn insert_content_at(size_t from, size_t to, Fragment content, bool update_selection) {
    return [from, to, content = std::move(content), update_selection](const EditorState& state, Dispatch dispatch) {
        Transaction tr = state.tr();
        if (!insert_content_in(tr, from, to, content, update_selection)) return false;
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn insert_content(Fragment content, bool update_selection) {
    return [content = std::move(content), update_selection](const EditorState& state, Dispatch dispatch) {
        Transaction tr = state.tr();
        if (!insert_content_in(tr, state.selection().from(), state.selection().to(), content, update_selection))
            return false;
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn delete_range(size_t from, size_t to) {
    return [from, to](const EditorState& state, Dispatch dispatch) {
        Transaction tr = state.tr();
        if (to < from || !tr.replace(from, to, Slice::empty())) return false;
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn delete_node(model::NodeType type) {
    return [type = std::move(type)](const EditorState& state, Dispatch dispatch) {
        const ResolvedPos anchor = state.selection().resolved_anchor();
        if (anchor.depth() == 0) return false;
        std::optional<size_t> depth;
        for (size_t d = anchor.depth(); d >= 1 && !depth; --d) {
            if (anchor.node(d).type() == type) depth = d;
        }
        if (!depth) return false;
        if (!dispatch) return true;
        Transaction tr = state.tr();
        if (!tr.replace(anchor.before(*depth), anchor.after(*depth), Slice::empty())) return false;
        tr.set_scroll_into_view();
        (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn delete_current_node() {
    return [](const EditorState& state, Dispatch dispatch) {
        const ResolvedPos anchor = state.selection().resolved_anchor();
        if (anchor.depth() == 0 || anchor.parent().content_size() > 0) return false;
        if (!dispatch) return true;
        Transaction tr = state.tr();
        if (!tr.replace(anchor.before(anchor.depth()), anchor.after(anchor.depth()), Slice::empty())) return false;
        tr.set_scroll_into_view();
        (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn cut(size_t from, size_t to, size_t target) {
    return [from, to, target](const EditorState& state, Dispatch dispatch) {
        Transaction tr = state.tr();
        if (to < from) return false;
        auto slice = state.doc().slice(from, to);
        if (!slice) return false;
        // The content goes back in closed: a range that cuts through nodes leaves them with only
        // the part inside it, which may not be valid content on its own (an item without its
        // paragraph). Such a move is refused rather than handing on an invalid document.
        const Fragment& moved = slice.value().content();
        for (size_t i = 0; i < moved.child_count(); ++i)
            if (!moved.child(i).check()) return false;
        if (!tr.delete_range(from, to)) return false;
        const size_t p = tr.mapping().map(target, 1);
        if (!tr.replace(p, p, Slice(slice.value().content(), 0, 0))) return false;
        tr.set_selection(state::TextSelection::create(tr.doc(), std::min(p == 0 ? 0 : p - 1, tr.doc().content_size())));
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn set_node_selection(size_t pos) {
    return [pos](const EditorState& state, Dispatch dispatch) {
        const size_t p = std::min(pos, state.doc().content_size());
        auto at = ResolvedPos::resolve(state.doc(), p);
        if (!at || !at.value().node_after()) return false;
        Transaction tr = state.tr();
        tr.set_selection(state::NodeSelection::create(state.doc(), p));
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn set_text_selection(size_t from, size_t to) {
    return [from, to](const EditorState& state, Dispatch dispatch) {
        const auto bounds = content_selection_bounds(state.doc());
        Transaction tr = state.tr();
        tr.set_selection(
            state::TextSelection::create(state.doc(), content_clamp(from, bounds), content_clamp(to, bounds)));
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

std::optional<Selection> resolve_focus_position(const Node& doc, const FocusPosition& position) {
    const auto first = state::find_selection_in(doc, doc, 0, 0, 1, false);
    const auto last = state::find_selection_in(doc, doc, doc.content_size(), doc.child_count(), -1, false);
    const Selection start = first ? *first : Selection::all(doc);
    const Selection end = last ? *last : Selection::all(doc);
    const std::pair<size_t, size_t> bounds{start.from(), std::max(start.from(), end.to())};
    switch (position.kind) {
        case FocusPosition::Kind::None: return std::nullopt;
        case FocusPosition::Kind::Start: return start;
        case FocusPosition::Kind::End: return end;
        case FocusPosition::Kind::All:
            return state::TextSelection::create(doc, bounds.first, content_clamp(doc.content_size(), bounds));
        case FocusPosition::Kind::At: return state::TextSelection::create(doc, content_clamp(position.pos, bounds));
    }
    return std::nullopt;
}

CommandFn focus(FocusPosition position) {
    return [position](const EditorState& state, Dispatch dispatch) {
        Transaction tr = state.tr();
        if (auto sel = resolve_focus_position(state.doc(), position); sel && !sel->eq(state.selection()))
            tr.set_selection(*sel);
        tr.set_meta("focus", Json(true));
        tr.set_scroll_into_view();
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn scroll_into_view() {
    return [](const EditorState& state, Dispatch dispatch) {
        Transaction tr = state.tr();
        tr.set_scroll_into_view();
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn set_meta(std::string key, Json value) {
    return [key = std::move(key), value = std::move(value)](const EditorState& state, Dispatch dispatch) {
        Transaction tr = state.tr();
        tr.set_meta(key, value);
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

}  // namespace kiv_base::rich_editor::commands::chainable
