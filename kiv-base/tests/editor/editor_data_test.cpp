// The editor's data records read from and written to values: strict decoding whose errors name the
// path to the bad value, defaults of the optional members, the enumerations' expected texts, and
// encoding in the fixed key order with absent members left out.

#include "kiv-base/editor/data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

namespace kiv_base::editor::data {
namespace {

using kiv_core::element::Json;

template <class T>
std::string data_outcome(const char* json) {
    auto decoded = kiv_core::element::json_host::from_json<T>(Json::parse(json));
    return decoded ? "ok" : decoded.error().message();
}

template <class T>
T data_decoded(const char* json) {
    auto decoded = kiv_core::element::json_host::from_json<T>(Json::parse(json));
    EXPECT_TRUE(decoded) << json << ": " << (decoded ? "" : decoded.error().message());
    return decoded ? *decoded : T{};
}

template <class T>
std::string data_encoded(const T& value) {
    kiv_core::element::json_host::JsonHost host;
    auto made = kiv_core::element::value::to_js(value, host);
    if (!made) return "error: " + made.error();
    auto json = host.to_json(made->raw());
    return json ? json->dump() : "error: " + json.error();
}

TEST(EditorData, DecodingErrorsNameThePathToTheBadValue) {
    struct DataRow {
        std::string outcome;
        const char* expected;
    };
    const std::vector<DataRow> rows = {
        {data_outcome<EditorPosition>(R"({"line":3})"), "`column` is missing"},
        {data_outcome<EditorPosition>(R"({"line":-1,"column":0})"),
         "`line`: expected an integer that fits u32, got -1"},
        {data_outcome<EditorPosition>(R"({"line":2.5,"column":0})"),
         "`line`: expected an integer that fits u32, got 2.5"},
        {data_outcome<EditorPosition>(R"({"line":4294967295,"column":0})"), "ok"},
        {data_outcome<EditorPosition>(R"([1,2])"), "expected an object, got [1,2]"},
        {data_outcome<EditorRange>(R"({"start":{"line":0,"column":0},"end":null})"), "`end` is missing"},
        {data_outcome<EditorRange>(R"({"start":5})"), "`start`: expected an object, got 5"},
        {data_outcome<std::vector<EditorDecoration>>(
             R"([{"range":{"start":{"line":0,"column":0},"end":{"line":0,"column":1}}},
                 {"range":{"start":{"line":0,"column":0},"end":{"line":0,"column":1}},"token":"Comment"},
                 {"bad":true}])"),
         "[1]: `token`: expected one of \"comment\" | \"keyword\" | \"string\" | \"number\" | \"title\" | \"attr\" | "
         "\"built\" | \"deletion\", got \"Comment\""},
        {data_outcome<std::vector<EditorDecoration>>(R"([{"range":{"start":5}}])"),
         "[0]: `range`: `start`: expected an object, got 5"},
        {data_outcome<EditorDiagnostic>(
             R"({"range":{"start":{"line":0,"column":0},"end":{"line":0,"column":0}},"message":"m","severity":1})"),
         "`severity`: expected one of \"error\" | \"warning\" | \"info\" | \"hint\", got 1"},
        {data_outcome<EditorDiagnostic>(
             R"({"range":{"start":{"line":0,"column":0},"end":{"line":0,"column":0}},"message":"m","code":42})"),
         "`code`: expected a string, got 42"},
        {data_outcome<EditorDiagnostic>(
             R"({"range":{"start":{"line":0,"column":0},"end":{"line":0,"column":0}},"message":"m","tags":["gone"]})"),
         "`tags`: [0]: expected one of \"unnecessary\" | \"deprecated\", got \"gone\""},
        {data_outcome<EditorDiagnostic>(R"({"range":{"start":{"line":0,"column":0},"end":{"line":0,"column":0}}})"),
         "`message` is missing"},
        {data_outcome<EditorDiagnostic>(
             R"({"range":{"start":{"line":0,"column":0},"end":{"line":0,"column":0}},"message":"m",
                 "relatedInformation":[{"message":"x"}]})"),
         "`relatedInformation`: [0]: `location` is missing"},
        {data_outcome<EditorSearch>(R"({"query":"a","regex":"yes"})"), "`regex`: expected a boolean, got \"yes\""},
        {data_outcome<EditorSearch>(R"({})"), "`query` is missing"},
        {data_outcome<std::vector<EditorEdit>>(R"([{"range":{"start":{"line":0,"column":0},"end":{"line":0,"column":0}}}])"),
         "[0]: `text` is missing"},
        {data_outcome<EditorFoldRange>(R"({"startLine":1})"), "`endLine` is missing"},
        {data_outcome<EditorDiagnosticCodeDescription>(R"({})"), "`href` is missing"},
        {data_outcome<EditorGutterMark>(R"({"placement":"after"})"),
         "`placement`: expected one of \"lines\" | \"before\", got \"after\""},
        {data_outcome<EditorOverviewRulerMark>(R"({"lane":0})"),
         "`lane`: expected one of \"left\" | \"center\" | \"right\" | \"full\", got 0"},
        {data_outcome<std::vector<EditorSelection>>(R"({"anchor":1})"), "expected an array, got {\"anchor\":1}"},
    };
    for (const DataRow& row : rows) EXPECT_EQ(row.outcome, row.expected);
    EXPECT_EQ(TOKEN_EXPECTED.size(), 92u);
    EXPECT_EQ(PLACEMENT_EXPECTED.size(), 25u);
    EXPECT_EQ(LANE_EXPECTED.size(), 43u);
    EXPECT_EQ(SEVERITY_EXPECTED.size(), 44u);
    EXPECT_EQ(TAG_EXPECTED.size(), 35u);
}

TEST(EditorData, OptionalMembersTakeTheirDefaults) {
    const auto search = data_decoded<EditorSearch>(R"({"query":""})");
    EXPECT_EQ(search, EditorSearch{});
    const auto full = data_decoded<EditorSearch>(
        R"({"query":"q","caseSensitive":true,"wholeWord":null,"regex":true,"inSelection":true})");
    EXPECT_EQ(full.query.view(), "q");
    EXPECT_TRUE(full.case_sensitive && full.regex && full.in_selection && !full.whole_word);
    EXPECT_EQ(data_decoded<EditorGutterMark>("{}").placement, EditorGutterPlacement::Lines);
    EXPECT_EQ(data_decoded<EditorOverviewRulerMark>("{}").lane, EditorOverviewRulerLane::Center);
    const auto d = data_decoded<EditorDiagnostic>(
        R"({"range":{"start":{"line":0,"column":0},"end":{"line":0,"column":0}},"message":"m","severity":null,"code":null})");
    EXPECT_EQ(d.severity, EditorDiagnosticSeverity::Error);
    EXPECT_FALSE(d.code);
    EXPECT_TRUE(d.tags.empty());
    const auto fold = data_decoded<EditorFoldRange>(R"({"startLine":9,"endLine":2})");
    EXPECT_EQ(fold, (EditorFoldRange{9, 2}));
    const auto backwards = data_decoded<EditorRange>(R"({"start":{"line":5,"column":1},"end":{"line":0,"column":0}})");
    EXPECT_EQ(backwards, (EditorRange{{5, 1}, {0, 0}}));
    const auto decoration = data_decoded<EditorDecoration>(
        R"({"range":{"start":{"line":0,"column":0},"end":{"line":1,"column":0}},"class":"x","lineClass":"l",
            "token":"deletion","gutter":{"placement":"before","class":"g"},"overviewRuler":{"lane":"full"}})");
    EXPECT_EQ(decoration.class_name, std::optional<SharedString>("x"));
    EXPECT_EQ(decoration.token, EditorToken::Deletion);
    EXPECT_EQ(decoration.gutter->placement, EditorGutterPlacement::Before);
    EXPECT_EQ(decoration.overview_ruler->lane, EditorOverviewRulerLane::Full);
    EXPECT_FALSE(decoration.style);
}

TEST(EditorData, RecordsEncodeInTheirKeyOrder) {
    EditorDiagnostic d;
    d.range = {{1, 2}, {3, 4}};
    d.severity = EditorDiagnosticSeverity::Hint;
    d.message = SharedString("m");
    EXPECT_EQ(data_encoded(d),
              R"({"range":{"start":{"line":1,"column":2},"end":{"line":3,"column":4}},"severity":"hint","message":"m",)"
              R"("tags":[],"relatedInformation":[]})");
    d.source = SharedString("lint");
    d.code = SharedString("E1");
    d.code_description = EditorDiagnosticCodeDescription{SharedString("https://e/1")};
    d.tags = {EditorDiagnosticTag::Deprecated, EditorDiagnosticTag::Unnecessary};
    d.related_information = {{EditorLocation{std::nullopt, {{0, 0}, {0, 1}}}, SharedString("here")}};
    EXPECT_EQ(data_encoded(d),
              R"({"range":{"start":{"line":1,"column":2},"end":{"line":3,"column":4}},"severity":"hint","message":"m",)"
              R"("source":"lint","code":"E1","codeDescription":{"href":"https://e/1"},"tags":["deprecated","unnecessary"],)"
              R"("relatedInformation":[{"location":{"range":{"start":{"line":0,"column":0},"end":{"line":0,"column":1}}},)"
              R"("message":"here"}]})");
    EXPECT_EQ(data_encoded(EditorSearchResult{7, std::nullopt, std::nullopt}), R"({"count":7})");
    EXPECT_EQ(data_encoded(EditorSearchResult{7, 2u, SharedString("bad")}), R"({"count":7,"current":2,"error":"bad"})");
    EXPECT_EQ(data_encoded(std::vector<EditorSelection>{{{0, 1}, {2, 3}}}),
              R"([{"anchor":{"line":0,"column":1},"head":{"line":2,"column":3}}])");
    EXPECT_EQ(data_encoded(std::vector<EditorFoldRange>{{4, 9}}), R"([{"startLine":4,"endLine":9}])");
    EXPECT_EQ(data_encoded(EditorLocation{SharedString("file:a"), {}}),
              R"({"uri":"file:a","range":{"start":{"line":0,"column":0},"end":{"line":0,"column":0}}})");
    // What encodes decodes back unchanged.
    const auto back = kiv_core::element::json_host::from_json<EditorDiagnostic>(Json::parse(data_encoded(d)));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, d);
}

}  // namespace
}  // namespace kiv_base::editor::data
