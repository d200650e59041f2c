// The diff view's values read from and written to script values: the enumerations' whole,
// case-sensitive texts and their expected texts, the records' missing-key and nested messages,
// the annotation list's element positions, and encoding in key order with absent members left out.

#include "kiv-base/diff/values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv-core/element/call.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

namespace kiv_base::diff {
namespace {

using kiv_core::element::Json;
using DiffValuesPt = kiv_core::geometry::Points;

template <class T>
std::string diff_values_outcome(const char* json) {
    auto decoded = kiv_core::element::json_host::from_json<T>(Json::parse(json));
    return decoded ? "ok" : decoded.error().message();
}

template <class T>
T diff_values_decoded(const char* json) {
    auto decoded = kiv_core::element::json_host::from_json<T>(Json::parse(json));
    EXPECT_TRUE(decoded) << json << ": " << (decoded ? "" : decoded.error().message());
    return decoded ? *decoded : T{};
}

template <class T>
std::string diff_values_encoded(const T& value) {
    kiv_core::element::json_host::JsonHost host;
    auto made = kiv_core::element::value::to_js(value, host);
    if (!made) return "error: " + made.error();
    auto json = host.to_json(made->raw());
    return json ? json->dump() : "error: " + json.error();
}

TEST(DiffValues, EnumerationsDecodeOnlyTheirWholeTexts) {
    struct DiffValuesEnumRow {
        std::string outcome;
        const char* expected;
    };
    const std::vector<DiffValuesEnumRow> rows = {
        {diff_values_outcome<DiffSide>(R"("old")"), "ok"},
        {diff_values_outcome<DiffSide>(R"("new")"), "ok"},
        {diff_values_outcome<DiffSide>(R"("Old")"), "expected one of \"old\" | \"new\", got \"Old\""},
        {diff_values_outcome<DiffSide>(R"(" old")"), "expected one of \"old\" | \"new\", got \" old\""},
        {diff_values_outcome<DiffSide>(R"("OLD")"), "expected one of \"old\" | \"new\", got \"OLD\""},
        {diff_values_outcome<DiffSide>("0"), "expected one of \"old\" | \"new\", got 0"},
        {diff_values_outcome<DiffLayout>(R"("unified")"), "ok"},
        {diff_values_outcome<DiffLayout>(R"("splits")"), "expected one of \"split\" | \"unified\", got \"splits\""},
        {diff_values_outcome<DiffInline>(R"("wordalt")"),
         "expected one of \"wordAlt\" | \"word\" | \"char\" | \"none\", got \"wordalt\""},
        {diff_values_outcome<DiffIndicators>("null"),
         "expected one of \"bars\" | \"classic\" | \"none\", got null"},
        {diff_values_outcome<DiffExpand>(R"(["all"])"),
         "expected one of \"all\" | \"up\" | \"down\", got [\"all\"]"},
    };
    for (const DiffValuesEnumRow& row : rows) EXPECT_EQ(row.outcome, row.expected);

    EXPECT_EQ(diff_values_decoded<DiffSide>(R"("new")"), DiffSide::New);
    EXPECT_EQ(diff_values_decoded<DiffLayout>(R"("split")"), DiffLayout::Split);
    const std::vector<std::pair<const char*, DiffInline>> inlines = {
        {R"("wordAlt")", DiffInline::WordAlt},
        {R"("word")", DiffInline::Word},
        {R"("char")", DiffInline::Char},
        {R"("none")", DiffInline::None}};
    for (const auto& [json, mode] : inlines) EXPECT_EQ(diff_values_decoded<DiffInline>(json), mode) << json;
    EXPECT_EQ(diff_values_decoded<DiffIndicators>(R"("classic")"), DiffIndicators::Classic);
    EXPECT_EQ(diff_values_decoded<DiffIndicators>(R"("none")"), DiffIndicators::None);
    EXPECT_EQ(diff_values_decoded<DiffExpand>(R"("down")"), DiffExpand::Down);
    EXPECT_EQ(diff_values_decoded<DiffExpand>(R"("up")"), DiffExpand::Up);
}

TEST(DiffValues, RecordsFailOnTheirFirstMissingOrBadField) {
    struct DiffValuesRecordRow {
        std::string outcome;
        const char* expected;
    };
    const std::vector<DiffValuesRecordRow> rows = {
        {diff_values_outcome<DiffLineRange>(R"({"side":"old","start":2})"), "`end` is missing"},
        {diff_values_outcome<DiffLineRange>(R"({"side":null,"start":1,"end":1})"), "`side` is missing"},
        {diff_values_outcome<DiffLineRange>(R"({"start":1,"end":1})"), "`side` is missing"},
        {diff_values_outcome<DiffLineRange>(R"({"side":"new","end":1})"), "`start` is missing"},
        {diff_values_outcome<DiffLineRange>(R"({"side":"new","start":1.5,"end":3})"),
         "`start`: expected an integer that fits u32, got 1.5"},
        {diff_values_outcome<DiffLineRange>(R"({"side":"new","start":1,"end":4294967296})"),
         "`end`: expected an integer that fits u32, got 4294967296"},
        {diff_values_outcome<DiffLineRange>(R"({"side":"left","start":1,"end":3})"),
         "`side`: expected one of \"old\" | \"new\", got \"left\""},
        // The first failure in key order wins.
        {diff_values_outcome<DiffLineRange>(R"({"side":"left","start":-1})"),
         "`side`: expected one of \"old\" | \"new\", got \"left\""},
        {diff_values_outcome<DiffLineRange>("[1,2]"), "expected an object, got [1,2]"},
        {diff_values_outcome<DiffLineRange>(R"("old")"), "expected an object, got \"old\""},
        {diff_values_outcome<DiffAnnotation>(R"({"side":"old","line":1})"), "`id` is missing"},
        {diff_values_outcome<DiffAnnotation>(R"({"id":7,"side":"old","line":1})"),
         "`id`: expected a string, got 7"},
        {diff_values_outcome<DiffAnnotation>(R"({"id":"a","line":1})"), "`side` is missing"},
        {diff_values_outcome<DiffAnnotation>(R"({"id":"a","side":"new"})"), "`line` is missing"},
        {diff_values_outcome<std::vector<DiffAnnotation>>(
             R"([{"id":"a","side":"old","line":0},{"id":"b","side":"new","line":4},{"id":"c","side":"new"}])"),
         "[2]: `line` is missing"},
        {diff_values_outcome<std::vector<DiffAnnotation>>(R"({"id":"a"})"), "expected an array, got {\"id\":\"a\"}"},
        {diff_values_outcome<std::vector<DiffAnnotation>>("[]"), "ok"},
    };
    for (const DiffValuesRecordRow& row : rows) EXPECT_EQ(row.outcome, row.expected);

    // A reversed range decodes unchanged; extra keys are ignored.
    EXPECT_EQ(diff_values_decoded<DiffLineRange>(R"({"side":"new","start":9,"end":3,"extra":true})"),
              (DiffLineRange{DiffSide::New, 9, 3}));
    const auto list = diff_values_decoded<std::vector<DiffAnnotation>>(
        R"([{"id":"n1","side":"new","line":4,"note":"x"},{"id":"o","side":"old","line":0}])");
    EXPECT_EQ(list, (std::vector<DiffAnnotation>{{SharedString("n1"), DiffSide::New, 4},
                                                 {SharedString("o"), DiffSide::Old, 0}}));
    EXPECT_TRUE(diff_values_decoded<std::vector<DiffAnnotation>>("[]").empty());
}

TEST(DiffValues, AnnotationEqualityComparesTextsSidesAndLinesInOrder) {
    const std::vector<DiffAnnotation> a = {{SharedString("x"), DiffSide::Old, 1}, {SharedString("y"), DiffSide::New, 2}};
    std::vector<DiffAnnotation> b = {{SharedString(std::string("x")), DiffSide::Old, 1},
                                     {SharedString(std::string("y")), DiffSide::New, 2}};
    EXPECT_EQ(a, b);
    std::swap(b[0], b[1]);
    EXPECT_NE(a, b);
    b = {a[0]};
    EXPECT_NE(a, b);
    EXPECT_NE(a[0], (DiffAnnotation{SharedString("x"), DiffSide::New, 1}));
    EXPECT_NE(a[0], (DiffAnnotation{SharedString("x"), DiffSide::Old, 2}));
}

TEST(DiffValues, RecordsEncodeInKeyOrderLeavingAbsentMembersOut) {
    struct DiffValuesEncodeRow {
        std::string json;
        const char* expected;
    };
    DiffFile renamed{3, SharedString("src/b.cc"), SharedString("src/a.cc"), DiffFileStatus::Renamed, false, 4, 1,
                     2, 7, true};
    DiffFile plain{0, SharedString("img.png"), std::nullopt, DiffFileStatus::Added, true, 0, 0, 0, 0, false};
    const std::vector<DiffValuesEncodeRow> rows = {
        {diff_values_encoded(DiffLineRange{DiffSide::New, 4, 2}), R"({"side":"new","start":4,"end":2})"},
        {diff_values_encoded(DiffLine{DiffSide::Old, 4294967295u}), R"({"side":"old","line":4294967295})"},
        {diff_values_encoded(DiffAnnotation{SharedString("c1"), DiffSide::New, 8}),
         R"({"id":"c1","side":"new","line":8})"},
        {diff_values_encoded(DiffHunk{2, 10, 3, 11, 0, 1}),
         R"({"index":2,"oldStart":10,"oldLines":3,"newStart":11,"newLines":0,"file":1})"},
        {diff_values_encoded(DiffHunkBounds{1, {{DiffValuesPt(0), DiffValuesPt(40)}, {DiffValuesPt(320), DiffValuesPt(60)}}}),
         R"({"index":1,"bounds":{"origin":{"x":0,"y":40},"size":{"width":320,"height":60}}})"},
        {diff_values_encoded(renamed),
         R"({"index":3,"path":"src/b.cc","oldPath":"src/a.cc","status":"renamed","binary":false,"added":4,)"
         R"("deleted":1,"hunks":2,"firstHunk":7,"collapsed":true})"},
        {diff_values_encoded(plain),
         R"({"index":0,"path":"img.png","status":"added","binary":true,"added":0,"deleted":0,"hunks":0,)"
         R"("firstHunk":0,"collapsed":false})"},
        {diff_values_encoded(DiffSeparator{0, 12, true, false, std::nullopt}),
         R"({"gap":0,"lines":12,"first":true,"last":false})"},
        {diff_values_encoded(DiffSeparator{1, 0, false, false, SharedString("@@ -1 +1 @@ int f()")}),
         R"x({"gap":1,"lines":0,"first":false,"last":false,"header":"@@ -1 +1 @@ int f()"})x"},
        {diff_values_encoded(DiffStats{5, 3, 2}), R"({"added":5,"deleted":3,"hunks":2})"},
        {diff_values_encoded(DiffChange{"a\n", "b\r\n"}), R"({"oldValue":"a\n","newValue":"b\r\n"})"},
        {diff_values_encoded(std::optional<DiffLineRange>()), "null"},
        {diff_values_encoded(std::vector<DiffHunk>{}), "[]"},
    };
    for (const DiffValuesEncodeRow& row : rows) EXPECT_EQ(row.json, row.expected);

    const std::vector<std::pair<DiffFileStatus, const char*>> statuses = {{DiffFileStatus::Modified, "\"modified\""},
                                                                          {DiffFileStatus::Added, "\"added\""},
                                                                          {DiffFileStatus::Deleted, "\"deleted\""},
                                                                          {DiffFileStatus::Renamed, "\"renamed\""},
                                                                          {DiffFileStatus::Copied, "\"copied\""}};
    for (const auto& [status, text] : statuses) EXPECT_EQ(diff_values_encoded(status), text);
}

TEST(DiffValues, BoxedResultsEncodeOnceAndDecodedValuesRoundTrip) {
    kiv_core::element::json_host::JsonHost host;
    auto boxed = kiv_core::element::call::to_js_box(std::vector<DiffFile>{
        {0, SharedString("a"), std::nullopt, DiffFileStatus::Deleted, false, 0, 9, 1, 0, false}});
    auto made = std::move(*boxed).to_js_value(host);
    ASSERT_TRUE(made);
    EXPECT_EQ(host.to_json(made->raw())->dump(),
              R"([{"index":0,"path":"a","status":"deleted","binary":false,"added":0,"deleted":9,"hunks":1,)"
              R"("firstHunk":0,"collapsed":false}])");
    auto range = kiv_core::element::call::to_js_box(std::optional<DiffLineRange>(DiffLineRange{DiffSide::Old, 1, 2}));
    auto range_made = std::move(*range).to_js_value(host);
    ASSERT_TRUE(range_made);
    EXPECT_EQ(host.to_json(range_made->raw())->dump(), R"({"side":"old","start":1,"end":2})");

    // What encodes, decodes back to the same value.
    const DiffAnnotation note{SharedString("é\"x"), DiffSide::New, 12};
    const std::string json = diff_values_encoded(note);
    EXPECT_EQ(diff_values_decoded<DiffAnnotation>(json.c_str()), note);
}

}  // namespace
}  // namespace kiv_base::diff
