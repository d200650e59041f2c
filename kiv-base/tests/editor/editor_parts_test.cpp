// The editor's styled parts: the 37 names in order, and the `classes` and `styles` records decoded
// in part order (the first bad part in part order decides, whatever the object's key order), with
// keys that are no part name ignored and entry-by-entry equality.

#include "kiv-base/editor/parts.h"
#include "kiv-base/tests/controls_support.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_base::editor::parts {
namespace {

using kiv_base::testing::ScriptValues;
using kiv_core::element::value::from_js;

TEST(EditorParts, NameTheThirtySevenPartsInOrder) {
    std::string names;
    for (size_t i = 0; i < PART_COUNT; ++i)
        names += std::string(i ? " " : "") + std::string(part_name(static_cast<EditorPart>(i)));
    EXPECT_EQ(names,
              "gutter lineNumber activeLineNumber foldMarker overviewRuler content line activeLine selection caret "
              "composition searchMatch currentSearchMatch matchingBracket indentGuide foldPlaceholder placeholder "
              "diagnosticError diagnosticWarning diagnosticInfo diagnosticHint unnecessaryText deprecatedText "
              "whitespace ruler selectionHandle selectionHandleStart selectionHandleEnd completionMenu completionItem "
              "selectedCompletionItem completionMatch completionDetail completionKind completionDocumentation "
              "inlineCompletion definitionLink");
    EXPECT_EQ(static_cast<size_t>(EditorPart::DefinitionLink), PART_COUNT - 1);
}

TEST(EditorParts, ClassesDecodeInPartOrder) {
    ScriptValues js;
    const std::pair<const char*, const char*> refused[] = {
        {"[]", "expected an object, got []"},
        {R"("gutter")", R"(expected an object, got "gutter")"},
        {"3", "expected an object, got 3"},
        {"null", "expected an object, got null"},
        {R"({"gutter":4})", "`gutter`: expected a string, got 4"},
        {R"({"lineNumber":"n","caret":true})", "`caret`: expected a string, got true"},
        // The lowest part index decides, not the key order.
        {R"({"definitionLink":1,"gutter":2})", "`gutter`: expected a string, got 2"},
    };
    for (const auto& [json, message] : refused) {
        auto decoded = from_js<EditorClasses>(js.in(json));
        ASSERT_FALSE(decoded) << json;
        EXPECT_EQ(decoded.error().message(), message) << json;
    }
    auto undefined = from_js<EditorClasses>(js.undefined());
    ASSERT_FALSE(undefined);
    EXPECT_EQ(undefined.error().message(), "expected an object, got undefined");

    const auto empty = from_js<EditorClasses>(js.in("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, EditorClasses());
    const auto ignored = from_js<EditorClasses>(js.in(R"({"Gutter":"a","word":5,"gutter":null})"));
    ASSERT_TRUE(ignored);
    EXPECT_EQ(*ignored, EditorClasses());
    const auto some = from_js<EditorClasses>(js.in(R"({"caret":"c","definitionLink":"","line":"l"})"));
    ASSERT_TRUE(some);
    EXPECT_EQ(some->get(EditorPart::Caret), std::optional<SharedString>("c"));
    EXPECT_EQ(some->get(EditorPart::DefinitionLink), std::optional<SharedString>(""));
    EXPECT_EQ(some->get(EditorPart::Line), std::optional<SharedString>("l"));
    EXPECT_EQ(some->get(EditorPart::Gutter), std::nullopt);
    // Equality is entry by entry: an empty class differs from an absent one, one character counts.
    auto other = *some;
    other.entries[size_t(EditorPart::DefinitionLink)].reset();
    EXPECT_NE(other, *some);
    auto changed = *some;
    changed.entries[size_t(EditorPart::Caret)] = SharedString("d");
    EXPECT_NE(changed, *some);
}

TEST(EditorParts, StylesDecodeThroughTheStyleReader) {
    ScriptValues js;
    const auto styles = from_js<EditorStyles>(js.in(R"({"caret":{"opacity":0.5},"gutter":{}})"));
    ASSERT_TRUE(styles);
    ASSERT_TRUE(styles->get(EditorPart::Caret));
    EXPECT_EQ(*styles->get(EditorPart::Caret), kiv_base::testing::style_of(R"({"opacity":0.5})"));
    EXPECT_TRUE(styles->get(EditorPart::Gutter));
    EXPECT_FALSE(styles->get(EditorPart::Line));
    for (const char* json : {"[]", "null", R"("caret")"}) {
        const auto refused = from_js<EditorStyles>(js.in(json));
        ASSERT_FALSE(refused) << json;
        EXPECT_EQ(refused.error().message(), "expected an object, got " + std::string(json)) << json;
    }
    const auto same = from_js<EditorStyles>(js.in(R"({"gutter":{},"caret":{"opacity":0.5}})"));
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, *styles);
}

}  // namespace
}  // namespace kiv_base::editor::parts
