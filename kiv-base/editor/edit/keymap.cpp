// The command names, their routes and the built-in key table.

#include "kiv-base/editor/edit/keymap.h"

#include "kiv-core/fatal.h"

#include <string>

namespace kiv_base::editor::keymap {

namespace {

constexpr std::string_view KEYMAP_COMMAND_NAMES[COMMAND_COUNT] = {
    "moveLeft", "moveRight", "moveUp", "moveDown", "moveWordLeft", "moveWordRight", "moveLineStart", "moveLineEnd",
    "movePageUp", "movePageDown", "moveDocumentStart", "moveDocumentEnd",
    "selectLeft", "selectRight", "selectUp", "selectDown", "selectWordLeft", "selectWordRight", "selectLineStart",
    "selectLineEnd", "selectPageUp", "selectPageDown", "selectDocumentStart", "selectDocumentEnd",
    "moveToMatchingBracket", "selectAll", "selectLine", "selectWord", "selectNextOccurrence", "selectAllOccurrences",
    "addCaretAbove", "addCaretBelow", "singleSelection", "deleteBackward", "deleteForward", "deleteWordLeft",
    "deleteWordRight", "deleteToLineStart", "deleteToLineEnd", "deleteLine", "newline", "newlineBelow",
    "newlineAbove", "indent", "outdent", "toggleComment", "moveLinesUp", "moveLinesDown", "duplicateLinesUp",
    "duplicateLinesDown", "joinLines", "transposeCharacters", "undo", "redo",
    "fold", "unfold", "foldAll", "unfoldAll", "findNext", "findPrevious", "copy", "cut", "paste",
    "selectPreviousOccurrence", "undoSelection", "redoSelection", "expandSelection", "shrinkSelection",
    "splitSelectionIntoLines", "findWithSelection", "moveSubwordLeft", "moveSubwordRight", "selectSubwordLeft",
    "selectSubwordRight", "moveParagraphUp", "moveParagraphDown", "selectParagraphUp", "selectParagraphDown",
    "sortLinesAscending", "sortLinesDescending", "transformToUppercase", "transformToLowercase",
    "transformToTitleCase", "trimTrailingWhitespace", "toggleBlockComment", "foldRecursive", "unfoldRecursive",
    "foldSelection", "showCompletions", "goToDefinition", "showCodeActions",
};

// A row as written: chord, the command's script name, repeat.
struct KeymapRow {
    std::string_view chord;
    std::string_view command;
    bool repeat = true;
};

constexpr bool NO_REPEAT = false;

constexpr KeymapRow KEYMAP_COMMANDS_OTHER[] = {
    {"ctrl+u", "undoSelection"},          {"ctrl+shift+[", "fold", NO_REPEAT},
    {"ctrl+shift+]", "unfold", NO_REPEAT}, {"shift+alt+right", "expandSelection"},
    {"shift+alt+left", "shrinkSelection"},
};
constexpr KeymapRow KEYMAP_COMMANDS_APPLE[] = {
    {"cmd+g", "findNext"},
    {"cmd+shift+g", "findPrevious"},
    {"cmd+e", "findWithSelection", NO_REPEAT},
    {"cmd+u", "undoSelection"},
    {"cmd+alt+[", "fold", NO_REPEAT},
    {"cmd+alt+]", "unfold", NO_REPEAT},
    {"ctrl+shift+cmd+right", "expandSelection"},
    {"ctrl+shift+cmd+left", "shrinkSelection"},
};
constexpr KeymapRow KEYMAP_COMMANDS_ALL[] = {
    {"f3", "findNext"},
    {"shift+f3", "findPrevious"},
    {"f12", "goToDefinition", NO_REPEAT},
    {"mod+.", "showCodeActions", NO_REPEAT},
};
constexpr KeymapRow KEYMAP_ACTIONS_OTHER[] = {
    {"ctrl+left", "moveWordLeft"},
    {"ctrl+shift+left", "selectWordLeft"},
    {"ctrl+right", "moveWordRight"},
    {"ctrl+shift+right", "selectWordRight"},
    {"ctrl+home", "moveDocumentStart", NO_REPEAT},
    {"ctrl+shift+home", "selectDocumentStart", NO_REPEAT},
    {"ctrl+end", "moveDocumentEnd", NO_REPEAT},
    {"ctrl+shift+end", "selectDocumentEnd", NO_REPEAT},
    {"ctrl+backspace", "deleteWordLeft"},
    {"ctrl+delete", "deleteWordRight"},
    {"ctrl+shift+backspace", "deleteToLineStart"},
    {"ctrl+shift+delete", "deleteToLineEnd"},
    {"ctrl+alt+up", "addCaretAbove"},
    {"ctrl+alt+down", "addCaretBelow"},
    {"ctrl+y", "redo"},
};
constexpr KeymapRow KEYMAP_ACTIONS_APPLE[] = {
    {"alt+left", "moveWordLeft"},
    {"alt+shift+left", "selectWordLeft"},
    {"alt+right", "moveWordRight"},
    {"alt+shift+right", "selectWordRight"},
    {"cmd+left", "moveLineStart"},
    {"cmd+shift+left", "selectLineStart"},
    {"cmd+right", "moveLineEnd"},
    {"cmd+shift+right", "selectLineEnd"},
    {"cmd+up", "moveDocumentStart", NO_REPEAT},
    {"cmd+shift+up", "selectDocumentStart", NO_REPEAT},
    {"cmd+down", "moveDocumentEnd", NO_REPEAT},
    {"cmd+shift+down", "selectDocumentEnd", NO_REPEAT},
    {"alt+backspace", "deleteWordLeft"},
    {"alt+delete", "deleteWordRight"},
    {"cmd+backspace", "deleteToLineStart"},
    {"cmd+delete", "deleteToLineEnd"},
    {"cmd+alt+up", "addCaretAbove"},
    {"cmd+alt+down", "addCaretBelow"},
    {"ctrl+a", "moveLineStart"},
    {"ctrl+shift+a", "selectLineStart"},
    {"ctrl+e", "moveLineEnd"},
    {"ctrl+shift+e", "selectLineEnd"},
    {"ctrl+b", "moveLeft"},
    {"ctrl+f", "moveRight"},
    {"ctrl+p", "moveUp"},
    {"ctrl+n", "moveDown"},
    {"ctrl+h", "deleteBackward"},
    {"ctrl+d", "deleteForward"},
    {"ctrl+k", "deleteToLineEnd"},
    {"ctrl+t", "transposeCharacters"},
    {"ctrl+alt+left", "moveSubwordLeft"},
    {"ctrl+alt+shift+left", "selectSubwordLeft"},
    {"ctrl+alt+right", "moveSubwordRight"},
    {"ctrl+alt+shift+right", "selectSubwordRight"},
};
constexpr KeymapRow KEYMAP_ACTIONS_ALL[] = {
    {"left", "moveLeft"},
    {"shift+left", "selectLeft"},
    {"right", "moveRight"},
    {"shift+right", "selectRight"},
    {"up", "moveUp"},
    {"shift+up", "selectUp"},
    {"down", "moveDown"},
    {"shift+down", "selectDown"},
    {"pageup", "movePageUp"},
    {"shift+pageup", "selectPageUp"},
    {"pagedown", "movePageDown"},
    {"shift+pagedown", "selectPageDown"},
    {"home", "moveLineStart"},
    {"shift+home", "selectLineStart"},
    {"end", "moveLineEnd"},
    {"shift+end", "selectLineEnd"},
    {"backspace", "deleteBackward"},
    {"shift+backspace", "deleteBackward"},
    {"delete", "deleteForward"},
    {"enter", "newline"},
    {"shift+enter", "newline"},
    {"mod+enter", "newlineBelow"},
    {"mod+shift+enter", "newlineAbove"},
    {"tab", "indent", NO_REPEAT},
    {"shift+tab", "outdent", NO_REPEAT},
    {"mod+]", "indent", NO_REPEAT},
    {"mod+[", "outdent", NO_REPEAT},
    {"mod+z", "undo"},
    {"mod+shift+z", "redo"},
    {"mod+a", "selectAll", NO_REPEAT},
    {"mod+l", "selectLine"},
    {"mod+d", "selectNextOccurrence"},
    {"mod+shift+l", "selectAllOccurrences", NO_REPEAT},
    {"alt+up", "moveLinesUp"},
    {"alt+down", "moveLinesDown"},
    {"alt+shift+up", "duplicateLinesUp"},
    {"alt+shift+down", "duplicateLinesDown"},
    {"mod+shift+k", "deleteLine"},
    {"mod+/", "toggleComment", NO_REPEAT},
    {"mod+shift+\\", "moveToMatchingBracket", NO_REPEAT},
    {"escape", "singleSelection", NO_REPEAT},
    {"ctrl+j", "joinLines"},
    {"shift+alt+a", "toggleBlockComment", NO_REPEAT},
    {"shift+alt+i", "splitSelectionIntoLines", NO_REPEAT},
};

template <size_t N>
void keymap_add(std::vector<EditorBinding>& out, const KeymapRow (&rows)[N], bool command, Systems systems) {
    for (const KeymapRow& r : rows) {
        EditorBinding b;
        b.chord = r.chord;
        b.is_command = command;
        b.repeat = r.repeat;
        b.systems = systems;
        const auto c = command_named(r.command);
        if (!c) kiv_core::fatal("editor key table: unknown command " + std::string(r.command));
        b.command = *c;
        if (!command) {
            const auto a = command_action(*c);
            if (!a) kiv_core::fatal("editor key table: " + std::string(r.command) + " is no editing command");
            b.action = *a;
        }
        out.push_back(b);
    }
}

std::string keymap_expected_text() {
    std::string out = "one of ";
    for (size_t i = 0; i < COMMAND_COUNT; ++i) {
        if (i) out += " | ";
        out += '"';
        out += KEYMAP_COMMAND_NAMES[i];
        out += '"';
    }
    return out;
}

}  // namespace

std::string_view command_name(EditorCommand command) { return KEYMAP_COMMAND_NAMES[static_cast<size_t>(command)]; }

std::optional<EditorCommand> command_named(std::string_view name) {
    for (size_t i = 0; i < COMMAND_COUNT; ++i)
        if (KEYMAP_COMMAND_NAMES[i] == name) return static_cast<EditorCommand>(i);
    return std::nullopt;
}

std::optional<EditAction> command_action(EditorCommand command) { return EditAction::named(command_name(command)); }

std::string_view command_names_expected() {
    static const std::string text = keymap_expected_text();
    return text;
}

const std::vector<EditorBinding>& key_table() {
    static const std::vector<EditorBinding> table = [] {
        std::vector<EditorBinding> out;
        keymap_add(out, KEYMAP_COMMANDS_OTHER, true, Systems::Other);
        keymap_add(out, KEYMAP_COMMANDS_APPLE, true, Systems::Apple);
        keymap_add(out, KEYMAP_COMMANDS_ALL, true, Systems::All);
        keymap_add(out, KEYMAP_ACTIONS_OTHER, false, Systems::Other);
        keymap_add(out, KEYMAP_ACTIONS_APPLE, false, Systems::Apple);
        keymap_add(out, KEYMAP_ACTIONS_ALL, false, Systems::All);
        return out;
    }();
    return table;
}

std::vector<EditorBinding> bindings_for(bool apple) {
    const Systems own = apple ? Systems::Apple : Systems::Other;
    std::vector<EditorBinding> out;
    for (const bool command : {false, true})
        for (const Systems systems : {Systems::All, own})
            for (const EditorBinding& b : key_table())
                if (b.is_command == command && b.systems == systems &&
                    !(!b.is_command && b.command == EditorCommand::SingleSelection))
                    out.push_back(b);
    return out;
}

}  // namespace kiv_base::editor::keymap
