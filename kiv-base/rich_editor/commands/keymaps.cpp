#include "kiv-base/rich_editor/commands/keymaps.h"

#include "kiv-base/rich_editor/commands/base.h"

namespace kiv_base::rich_editor::commands::base {

Keymap pc_base_keymap() {
    const CommandFn enter = chain_commands({CommandFn(newline_in_code), CommandFn(create_paragraph_near),
                                            CommandFn(lift_empty_block), CommandFn(split_block)});
    const CommandFn back = backspace();
    const CommandFn del = delete_();
    return {
        {"Enter", enter},         {"Mod-Enter", CommandFn(exit_code)}, {"Backspace", back},
        {"Mod-Backspace", back},  {"Shift-Backspace", back},          {"Delete", del},
        {"Mod-Delete", del},      {"Mod-a", CommandFn(select_all)},
    };
}

Keymap mac_base_keymap() {
    const CommandFn back = backspace();
    const CommandFn del = delete_();
    Keymap keys = pc_base_keymap();
    keys.insert(keys.end(), {
                                {"Ctrl-h", back},
                                {"Alt-Backspace", back},
                                {"Ctrl-d", del},
                                {"Ctrl-Alt-Backspace", del},
                                {"Alt-Delete", del},
                                {"Alt-d", del},
                                {"Ctrl-a", CommandFn(select_textblock_start)},
                                {"Ctrl-e", CommandFn(select_textblock_end)},
                            });
    return keys;
}

}  // namespace kiv_base::rich_editor::commands::base
