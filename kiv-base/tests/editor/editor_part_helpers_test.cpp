// How editor elements take their parts: classes of a part list joined in list order (empty entries
// kept, extra class last), styles merged in order with later keys winning and extra styles last.

#include "kiv-base/editor/view/part.h"
#include "kiv-base/tests/controls_support.h"

#include <gtest/gtest.h>

namespace kiv_base::editor::view {
namespace {

using kiv_base::testing::style_of;

EditorClasses editor_part_classes(std::initializer_list<std::pair<EditorPart, const char*>> entries) {
    EditorClasses c;
    for (const auto& [p, s] : entries) c.entries[size_t(p)] = SharedString(s);
    return c;
}

TEST(EditorPartHelpers, ClassesJoinInListOrder) {
    using P = EditorPart;
    const std::vector<P> numbers{P::LineNumber, P::ActiveLineNumber};
    const std::tuple<EditorClasses, std::vector<P>, const char*, std::optional<SharedString>> cases[] = {
        {EditorClasses(), numbers, "", std::nullopt},
        {editor_part_classes({{P::LineNumber, "n"}, {P::ActiveLineNumber, "a"}}), numbers, "", SharedString("n a")},
        {editor_part_classes({{P::ActiveLineNumber, "a"}}), numbers, "", SharedString("a")},
        // An empty entry still takes its place.
        {editor_part_classes({{P::LineNumber, ""}, {P::ActiveLineNumber, "a"}}), numbers, "", SharedString(" a")},
        {EditorClasses(), {P::DiagnosticWarning, P::DeprecatedText}, "", std::nullopt},
        {EditorClasses(), {P::DiagnosticWarning, P::DeprecatedText}, "d1 d2", SharedString("d1 d2")},
        {editor_part_classes({{P::UnnecessaryText, "U"}}), {P::UnnecessaryText}, "X", SharedString("U X")},
    };
    for (const auto& [classes, list, extra, want] : cases) EXPECT_EQ(parts_class(classes, list, extra), want);
}

TEST(EditorPartHelpers, StylesMergeWithLaterKeysWinning) {
    using P = EditorPart;
    EditorStyles styles;
    styles.entries[size_t(P::LineNumber)] = style_of(R"({"backgroundColor":"#ff0000","opacity":0.5})");
    styles.entries[size_t(P::ActiveLineNumber)] = style_of(R"({"backgroundColor":"#00ff00"})");
    const Style merged = parts_style(styles, {P::LineNumber, P::ActiveLineNumber});
    EXPECT_EQ(merged, Style::then(*styles.get(P::LineNumber), *styles.get(P::ActiveLineNumber)));
    EXPECT_NE(merged, *styles.get(P::LineNumber));
    // An extra style overrides a part style key by key.
    const Style extra = style_of(R"({"color":"#0000ff"})");
    EditorStyles warn;
    warn.entries[size_t(P::DiagnosticWarning)] = style_of(R"({"color":"#ff0000","opacity":1})");
    EXPECT_EQ(parts_style(warn, {P::DiagnosticWarning}, {extra}),
              Style::then(*warn.get(P::DiagnosticWarning), extra));
    EXPECT_EQ(parts_style(EditorStyles(), {P::Caret}), Style());
}

}  // namespace
}  // namespace kiv_base::editor::view
