// The editor's script command names with their routes, and the built-in key table per system.

#include "kiv-base/editor/edit/keymap.h"

#include "kiv-core/keymap/keymap.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kiv_base::editor::keymap {
namespace {

TEST(EditorKeymap, CommandNamesRouteToTheirCodesOrOperations) {
    struct KeymapRouteRow {
        const char* name;
        std::optional<EditAction> action;
    };
    const KeymapRouteRow rows[] = {
        {"moveLeft", EditAction{0, 0}},
        {"selectLeft", EditAction{0, 1}},
        {"selectDocumentEnd", EditAction{11, 1}},
        {"moveToMatchingBracket", EditAction{12, 0}},
        {"redo", EditAction{41, 0}},
        {"selectPreviousOccurrence", EditAction{42, 0}},
        {"splitSelectionIntoLines", EditAction{51, 0}},
        {"selectSubwordRight", EditAction{44, 1}},
        {"sortLinesDescending", EditAction{47, 1}},
        {"transformToTitleCase", EditAction{48, 2}},
        {"toggleBlockComment", EditAction{50, 0}},
        {"fold", std::nullopt},
        {"paste", std::nullopt},
        {"showCodeActions", std::nullopt},
    };
    for (const KeymapRouteRow& row : rows) {
        const auto command = command_named(row.name);
        ASSERT_TRUE(command) << row.name;
        EXPECT_EQ(command_name(*command), row.name);
        EXPECT_EQ(command_action(*command), row.action) << row.name;
    }
    // Names are matched exactly.
    for (const char* wrong : {"moveleft", "moveLeft ", "", "MoveLeft"}) EXPECT_FALSE(command_named(wrong)) << wrong;
    // Every name routes somewhere, and the names are the 91 in order.
    EXPECT_EQ(command_name(EditorCommand::ShowCodeActions), "showCodeActions");
    EXPECT_EQ(uint32_t(EditorCommand::ShowCodeActions), 90u);
    const std::string expected(command_names_expected());
    EXPECT_TRUE(expected.starts_with("one of \"moveLeft\" | \"moveRight\" | ")) << expected;
    EXPECT_TRUE(expected.ends_with("\"goToDefinition\" | \"showCodeActions\"")) << expected;
}

TEST(EditorKeymap, TheTableHasItsRowsAndEveryChordParses) {
    const auto& table = key_table();
    size_t commands = 0;
    for (const EditorBinding& b : table) commands += b.is_command;
    EXPECT_EQ(table.size(), 110u);
    EXPECT_EQ(commands, 17u);
    for (const bool apple : {false, true}) {
        for (const EditorBinding& b : table) {
            const auto parsed = kiv_core::keymap::Keystroke::parse_with(b.chord, apple);
            EXPECT_TRUE(parsed.has_value()) << b.chord;
        }
    }
}

TEST(EditorKeymap, EachSystemBindsItsOwnRowsOnceAndEscapeSeparately) {
    struct KeymapChordRow {
        bool apple;
        const char* chord;
        const char* command;  // "" when the system does not bind it
        bool repeat;
    };
    const KeymapChordRow rows[] = {
        {false, "ctrl+left", "moveWordLeft", true},
        {true, "ctrl+left", "", true},
        {true, "cmd+left", "moveLineStart", true},
        {true, "ctrl+a", "moveLineStart", true},
        {false, "ctrl+a", "", true},
        {false, "mod+a", "selectAll", false},
        {false, "tab", "indent", false},
        {false, "left", "moveLeft", true},
        {true, "cmd+e", "findWithSelection", false},
        {false, "ctrl+u", "undoSelection", true},
        {false, "f12", "goToDefinition", false},
        {false, "escape", "", false},
        {true, "escape", "", false},
    };
    for (const KeymapChordRow& row : rows) {
        const auto list = bindings_for(row.apple);
        const EditorBinding* found = nullptr;
        size_t count = 0;
        for (const EditorBinding& b : list)
            if (b.chord == row.chord) {
                found = &b;
                ++count;
            }
        if (std::string_view(row.command).empty()) {
            EXPECT_EQ(found, nullptr) << row.chord << (row.apple ? " apple" : " other");
            continue;
        }
        ASSERT_NE(found, nullptr) << row.chord;
        EXPECT_EQ(count, 1u) << row.chord;
        EXPECT_EQ(command_name(found->command), row.command) << row.chord;
        EXPECT_EQ(found->repeat, row.repeat) << row.chord;
    }
    // The editing rows come before the command rows, the shared rows before the system's own.
    const auto other = bindings_for(false);
    EXPECT_EQ(other.front().chord, "left");
    EXPECT_FALSE(other.front().is_command);
    EXPECT_TRUE(other.back().is_command);
    EXPECT_EQ(other.size(), 110u - 8u - 34u - 1u);
    EXPECT_EQ(bindings_for(true).size(), 110u - 5u - 15u - 1u);
}

}  // namespace
}  // namespace kiv_base::editor::keymap
