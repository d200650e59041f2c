#include "kiv-base/rich_editor/extensions/core_keymap.h"

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/extensions/helpers.h"
#include "kiv-base/rich_editor/extensions/input_rules.h"
#include "kiv-base/rich_editor/model/content.h"

namespace kiv_base::rich_editor::extensions::core_keymap {

namespace base = commands::base;

CommandFn enter() {
    return commands::chain_commands({CommandFn(base::newline_in_code), CommandFn(base::create_paragraph_near),
                                     CommandFn(base::lift_empty_block), CommandFn(base::split_block)});
}

CommandFn delete_() {
    return commands::chain_commands({CommandFn(base::delete_selection), CommandFn(helpers::delete_current_node),
                                     CommandFn(base::join_forward), CommandFn(base::select_node_forward)});
}

CommandFn backspace() {
    return commands::chain_commands({CommandFn(input_rules::undo_input_rule), CommandFn(clear_first_textblock),
                                     CommandFn(base::delete_selection), CommandFn(base::join_backward),
                                     CommandFn(base::select_node_backward)});
}

bool clear_first_textblock(const EditorState& state, Dispatch dispatch) {
    const state::Selection& selection = state.selection();
    for (const state::SelectionRange& range : selection.ranges()) {
        if (range.from.pos() != range.to.pos()) return false;
    }
    const model::ResolvedPos anchor = selection.resolved_anchor();
    const model::Node& parent = anchor.parent();
    if (!parent.is_textblock() || !parent.text_content().empty()) return false;

    std::optional<model::ResolvedPos> probe;
    if (anchor.pos() > 0) {
        if (auto before = model::ResolvedPos::resolve(state.doc(), anchor.pos() - 1)) probe = before.value();
    }
    const model::ResolvedPos& around = probe ? *probe : anchor;
    bool at_start = false;
    if (around.parent().type().spec().isolating && around.parent().child_count() == 1) {
        at_start = anchor.parent_offset() == 0;
    } else {
        at_start = state::Selection::at_start(state.doc()).from() == anchor.pos();
    }
    if (!at_start || anchor.depth() == 0) return false;

    const model::Node& grandparent = anchor.node(anchor.depth() - 1);
    if (auto match = grandparent.content_match_at(anchor.index(anchor.depth() - 1))) {
        if (auto type = match->default_type(); type && *type == parent.type()) return false;
    }
    return helpers::clear_nodes(state, dispatch);
}

keymap::Bindings pc_core_keymap() {
    const CommandFn back = backspace();
    const CommandFn del = delete_();
    return {
        {"Enter", enter()},      {"Mod-Enter", CommandFn(base::exit_code)}, {"Backspace", back},
        {"Mod-Backspace", back}, {"Shift-Backspace", back},                 {"Delete", del},
        {"Mod-Delete", del},     {"Mod-a", CommandFn(base::select_all)},
    };
}

keymap::Bindings mac_core_keymap() {
    keymap::Bindings keys = pc_core_keymap();
    const CommandFn back = backspace();
    const CommandFn del = delete_();
    keys.insert(keys.end(), {
                                {"Ctrl-h", back},
                                {"Alt-Backspace", back},
                                {"Ctrl-d", del},
                                {"Ctrl-Alt-Backspace", del},
                                {"Alt-Delete", del},
                                {"Alt-d", del},
                                {"Ctrl-a", CommandFn(base::select_textblock_start)},
                                {"Ctrl-e", CommandFn(base::select_textblock_end)},
                            });
    return keys;
}

}  // namespace kiv_base::rich_editor::extensions::core_keymap
