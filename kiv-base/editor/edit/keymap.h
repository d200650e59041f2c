#pragma once
// The editor's script commands and its built-in key table. A command names either a built-in
// editing command with its flag (run in the editing state) or a controller operation; the key
// table binds chords to one or the other, per system, each with whether a held key repeats it.

#include "kiv-base/editor/edit/commands.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::editor::keymap {

// The 91 script commands, in the order their names are listed.
enum class EditorCommand : uint8_t {
    MoveLeft, MoveRight, MoveUp, MoveDown, MoveWordLeft, MoveWordRight, MoveLineStart, MoveLineEnd,
    MovePageUp, MovePageDown, MoveDocumentStart, MoveDocumentEnd,
    SelectLeft, SelectRight, SelectUp, SelectDown, SelectWordLeft, SelectWordRight, SelectLineStart,
    SelectLineEnd, SelectPageUp, SelectPageDown, SelectDocumentStart, SelectDocumentEnd,
    MoveToMatchingBracket, SelectAll, SelectLine, SelectWord, SelectNextOccurrence, SelectAllOccurrences,
    AddCaretAbove, AddCaretBelow, SingleSelection, DeleteBackward, DeleteForward, DeleteWordLeft,
    DeleteWordRight, DeleteToLineStart, DeleteToLineEnd, DeleteLine, Newline, NewlineBelow, NewlineAbove,
    Indent, Outdent, ToggleComment, MoveLinesUp, MoveLinesDown, DuplicateLinesUp, DuplicateLinesDown,
    JoinLines, TransposeCharacters, Undo, Redo,
    Fold, Unfold, FoldAll, UnfoldAll, FindNext, FindPrevious, Copy, Cut, Paste, SelectPreviousOccurrence,
    UndoSelection, RedoSelection, ExpandSelection, ShrinkSelection, SplitSelectionIntoLines,
    FindWithSelection, MoveSubwordLeft, MoveSubwordRight, SelectSubwordLeft, SelectSubwordRight,
    MoveParagraphUp, MoveParagraphDown, SelectParagraphUp, SelectParagraphDown, SortLinesAscending,
    SortLinesDescending, TransformToUppercase, TransformToLowercase, TransformToTitleCase,
    TrimTrailingWhitespace, ToggleBlockComment, FoldRecursive, UnfoldRecursive, FoldSelection,
    ShowCompletions, GoToDefinition, ShowCodeActions,
};
inline constexpr size_t COMMAND_COUNT = 91;

std::string_view command_name(EditorCommand command);
// The command a script names, matched exactly; none for any other text.
std::optional<EditorCommand> command_named(std::string_view name);
// The built-in editing command a script command runs; none for the controller operations.
std::optional<EditAction> command_action(EditorCommand command);
// "one of \"moveLeft\" | \"moveRight\" | …": what a decoder expected.
std::string_view command_names_expected();

// Which systems a key-table row belongs to.
enum class Systems : uint8_t { All = 0, Apple = 1, Other = 2 };

// One row of the key table: a chord bound to a command (run as a script command) or to a
// built-in editing command with its flag.
struct EditorBinding {
    std::string_view chord;
    bool is_command = false;
    EditorCommand command = EditorCommand::MoveLeft;
    EditAction action;
    bool repeat = true;
    Systems systems = Systems::All;
};

// The 110 rows: the command bindings, then the editing bindings, each by systems in table order.
const std::vector<EditorBinding>& key_table();
// The rows a system binds, in registration order: the editing rows for all systems then the
// system's own (Escape's row left out: it is bound only while there is something to collapse),
// then the command rows likewise.
std::vector<EditorBinding> bindings_for(bool apple);

}  // namespace kiv_base::editor::keymap

namespace kiv_base::editor {
using keymap::EditorBinding;
using keymap::EditorCommand;
}  // namespace kiv_base::editor
