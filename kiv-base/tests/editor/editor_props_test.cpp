// The editor's props table: the 36 rows in order, the decoders (the scroll-beyond value above all),
// the defaults of a new record, set by name (exact names, another type, back to the default), and
// equal values that change nothing.

#include "kiv-base/editor/props.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace kiv_base::editor {
namespace {

using kiv_core::element::SharedString;
using kiv_core::geometry::Points;

using kiv_base::testing::prop_row;
using kiv_base::testing::ScriptValues;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::TsTypes;
using layout::EditorScrollBeyond;

TEST(EditorPropsTable, ListsTheThirtySixPropsInOrder) {
    TsTypes types;
    const auto rows = EditorProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (std::vector<std::string>{
                  "value",        "defaultValue",  "language",           "placeholder",   "readOnly",
                  "autoFocus",    "lineNumbers",   "softWrap",           "tabSize",       "hardTabs",
                  "folding",      "autoClose",     "autoIndent",         "activeLine",    "indentGuides",
                  "scrollBeyondLastLine", "fontFamily", "fontSize",      "lineHeight",    "search",
                  "diagnostics",  "decorations",   "gutterDecorationsWidth", "classes",   "styles",
                  "accessibilityLabel", "showWhitespaces", "rulers",     "minRows",       "maxRows",
                  "cursorSurroundingLines", "foldRanges", "highlighting", "completion",
                  "completionTriggerCharacters", "inlineCompletionDelay"}));
    for (const auto& r : rows) {
        EXPECT_TRUE(r.decode) << r.name;
        EXPECT_EQ(r.kind, rows[0].kind) << r.name;
    }
}

TEST(EditorPropsTable, ScrollBeyondTakesBooleansAndWholeRowCounts) {
    TsTypes types;
    const auto rows = EditorProps::spec(types);
    const auto& row = prop_row(rows, "scrollBeyondLastLine");
    ScriptValues js;
    const std::pair<const char*, EditorScrollBeyond> accepted[] = {
        {"false", EditorScrollBeyond::off()},
        {"true", EditorScrollBeyond::viewport()},
        {"null", EditorScrollBeyond::viewport()},
        {"0", EditorScrollBeyond::of_rows(0)},
        {"-0", EditorScrollBeyond::of_rows(0)},
        {"3", EditorScrollBeyond::of_rows(3)},
        {"4294967295", EditorScrollBeyond::of_rows(4294967295u)},
    };
    for (const auto& [json, want] : accepted) EXPECT_EQ(js.decoded<EditorScrollBeyond>(row, json), want) << json;
    auto undefined = row.decode(js.undefined());
    ASSERT_TRUE(undefined);
    EXPECT_EQ(std::move(*undefined).take<EditorScrollBeyond>(), EditorScrollBeyond::viewport());
    const std::pair<const char*, const char*> refused[] = {
        {"-1", "expected a boolean or a whole number of rows, got -1"},
        {"2.5", "expected a boolean or a whole number of rows, got 2.5"},
        {"4294967296", "expected a boolean or a whole number of rows, got 4294967296"},
        {R"("3")", R"(expected a boolean or a whole number of rows, got "3")"},
        {"[]", "expected a boolean or a whole number of rows, got []"},
        {"{}", "expected a boolean or a whole number of rows, got {}"},
    };
    for (const auto& [json, message] : refused) EXPECT_EQ(js.refusal(row, json), message) << json;
    // Rows compare by count; the other variants carry none.
    EXPECT_NE(EditorScrollBeyond::of_rows(2), EditorScrollBeyond::of_rows(3));
    EXPECT_NE(EditorScrollBeyond::of_rows(0), EditorScrollBeyond::off());
}

TEST(EditorPropsTable, DecodersTakeTheirTypesOnly) {
    TsTypes types;
    const auto rows = EditorProps::spec(types);
    ScriptValues js;
    const std::tuple<const char*, const char*, const char*> refusals[] = {
        {"value", "3", "expected a string, got 3"},
        {"readOnly", "null", "expected a boolean, got null"},
        {"readOnly", "1", "expected a boolean, got 1"},
        {"tabSize", "-1", "expected an integer that fits u32, got -1"},
        {"tabSize", "4294967296", "expected an integer that fits u32, got 4294967296"},
        {"hardTabs", R"("yes")", R"(expected a boolean, got "yes")"},
        {"fontSize", R"("13px")", R"(expected a number, got "13px")"},
        {"rulers", "[80,1.5]", "[1]: expected an integer that fits u32, got 1.5"},
        {"completionTriggerCharacters", R"([".",1])", "[1]: expected a string, got 1"},
        {"diagnostics", "null", "expected an array, got null"},
        {"search", R"({"query":5})", "`query`: expected a string, got 5"},
        {"classes", "[]", "expected an object, got []"},
        {"classes", R"({"lineNumber":"a","caret":2})", "`caret`: expected a string, got 2"},
        {"inlineCompletionDelay", "null", "expected a number, got null"},
    };
    for (const auto& [name, json, message] : refusals)
        EXPECT_EQ(js.refusal(prop_row(rows, name), json), message) << name << " " << json;
    EXPECT_EQ(js.decoded<std::optional<uint32_t>>(prop_row(rows, "tabSize"), "null"),
              std::optional<std::optional<uint32_t>>(std::optional<uint32_t>()));
    EXPECT_EQ(js.decoded<std::optional<SharedString>>(prop_row(rows, "language"), "null"),
              std::optional<std::optional<SharedString>>(std::optional<SharedString>()));
    EXPECT_EQ(js.decoded<EditorFoldRanges>(prop_row(rows, "foldRanges"), "null"),
              std::optional<EditorFoldRanges>(EditorFoldRanges()));
    const auto folds = js.decoded<EditorFoldRanges>(prop_row(rows, "foldRanges"), R"([{"startLine":1,"endLine":4}])");
    ASSERT_TRUE(folds && *folds);
    EXPECT_EQ((**folds)[0], (data::EditorFoldRange{1, 4}));
    // The props keep any number; the sizes used are clamped where they are read.
    EXPECT_EQ(js.decoded<Points>(prop_row(rows, "fontSize"), "1e9"), Points(1e9f));
    EXPECT_EQ(js.decoded<double>(prop_row(rows, "inlineCompletionDelay"), "-5"), -5.0);
}

class EditorPropCells : public ::testing::Test {
protected:
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    EditorProps props = EditorProps::initial();
};

TEST_F(EditorPropCells, StartAtTheDefaults) {
    using BoolProp = kiv_core::element::prop::Prop<bool>;
    for (const BoolProp* on : {&props.line_numbers, &props.folding, &props.auto_close, &props.auto_indent,
                               &props.active_line, &props.indent_guides, &props.highlighting})
        EXPECT_TRUE(on->get_untracked());
    for (const BoolProp* off : {&props.read_only, &props.auto_focus, &props.soft_wrap, &props.show_whitespaces,
                                &props.completion})
        EXPECT_FALSE(off->get_untracked());
    EXPECT_EQ(props.value.get_untracked(), std::nullopt);
    EXPECT_EQ(props.default_value.get_untracked(), std::nullopt);
    EXPECT_EQ(props.language.get_untracked(), std::nullopt);
    EXPECT_EQ(props.tab_size.get_untracked(), std::nullopt);
    EXPECT_EQ(props.hard_tabs.get_untracked(), std::nullopt);
    EXPECT_EQ(props.fold_ranges.get_untracked(), std::nullopt);
    EXPECT_EQ(props.font_size.get_untracked(), Points(13));
    EXPECT_EQ(props.line_height.get_untracked(), Points(20));
    EXPECT_EQ(props.gutter_decorations_width.get_untracked(), Points(3));
    EXPECT_EQ(props.inline_completion_delay.get_untracked(), 300.0);
    EXPECT_EQ(props.scroll_beyond_last_line.get_untracked(), EditorScrollBeyond::viewport());
    EXPECT_EQ(props.classes.get_untracked(), EditorClasses());
    EXPECT_EQ(props.styles.get_untracked(), EditorStyles());
    EXPECT_TRUE(props.rulers.get_untracked().empty());
}

TEST_F(EditorPropCells, SetByExactNameOnly) {
    ASSERT_TRUE(props.set("fontSize", AnyValue::of<Points>(Points(16))));
    EXPECT_EQ(props.font_size.get_untracked(), Points(16));
    ASSERT_TRUE(props.set("fontSize", std::nullopt));
    EXPECT_EQ(props.font_size.get_untracked(), Points(13));
    ASSERT_TRUE(props.set("scrollBeyondLastLine", AnyValue::of<EditorScrollBeyond>(EditorScrollBeyond::of_rows(3))));
    EXPECT_EQ(props.scroll_beyond_last_line.get_untracked(), EditorScrollBeyond::of_rows(3));
    ASSERT_TRUE(props.set("scrollBeyondLastLine", std::nullopt));
    EXPECT_EQ(props.scroll_beyond_last_line.get_untracked(), EditorScrollBeyond::viewport());
    for (const char* unknown : {"valu", "Value", "value ", "", "children"}) {
        const auto refused = props.set(unknown, AnyValue::of<std::optional<SharedString>>(SharedString("x")));
        ASSERT_FALSE(refused) << unknown;
        EXPECT_EQ(refused.error().message(), std::string("unknown prop `") + unknown + "`");
    }
    EXPECT_EQ(props.value.get_untracked(), std::nullopt);
    const auto other = props.set("readOnly", AnyValue::of<uint32_t>(1));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "`readOnly`: a value of another type");
    EXPECT_FALSE(props.read_only.get_untracked());
}

TEST_F(EditorPropCells, EqualValuesChangeNothing) {
    ScriptValues js;
    const auto classes = [&](const char* json) {
        return AnyValue::of<EditorClasses>(*kiv_core::element::value::from_js<EditorClasses>(js.in(json)));
    };
    const auto diagnostics = [&](const char* json) {
        return AnyValue::of<EditorDiagnostics>(*kiv_core::element::value::from_js<EditorDiagnostics>(js.in(json)));
    };
    // An empty object equals the default record: no change on a fresh editor.
    EXPECT_EQ(props.set("classes", classes("{}")), false);
    EXPECT_EQ(props.set("classes", classes(R"({"gutter":"g","caret":"c"})")), true);
    EXPECT_EQ(props.set("classes", classes(R"({"caret":"c","gutter":"g"})")), false);
    EXPECT_EQ(props.set("classes", classes(R"({"caret":"c","gutter":"h"})")), true);
    const char* one = R"([{"range":{"start":{"line":0,"column":0},"end":{"line":0,"column":3}},"severity":"error","message":"m"}])";
    EXPECT_EQ(props.set("diagnostics", diagnostics(one)), true);
    EXPECT_EQ(props.set("diagnostics", diagnostics(one)), false);
    EXPECT_EQ(props.set("scrollBeyondLastLine", AnyValue::of<EditorScrollBeyond>(EditorScrollBeyond::viewport())), false);
}

}  // namespace
}  // namespace kiv_base::editor
