#pragma once
// The built-in extensions: the core key map, the members of the starter kit (document, blocks,
// lists, task lists, marks, link, alignment, history, trailing node, typography, list keys) and of
// the table kit, the two kits, and lookup by name.

#include "kiv-base/rich_editor/extensions/kit/extension.h"
#include "kiv-base/rich_editor/extensions/link.h"
#include "kiv-base/rich_editor/extensions/typography.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::extensions::kit {

using NamedExtensions = std::vector<std::pair<std::string, Extension>>;

// "keymap": the core editing keys (the non-Apple table for other platforms, the Apple one with its
// line-editing keys for Apple modifier conventions) and document clearing.
Extension core_keymap();
// "doc": the top node, holding blocks.
Extension document();

Extension paragraph();
Extension blockquote();
Extension horizontal_rule();
// "levels" (default 1 to 6): the heading levels read and typed.
Extension heading();
// "exitOnTripleEnter", "exitOnArrowDown", "exitOnArrowUp", "enableTabIndentation", "tabSize".
Extension code_block();
Extension text();
Extension image();
// "keepMarks" (default true): "Mod-Enter" and "Shift-Enter" insert a line break.
Extension hard_break();
Extension ordered_list();
Extension bullet_list();
Extension list_item();
Extension task_list();
// "nested" (default false): whether an item may hold blocks after its paragraph.
Extension task_item();
// The link options of `LinkOptions::from_json`.
Extension link();
Extension italic();
Extension bold();
Extension code();
Extension strike();
Extension underline();
Extension highlight();
Extension subscript();
Extension superscript();
Extension text_style();
// "types", "alignments", "defaultAlignment": a "textAlign" attribute on the types, with the
// commands "setTextAlign" ({"alignment"}) and "unsetTextAlign".
Extension text_align();
// "depth" and "newGroupDelay" (non-negative integers, else 100 and 500).
Extension history();
// "node" (a string) and "notAfter" (strings).
Extension trailing_node();
// The 22 rule keys: false turns a rule off, a string replaces its text.
Extension typography();
Extension list_keymap();

// "HTMLAttributes", "resizable", "cellMinWidth", "lastColumnResizable", "allowTableNodeSelection".
Extension table();
Extension table_row();
Extension table_header();
Extension table_cell();

// The 29 members of the starter kit and the 4 of the table kit, by member key, in order.
NamedExtensions starter_kit_extensions();
NamedExtensions table_kit_extensions();
// Kits whose members follow their options: under a member's key (for the starter kit "undoRedo"
// when "history" is absent) false leaves it out, an object configures it, anything else keeps it.
Extension starter_kit();
Extension table_kit();

// "doc" and "document", "keymap", "undoRedo", "starterKit", "tableKit", then the members of the
// starter and table kits by member key; none otherwise.
std::optional<Extension> builtin(std::string_view name);

// The typography options from an extension's options over the defaults.
typography::TypographyOptions typography_options(const Json& options);
// The link options of the link extension (and its mark name checked by its parse rule).
link::LinkOptions link_options(const Json& options);
// The link mark's parse rule: an anchor whose address passes `is_allowed_uri` (white space
// removed first) with the options' protocols; any other anchor is not a link.
// Whatever the protocols, an address of the "javascript", "vbscript" or non-image "data" scheme is
// never a link.
model::ParseRule link_parse_rule(std::vector<std::string> protocols);
// Whether an address (white space and control characters removed, case ignored) is of one of
// those schemes.
bool is_script_uri(std::string_view target);

// Inserts a line break node of the type over the selection (not in code); with `keep_marks` the
// marks at the cursor stay typed.
commands::CommandFn set_hard_break(std::string type_name, bool keep_marks);

}  // namespace kiv_base::rich_editor::extensions::kit
