// The terminal's key table and encodings, typed-text diffing and pastes.

#include "kiv-base/term/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace kiv_base::term::keys {
namespace {

std::string term_key_sent(const std::vector<std::pair<std::string, KeyBytes>>& table, std::string_view chord,
                          bool application) {
    for (const auto& [name, bytes] : table)
        if (name == chord) return bytes.encode(application);
    return "(unbound)";
}

TEST(TermKeys, EveryBindingInBothCursorModes) {
    const auto table = bindings(false);
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"enter", "\r", "\r"},
        {"backspace", "\x7f", "\x7f"},
        {"tab", "\t", "\t"},
        {"shift+tab", "\x1b[Z", "\x1b[Z"},
        {"escape", "\x1b", "\x1b"},
        {"up", "\x1b[A", "\x1bOA"},
        {"down", "\x1b[B", "\x1bOB"},
        {"right", "\x1b[C", "\x1bOC"},
        {"left", "\x1b[D", "\x1bOD"},
        {"home", "\x1b[H", "\x1bOH"},
        {"end", "\x1b[F", "\x1bOF"},
        {"delete", "\x1b[3~", "\x1b[3~"},
        {"pageup", "\x1b[5~", "\x1b[5~"},
        {"pagedown", "\x1b[6~", "\x1b[6~"},
        {"alt+left", "\x1b" "b", "\x1b" "b"},
        {"alt+right", "\x1b" "f", "\x1b" "f"},
        {"alt+backspace", "\x1b\x7f", "\x1b\x7f"},
        {"ctrl+a", "\x01", "\x01"},
        {"ctrl+c", "\x03", "\x03"},
        {"ctrl+z", "\x1a", "\x1a"},
        {"ctrl+q", "(unbound)", "(unbound)"},
        {"cmd+backspace", "(unbound)", "(unbound)"},
        {"f1", "(unbound)", "(unbound)"},
        {"shift+up", "(unbound)", "(unbound)"},
    };
    for (const auto& [chord, normal, application] : cases) {
        EXPECT_EQ(term_key_sent(table, chord, false), normal) << chord;
        EXPECT_EQ(term_key_sent(table, chord, true), application) << chord;
    }
    ASSERT_EQ(table.size(), 17u + 25u);
    EXPECT_EQ(table[0].first, "enter");
    EXPECT_EQ(table[16].first, "alt+backspace");
    EXPECT_EQ(table[17].first, "ctrl+a");
    EXPECT_EQ(table.back().first, "ctrl+z");
}

TEST(TermKeys, AppleKeysAddControlQAndTheCommandChords) {
    const auto table = bindings(true);
    ASSERT_EQ(table.size(), 17u + 26u + 3u);
    EXPECT_EQ(term_key_sent(table, "ctrl+q", false), "\x11");
    EXPECT_EQ(table[17 + 16].first, "ctrl+q");
    EXPECT_EQ(table[43].first, "cmd+backspace");
    EXPECT_EQ(term_key_sent(table, "cmd+backspace", false), "\x15");
    EXPECT_EQ(term_key_sent(table, "cmd+left", false), "\x01");
    EXPECT_EQ(term_key_sent(table, "cmd+right", false), "\x05");
}

TEST(TermKeys, TypedTextSendsOnlyWhatExtendsTheLastText) {
    // Each step: the field's whole text, what is sent, what is remembered after.
    const std::tuple<const char*, const char*, std::optional<std::string>> steps[] = {
        {"a", "a", "a"},
        {"ab", "b", "ab"},   // the clearing of "a" had not taken effect yet
        {"", "", std::nullopt},
        {"x", "x", "x"},
        {"x", "x", "x"},     // the same letter again, after the clearing
        {"y", "y", "y"},     // not an extension: sent whole
        {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"},
    };
    Typed typed;
    for (const auto& [field, sent, last] : steps) {
        EXPECT_EQ(typed.take(field), sent) << field;
        EXPECT_EQ(typed.last, last) << field;
    }
}

TEST(TermKeys, PastesTurnLineEndsIntoReturns) {
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"a\r\nb\nc", false, "a\rb\rc"},
        {"a\r\nb\nc", true, "\x1b[200~a\rb\rc\x1b[201~"},
        {"\r\r\n\n", false, "\r\r\r"},
        {"", true, "\x1b[200~\x1b[201~"},
        {"plain", false, "plain"},
        // Inside brackets the markers are dropped from the text; outside they mean nothing.
        {"a\x1b[201~b\x1b[200~c", true, "\x1b[200~abc\x1b[201~"},
        {"\x1b[201\x1b[201~~", true, "\x1b[200~\x1b[201~"},
        {"x\x1b[2\x1b[200~01~y", true, "\x1b[200~xy\x1b[201~"},
        {"\x1b[201", true, "\x1b[200~\x1b[201\x1b[201~"},
        {"a\x1b[201~b", false, "a\x1b[201~b"},
    };
    for (const auto& [text, bracketed, sent] : cases) EXPECT_EQ(paste_bytes(text, bracketed), sent) << text;
}

}  // namespace
}  // namespace kiv_base::term::keys
