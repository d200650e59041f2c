#include "kiv-base/rich_editor/extensions/code_block_keymap.h"

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/rich_editor/extensions/helpers.h"
#include "kiv-base/rich_editor/extensions/pattern.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kiv_base::rich_editor::extensions::code_block {

namespace {

using commands::Dispatch;
using state::EditorState;

const model::ResolvedPos& code_block_cursor(const EditorState& state) { return state.selection().ranges().front().from; }

bool code_block_in(const EditorState& state, const NodeType& type) {
    return code_block_cursor(state).parent().type() == type;
}

std::vector<std::string> code_block_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string code_block_join(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

size_t code_block_leading_spaces(const std::string& line, size_t most) {
    size_t n = 0;
    while (n < line.size() && n < most && line[n] == ' ') ++n;
    return n;
}

// Replaces from..to with the text, or deletes the range when the text is empty.
bool code_block_put(state::Transaction& tr, size_t from, size_t to, const std::string& text) {
    if (text.empty()) return bool(tr.delete_(from, to));
    const model::Node node = tr.schema().text(text, {});
    return bool(tr.replace(from, to, model::Slice(model::Fragment::from(node), 0, 0)));
}

std::string code_block_selected_text(const EditorState& state) {
    const auto& range = state.selection().ranges().front();
    return state.doc().text_between(range.from.pos(), range.to.pos(), std::string("\n"), std::string("\n"));
}

bool code_block_backspace(const EditorState& state, Dispatch dispatch, const NodeType& type) {
    if (!state.selection().empty() || !code_block_in(state, type)) return false;
    const model::ResolvedPos& cursor = code_block_cursor(state);
    if (cursor.pos() == 1 || cursor.parent().text_content().empty()) return helpers::clear_nodes(state, dispatch);
    return false;
}

bool code_block_indent(const EditorState& state, Dispatch dispatch, const NodeType& type, uint32_t tab_size) {
    if (!code_block_in(state, type)) return false;
    if (!dispatch) return true;
    if (tab_size == 0) return true;
    const std::string indent(tab_size, ' ');
    state::Transaction tr = state.tr();
    if (!state.selection().empty()) {
        std::vector<std::string> lines = code_block_lines(code_block_selected_text(state));
        for (std::string& line : lines) line.insert(0, indent);
        const auto& range = state.selection().ranges().front();
        if (!code_block_put(tr, range.from.pos(), range.to.pos(), code_block_join(lines))) return false;
    } else {
        tr.insert_text(indent);
    }
    (*dispatch)(std::move(tr));
    return true;
}

bool code_block_outdent(const EditorState& state, Dispatch dispatch, const NodeType& type, uint32_t tab_size) {
    if (!code_block_in(state, type)) return false;
    if (!dispatch) return true;
    state::Transaction tr = state.tr();
    if (!state.selection().empty()) {
        std::vector<std::string> lines = code_block_lines(code_block_selected_text(state));
        for (std::string& line : lines) line.erase(0, code_block_leading_spaces(line, tab_size));
        const auto& range = state.selection().ranges().front();
        if (!code_block_put(tr, range.from.pos(), range.to.pos(), code_block_join(lines))) return false;
        (*dispatch)(std::move(tr));
        return true;
    }
    const model::ResolvedPos& cursor = code_block_cursor(state);
    const size_t start = cursor.start(cursor.depth());
    const std::vector<std::string> lines = code_block_lines(
        state.doc().text_between(start, start + cursor.parent().content_size(), std::string("\n"), std::string("\n")));
    const size_t in_block = cursor.pos() - start;
    size_t line_start = 0;
    size_t line = 0;
    bool found = false;
    for (size_t offset = 0, i = 0; i < lines.size(); ++i) {
        const size_t length = pattern::utf16_units(lines[i]);
        if (offset + length >= in_block) {
            line = i;
            line_start = offset;
            found = true;
            break;
        }
        offset += length + 1;
    }
    if (!found) line_start = 0, line = 0;
    const size_t n = code_block_leading_spaces(lines[line], tab_size);
    if (n == 0) return true;
    const size_t at = start + line_start;
    if (!tr.delete_(at, at + n)) return false;
    if (cursor.pos() <= at + n) tr.set_selection(state::TextSelection::create(tr.doc(), at));
    (*dispatch)(std::move(tr));
    return true;
}

bool code_block_exit_on_enter(const EditorState& state, Dispatch dispatch, const NodeType& type) {
    if (!state.selection().empty() || !code_block_in(state, type)) return false;
    const model::ResolvedPos& cursor = code_block_cursor(state);
    if (cursor.parent_offset() != cursor.parent().content_size()) return false;
    const std::string text = cursor.parent().text_content();
    if (text.size() <= 1 || text.compare(text.size() - 2, 2, "\n\n") != 0) return false;
    return helpers::chain(state, dispatch, {triple_enter(cursor.pos()), CommandFn(commands::base::exit_code)});
}

bool code_block_arrow_up(const EditorState& state, Dispatch dispatch, const NodeType& type) {
    if (!state.selection().empty() || !code_block_in(state, type)) return false;
    const model::ResolvedPos& cursor = code_block_cursor(state);
    if (cursor.parent_offset() != 0) return false;
    if (cursor.before(cursor.depth()) != 0) return false;
    return helpers::insert_default_block(state, 0, dispatch);
}

bool code_block_arrow_down(const EditorState& state, Dispatch dispatch, const NodeType& type) {
    if (!state.selection().empty() || !code_block_in(state, type)) return false;
    const model::ResolvedPos& cursor = code_block_cursor(state);
    if (cursor.parent_offset() != cursor.parent().content_size()) return false;
    const size_t after = cursor.after(cursor.depth());
    if (!state.doc().node_at(after)) return commands::base::exit_code(state, dispatch);
    auto resolved = model::ResolvedPos::resolve(state.doc(), after);
    if (!resolved) return false;
    if (dispatch) {
        state::Transaction tr = state.tr();
        tr.set_selection(state::Selection::near(resolved.value(), 1));
        (*dispatch)(std::move(tr));
    }
    return true;
}

}  // namespace

CommandFn triple_enter(size_t pos) {
    return CommandFn([pos](const EditorState& state, Dispatch dispatch) {
        if (pos < 2) return false;
        state::Transaction tr = state.tr();
        if (!tr.replace(pos - 2, pos, model::Slice::empty())) return false;
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    });
}

keymap::Bindings code_block_keymap(NodeType code_block, std::optional<NodeType> toggle,
                                   const CodeBlockKeymapOptions& options) {
    const uint32_t tab_size = std::min(options.tab_size, kMaxTabSize);
    keymap::Bindings keys;
    if (toggle) keys.emplace_back("Mod-Alt-c", commands::chainable::toggle_node(code_block, *toggle, model::Attrs()));
    keys.emplace_back("Backspace", CommandFn([code_block](const EditorState& s, Dispatch d) {
                          return code_block_backspace(s, d, code_block);
                      }));
    if (options.enable_tab_indentation) {
        keys.emplace_back("Tab", CommandFn([code_block, tab_size](const EditorState& s, Dispatch d) {
                              return code_block_indent(s, d, code_block, tab_size);
                          }));
        keys.emplace_back("Shift-Tab", CommandFn([code_block, tab_size](const EditorState& s, Dispatch d) {
                              return code_block_outdent(s, d, code_block, tab_size);
                          }));
    }
    if (options.exit_on_triple_enter) {
        keys.emplace_back("Enter", CommandFn([code_block](const EditorState& s, Dispatch d) {
                              return code_block_exit_on_enter(s, d, code_block);
                          }));
    }
    if (options.exit_on_arrow_up) {
        keys.emplace_back("ArrowUp", CommandFn([code_block](const EditorState& s, Dispatch d) {
                              return code_block_arrow_up(s, d, code_block);
                          }));
    }
    if (options.exit_on_arrow_down) {
        keys.emplace_back("ArrowDown", CommandFn([code_block](const EditorState& s, Dispatch d) {
                              return code_block_arrow_down(s, d, code_block);
                          }));
    }
    return keys;
}

}  // namespace kiv_base::rich_editor::extensions::code_block
