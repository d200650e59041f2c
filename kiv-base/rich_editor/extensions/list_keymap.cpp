#include "kiv-base/rich_editor/extensions/list_keymap.h"

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/commands/helpers.h"
#include "kiv-base/rich_editor/commands/list.h"
#include "kiv-base/rich_editor/extensions/helpers.h"
#include "kiv-base/rich_editor/extensions/input_rules.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace kiv_base::rich_editor::extensions::list_keymap {

namespace {

using commands::CommandFn;
using model::Node;
using model::ResolvedPos;

// Item positions past this depth are not searched for the next item.
constexpr size_t kListKeymapNextItemDepth = 20;

bool list_keymap_in_item(const EditorState& state, const NodeType& item) {
    return commands::is_node_active(state, item, std::nullopt);
}

bool list_keymap_wrapper(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<ResolvedPos> list_keymap_resolve(const Node& doc, size_t pos) {
    auto resolved = ResolvedPos::resolve(doc, pos);
    if (!resolved) return std::nullopt;
    return resolved.value();
}

// Moves the block after a list into the list's last item.
bool list_keymap_backspace_after_list(const EditorState& state, Dispatch dispatch, const NodeType& item_type) {
    const ResolvedPos anchor = state.selection().resolved_anchor();
    const size_t d = anchor.depth();
    if (d == 0) return false;
    const Node block = anchor.node(d);
    const size_t before = anchor.before(d);
    const size_t after = anchor.after(d);
    if (before == 0) return false;
    auto list_end = list_keymap_resolve(state.doc(), before - 1);
    if (!list_end) return false;
    const Node& list = list_end->parent();
    const size_t list_start = list_end->start(list_end->depth());
    std::optional<size_t> last_item;
    list.nodes_between(0, list.content_size(), [&](const Node& node, size_t pos, const Node*, size_t) {
        if (node.type() == item_type) last_item = pos;
        return true;
    });
    if (!last_item) return false;
    auto inside = list_keymap_resolve(state.doc(), list_start + *last_item + 1);
    if (!inside) return false;
    const size_t end = inside->start(inside->depth()) + inside->parent().content_size();
    const CommandFn move([block, before, after, end](const EditorState& s, Dispatch d2) {
        state::Transaction tr = s.tr();
        if (!tr.delete_(before, after)) return false;
        if (!tr.replace(end, end, model::Slice(model::Fragment::from(block), 0, 0))) return false;
        tr.set_selection(state::TextSelection::create(tr.doc(), end + 1));
        if (d2) (*d2)(std::move(tr));
        return true;
    });
    const CommandFn join([](const EditorState& s, Dispatch d2) {
        (void)commands::base::join_text_backward(s, d2);
        return true;
    });
    return helpers::chain(state, dispatch, {move, join});
}

}  // namespace

ListType ListType::new_(std::string_view item_name, const std::vector<std::string_view>& wrapper_names) {
    ListType out;
    out.item_name = std::string(item_name);
    for (std::string_view name : wrapper_names) out.wrapper_names.emplace_back(name);
    return out;
}

ListKeymapOptions ListKeymapOptions::default_() {
    return ListKeymapOptions{{ListType::new_("listItem", {"bulletList", "orderedList"}),
                              ListType::new_("taskItem", {"taskList"})}};
}

bool handle_backspace(const EditorState& state, Dispatch dispatch, const NodeType& item_type,
                      const std::vector<std::string>& wrapper_names) {
    if (input_rules::undo_input_rule(state, dispatch)) return true;
    const auto& range = state.selection().ranges().front();
    if (range.from.pos() != range.to.pos()) return false;
    if (!list_keymap_in_item(state, item_type)) {
        const size_t anchor = state.selection().anchor();
        auto probe = list_keymap_resolve(state.doc(), anchor < 2 ? 0 : anchor - 2);
        if (probe && list_keymap_wrapper(wrapper_names, probe->parent().type().name())) {
            return list_keymap_backspace_after_list(state, dispatch, item_type);
        }
        return false;
    }
    if (!helpers::is_at_start_of_node(state)) return false;
    const size_t d = range.from.depth();
    if (d == 0) return false;
    if (range.from.node(d - 1).type() == item_type && range.from.index(d - 1) == 0) {
        return commands::list::lift_list_item(item_type)(state, dispatch);
    }
    return false;
}

bool handle_delete(const EditorState& state, Dispatch dispatch, const NodeType& item_type) {
    if (!list_keymap_in_item(state, item_type)) return false;
    if (!helpers::is_at_end_of_node(state, item_type)) return false;
    if (!state.selection().empty()) return false;
    const ResolvedPos& start = state.selection().ranges().front().from;
    const auto found = helpers::find_parent_node(start, [&](const Node& n) { return n.type() == item_type; });
    if (!found || found->depth == 0) return helpers::join_item_forward(state, dispatch);
    const size_t k = found->depth;
    const size_t item_pos = start.pos() - (start.depth() - k);
    size_t next_depth = 0;
    if (auto next = list_keymap_resolve(state.doc(), item_pos + 4)) {
        for (size_t d = std::min(next->depth(), kListKeymapNextItemDepth); d >= 1; --d) {
            if (next->node(d).type() == item_type) {
                next_depth = d;
                break;
            }
        }
    }
    if (next_depth == 0 || next_depth == k) return helpers::join_item_forward(state, dispatch);
    if (next_depth < k) return commands::base::join_text_forward(state, dispatch);
    const CommandFn focus([](const EditorState& s, Dispatch d) {
        auto at = list_keymap_resolve(s.doc(), s.selection().from() + 4);
        if (!at) return false;
        if (d) {
            state::Transaction tr = s.tr();
            tr.set_selection(state::Selection::near(*at, 1));
            (*d)(std::move(tr));
        }
        return true;
    });
    const CommandFn lift([item_type](const EditorState& s, Dispatch d) {
        return list_keymap_in_item(s, item_type) && commands::base::lift(s, d);
    });
    return helpers::chain(state, dispatch, {focus, lift, CommandFn(commands::base::join_backward)});
}

bool handle_tab(const EditorState& state, Dispatch dispatch, const NodeType& item_type,
                const std::vector<std::string>& wrapper_names) {
    if (!state.selection().empty()) return false;
    const ResolvedPos& cursor = state.selection().ranges().front().from;
    const size_t d = cursor.depth();
    const Node& block = cursor.parent();
    if (cursor.parent_offset() != 0 || !block.is_textblock() || d == 0 || list_keymap_in_item(state, item_type)) {
        return false;
    }
    const Node& container = cursor.node(d - 1);
    const size_t i = cursor.index(d - 1);
    if (i == 0) return false;
    const Node& list = container.child(i - 1);
    if (!list_keymap_wrapper(wrapper_names, list.type().name()) || list.child_count() == 0) return false;
    const Node& item = list.child(list.child_count() - 1);
    if (!(item.type() == item_type)) return false;
    if (!item.can_replace(item.child_count(), item.child_count(), model::Fragment::from(block), 0, 1)) return false;
    if (!dispatch) return true;
    const size_t before = cursor.before(d);
    state::Transaction tr = state.tr();
    if (!tr.delete_(before, cursor.after(d))) return false;
    if (!tr.replace(before - 2, before - 2, model::Slice(model::Fragment::from(block), 0, 0))) return false;
    tr.set_selection(state::TextSelection::create(tr.doc(), before - 1));
    tr.set_scroll_into_view();
    (*dispatch)(std::move(tr));
    return true;
}

keymap::Bindings list_keymap(ListKeymapOptions options) {
    const auto shared = std::make_shared<const ListKeymapOptions>(std::move(options));
    // Each command tries the list types in order; the first handler that applies ends the walk.
    const auto over_types = [shared](const EditorState& state, const auto& handler) {
        for (const ListType& list_type : shared->list_types) {
            const std::optional<NodeType> item = state.schema().node_type(list_type.item_name);
            if (!item) continue;
            if (handler(*item, list_type.wrapper_names)) return true;
        }
        return false;
    };
    const CommandFn del([over_types](const EditorState& state, Dispatch dispatch) {
        return over_types(state, [&](const NodeType& item, const std::vector<std::string>&) {
            return handle_delete(state, dispatch, item);
        });
    });
    const CommandFn back([over_types](const EditorState& state, Dispatch dispatch) {
        return over_types(state, [&](const NodeType& item, const std::vector<std::string>& wrappers) {
            return handle_backspace(state, dispatch, item, wrappers);
        });
    });
    const CommandFn tab([over_types](const EditorState& state, Dispatch dispatch) {
        return over_types(state, [&](const NodeType& item, const std::vector<std::string>& wrappers) {
            return handle_tab(state, dispatch, item, wrappers);
        });
    });
    return {{"Delete", del}, {"Mod-Delete", del}, {"Backspace", back}, {"Mod-Backspace", back}, {"Tab", tab}};
}

}  // namespace kiv_base::rich_editor::extensions::list_keymap
