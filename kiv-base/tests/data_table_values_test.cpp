// The data table's column, group, sort and selection values as scripts give them: decoded field by
// field in their order with located errors, and the cell, header cell, sort, target and range
// values encoded in their property order.

#include "kiv-base/data_table/values.h"
#include "kiv-base/tests/controls_support.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_base::data_table {
namespace {

using kiv_base::testing::ScriptValues;
using kiv_core::element::value::from_js;
using kiv_core::element::value::to_js;

std::string dt_values_column_text(const DataTableColumn& c) {
    std::string out = c.key.str();
    if (c.title) out += " title=" + c.title->str();
    if (c.width) out += " width=" + std::to_string(c.width->value);
    if (c.min_width) out += " min=" + std::to_string(c.min_width->value);
    if (c.max_width) out += " max=" + std::to_string(c.max_width->value);
    if (c.fit_padding) out += " pad=" + std::to_string(c.fit_padding->value);
    if (c.align != DataTableAlign::Start) out += c.align == DataTableAlign::Center ? " center" : " end";
    if (c.sortable) out += " sortable";
    if (c.fixed != ColumnFixed::None) out += c.fixed == ColumnFixed::Left ? " left" : " right";
    if (c.resizable) out += *c.resizable ? " resizable" : " fixed-width";
    if (c.movable) out += *c.movable ? " movable" : " unmovable";
    if (c.selectable) out += *c.selectable ? " selectable" : " unselectable";
    if (c.cell_class) out += " cell=" + c.cell_class->str();
    if (c.header_class) out += " header=" + c.header_class->str();
    if (c.positive_class) out += " pos=" + c.positive_class->str();
    if (c.negative_class) out += " neg=" + c.negative_class->str();
    return out;
}

struct DtValuesCase {
    const char* json;
    const char* expected;
};

TEST(DataTableColumns, DecodeEveryFieldOrNameTheFirstBadOne) {
    const DtValuesCase cases[] = {
        {R"([{"key":"a"}])", "a"},
        {R"([{"key":"a","title":"A","width":80,"minWidth":10,"maxWidth":300,"fitPadding":4,"align":"end",
             "sortable":true,"fixed":"right","resizable":false,"movable":true,"selectable":false,
             "cellClass":"c","headerClass":"h","positiveClass":"p","negativeClass":"n","other":{}}])",
         "a title=A width=80.000000 min=10.000000 max=300.000000 pad=4.000000 end sortable right fixed-width "
         "movable unselectable cell=c header=h pos=p neg=n"},
        {R"([{"key":"a","fixed":true},{"key":"b","fixed":false},{"key":"c","fixed":"left"}])", "a left; b; c left"},
        {R"([{"key":"a","align":null,"resizable":null,"title":null}])", "a"},
        {R"([{"key":"a","align":"center"}])", "a center"},
        {"null", "expected an array, got null"},
        {R"({"key":"a"})", R"(expected an array, got {"key":"a"})"},
        {R"([5])", "[0]: expected an object, got 5"},
        {R"([{}])", "[0]: `key` is missing"},
        {R"([{"key":null}])", "[0]: `key` is missing"},
        {R"([{"key":1}])", "[0]: `key`: expected a string, got 1"},
        {R"([{"key":"a"},{"title":"B"}])", "[1]: `key` is missing"},
        {R"([{"key":"a","align":"Center"}])", R"([0]: `align`: expected one of "start" | "center" | "end", got "Center")"},
        {R"([{"key":"a","align":2}])", R"([0]: `align`: expected one of "start" | "center" | "end", got 2)"},
        {R"([{"key":"a","fixed":"none"}])", R"([0]: `fixed`: expected true, false, "left" or "right", got "none")"},
        {R"([{"key":"a","width":"120px"}])", R"([0]: `width`: expected a number, got "120px")"},
        {R"([{"key":"a","sortable":1}])", "[0]: `sortable`: expected a boolean, got 1"},
        // The first bad field in read order is the one reported.
        {R"([{"key":"a","negativeClass":1,"width":"x"}])", R"([0]: `width`: expected a number, got "x")"},
        {R"([{"title":5}])", "[0]: `key` is missing"},
    };
    ScriptValues js;
    for (const DtValuesCase& c : cases) {
        auto decoded = from_js<DataTableColumns>(js.in(c.json));
        std::string got;
        if (decoded) {
            for (const DataTableColumn& column : *decoded) got += (got.empty() ? "" : "; ") + dt_values_column_text(column);
        } else {
            got = decoded.error().message();
        }
        EXPECT_EQ(got, c.expected) << c.json;
    }
}

TEST(DataTableColumns, CompareEveryFieldAndNeverANaNWidth) {
    ScriptValues js;
    const auto a = from_js<DataTableColumn>(js.in(R"({"key":"a","width":10})"));
    const auto b = from_js<DataTableColumn>(js.in(R"({"key":"a","width":10})"));
    const auto c = from_js<DataTableColumn>(js.in(R"({"key":"a","width":10,"negativeClass":"n"})"));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
    DataTableColumn nan = *a;
    nan.width = Points(std::numeric_limits<float>::quiet_NaN());
    EXPECT_NE(nan, nan);
    EXPECT_EQ(a->shown_title().view(), "a");
}

TEST(DataTableGroups, DecodeNestedRowsWithNestedPrefixes) {
    const DtValuesCase cases[] = {
        {R"([[{"label":"G"}]])", "G/1"},
        {R"([[{"label":"G","span":0},{"label":"H","span":4294967295}],[]])", "G/0 H/4294967295 |"},
        {R"([[{"label":"G"}],[{"label":"H"},{"label":"I"},{"span":2}]])", "[1]: [2]: `label` is missing"},
        {R"([[],5])", "[1]: expected an array, got 5"},
        {R"([[{"label":"G","span":-1}]])", "[0]: [0]: `span`: expected an integer that fits u32, got -1"},
        {R"([[{"label":"G","span":1.5}]])", "[0]: [0]: `span`: expected an integer that fits u32, got 1.5"},
        {R"([[{"label":"G","span":4294967296}]])",
         "[0]: [0]: `span`: expected an integer that fits u32, got 4294967296"},
        {R"([[{"label":"G","span":"2"}]])", R"([0]: [0]: `span`: expected a number, got "2")"},
    };
    ScriptValues js;
    for (const DtValuesCase& c : cases) {
        auto decoded = from_js<DataTableGroups>(js.in(c.json));
        std::string got;
        if (decoded) {
            for (size_t r = 0; r < decoded->size(); ++r) {
                if (r > 0) got += " |";
                for (const auto& g : (*decoded)[r])
                    got += (got.empty() || got.back() == '|' ? "" : " ") + g.label.str() + "/" + std::to_string(g.span);
            }
        } else {
            got = decoded.error().message();
        }
        EXPECT_EQ(got, c.expected) << c.json;
    }
}

TEST(DataTableSortValues, DecodeAndEncodeInTheirOrder) {
    ScriptValues js;
    const auto plain = from_js<DataTableSort>(js.in(R"({"key":"a"})"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, (DataTableSort{"a", DataTableSortDirection::Ascending}));
    const auto down = from_js<DataTableSort>(js.in(R"({"key":"a","direction":"descending"})"));
    ASSERT_TRUE(down);
    EXPECT_EQ(down->direction, DataTableSortDirection::Descending);
    const auto bad = from_js<DataTableSort>(js.in(R"({"key":"a","direction":"desc"})"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), R"(`direction`: expected one of "ascending" | "descending", got "desc")");
    const auto keyless = from_js<std::optional<DataTableSort>>(js.in(R"({"direction":"ascending"})"));
    ASSERT_FALSE(keyless);
    EXPECT_EQ(keyless.error().message(), "`key` is missing");
    const auto none = from_js<std::optional<DataTableSort>>(js.in("null"));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    auto made = to_js(*down, js.host);
    ASSERT_TRUE(made);
    EXPECT_EQ(js.host.to_json(made->raw())->dump(), R"({"key":"a","direction":"descending"})");
}

TEST(DataTableCells, EncodeForTheRenderFunctions) {
    ScriptValues js;
    const auto json_of = [&](const auto& v) {
        auto made = to_js(v, js.host);
        return made ? js.host.to_json(made->raw())->dump() : "error: " + made.error();
    };
    EXPECT_EQ(json_of(DataTableCell{7, 2, "b", "x\ty", true}),
              R"({"row":7,"column":2,"key":"b","text":"x\ty","selected":true})");
    EXPECT_EQ(json_of(DataTableCell{0, 0, "a", "", false}), R"({"row":0,"column":0,"key":"a","text":"","selected":false})");
    EXPECT_EQ(json_of(DataTableHeaderCell{1, "b", "B", std::nullopt, false}),
              R"({"column":1,"key":"b","title":"B","selected":false})");
    EXPECT_EQ(json_of(DataTableHeaderCell{1, "b", "B", DataTableSortDirection::Descending, true}),
              R"({"column":1,"key":"b","title":"B","sort":"descending","selected":true})");
}

TEST(DataTableSelectionValues, MapToTheStoredSelectionAndBack) {
    struct DtSelectionCase {
        const char* json;
        Selected selected;
        const char* error;
    };
    const DtSelectionCase cases[] = {
        {R"({"row":3})", Selected::of_row(3), nullptr},
        {R"({"column":2})", Selected::of_column(2), nullptr},
        {R"({"row":3,"column":2})", Selected::of_cell(3, 2), nullptr},
        {R"({})", Selected::none(), nullptr},
        {R"({"row":null,"column":null})", Selected::none(), nullptr},
        {R"({"row":4294967295})", Selected::of_row(4294967295u), nullptr},
        {R"({"row":1.5})", {}, "`row`: expected an integer that fits u32, got 1.5"},
        {R"({"row":-1})", {}, "`row`: expected an integer that fits u32, got -1"},
        {R"({"row":"3"})", {}, R"(`row`: expected a number, got "3")"},
        {R"({"row":3,"column":true})", {}, "`column`: expected a number, got true"},
        {"[3]", {}, "expected an object, got [3]"},
    };
    ScriptValues js;
    for (const DtSelectionCase& c : cases) {
        const auto decoded = from_js<DataTableSelection>(js.in(c.json));
        if (c.error) {
            ASSERT_FALSE(decoded) << c.json;
            EXPECT_EQ(decoded.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(decoded) << c.json;
        EXPECT_EQ(decoded->selected(), c.selected) << c.json;
        const auto target = from_js<DataTableTarget>(js.in(c.json));
        ASSERT_TRUE(target);
        EXPECT_EQ(DataTableTarget::of(c.selected), *target) << c.json;
    }
    const auto json_of = [&](const auto& v) { return js.host.to_json(to_js(v, js.host)->raw())->dump(); };
    EXPECT_EQ(json_of(DataTableTarget::of(Selected::of_row(5))), R"({"row":5})");
    EXPECT_EQ(json_of(DataTableTarget::of(Selected::of_cell(5, 1))), R"({"row":5,"column":1})");
    EXPECT_EQ(json_of(std::optional<DataTableTarget>()), "null");
    EXPECT_EQ(json_of(DataTableRange{10, 24}), R"({"start":10,"end":24})");
    // Stored selections compare only the data their member has.
    EXPECT_EQ(Selected::of_row(3), (Selected{Selected::Kind::Row, 3, 9}));
    EXPECT_NE(Selected::of_row(3), Selected::of_cell(3, 0));
}

}  // namespace
}  // namespace kiv_base::data_table
