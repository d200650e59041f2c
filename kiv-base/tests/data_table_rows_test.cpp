// The table's rows as the `data` prop gives them: arrays by position and objects by key decoded
// into column-major cells, lookups where a keyed column wins, the equality that decides a change,
// and the display text of every kind of cell, numbers in plain decimal.

#include "kiv-base/data_table/data.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-core/element/json_host.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace kiv_base::data_table::data {
namespace {

using kiv_base::testing::ScriptValues;
using kiv_core::element::value::from_js;

DataTableRows dt_rows_of(ScriptValues& js, const char* json) {
    auto decoded = from_js<DataTableRows>(js.in(json));
    EXPECT_TRUE(decoded) << json << ": " << (decoded ? "" : decoded.error().message());
    return decoded ? std::move(*decoded) : DataTableRows();
}

// The JSON host, through which a script's rows reach the table, reads a row's primitives in place:
// what it reads is what reading the row part by part gives.
TEST(DataTableRows, TheJsonHostReadsARowsPrimitivesInPlace) {
    kiv_core::element::JsonHost host;
    for (const char* text : {R"([1, "a", true, null, {"$date": 5}, {"$date": "x"}, {"x": 1}, [2], -0.5])",
                             R"({"a": 1, "b": "x", "c": {"$date": 3}, "d": null, "e": [1]})", "3", "null", "[]", "{}"}) {
        const auto raw = host.json(kiv_core::element::Json::parse(text));
        ASSERT_TRUE(raw) << text;
        EXPECT_EQ(host.primitives(*raw), host.JsHost::primitives(*raw)) << text;
        EXPECT_EQ(host.primitive_entries(*raw), host.JsHost::primitive_entries(*raw)) << text;
    }
}

TEST(DataTableRows, RefuseAnythingButAnArray) {
    ScriptValues js;
    for (const char* json : {"null", R"({"a":1})", "5", R"("rows")"}) {
        const auto decoded = from_js<DataTableRows>(js.in(json));
        ASSERT_FALSE(decoded) << json;
        EXPECT_EQ(decoded.error().message().rfind("expected an array of rows, got ", 0), 0u) << decoded.error().message();
    }
    const DataTableRows empty = dt_rows_of(js, "[]");
    EXPECT_EQ(empty.loaded_rows(), 0u);
    EXPECT_TRUE(empty.keyed_columns().empty());
    EXPECT_TRUE(empty.positional_columns().empty());
}

// Every column holds a cell per loaded row: one far position or many keys in a few rows would make
// columns times rows cells, and past the bound the rows are refused before the cells are made.
TEST(DataTableRows, RowsThatWouldMakeTooManyCellsAreRefused) {
    ScriptValues js;
    std::string far = "[[1]";
    for (int i = 1; i < 1000; ++i) far += ",[]";
    std::string wide = "[";
    for (int i = 0; i < 10000; ++i) wide += "0,";
    far += "," + wide + "1]]";
    const auto refused = from_js<DataTableRows>(js.in(far.c_str()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "a data table holds at most 8388608 loaded cells");
    std::string keys = "[{";
    for (int i = 0; i < 9000; ++i) keys += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":1";
    keys += "}";
    for (int i = 1; i < 1000; ++i) keys += ",{}";
    keys += "]";
    const auto too_many_keys = from_js<DataTableRows>(js.in(keys.c_str()));
    ASSERT_FALSE(too_many_keys);
    EXPECT_EQ(too_many_keys.error().message(), "a data table holds at most 8388608 loaded cells");
    // Just under the bound: 8,000 columns of 1,000 rows.
    std::string under = "[[";
    for (int i = 0; i < 8000; ++i) under += (i ? ",1" : "1");
    under += "]";
    for (int i = 1; i < 1000; ++i) under += ",[]";
    under += "]";
    EXPECT_EQ(dt_rows_of(js, under.c_str()).positional_columns().size(), 8000u);
}

TEST(DataTableRows, LookUpByKeyFirstThenByPosition) {
    ScriptValues js;
    struct DtRowsLookup {
        const char* data;
        size_t row;
        const char* key;
        size_t index;
        const char* text;
    };
    const DtRowsLookup cases[] = {
        {"[[1,2],[3]]", 0, "x", 1, "2"},
        {"[[1,2],[3]]", 1, "x", 1, ""},
        {"[[1,2],[3]]", 1, "x", 0, "3"},
        {"[[1,2],[3]]", 2, "x", 0, ""},
        {"[[1,2],[3]]", 0, "x", 7, ""},
        {R"([{"a":1},{"b":true}])", 1, "b", 0, "true"},
        {R"([{"a":1},{"b":true}])", 0, "b", 0, ""},
        // A keyed column of the key wins, even where its cell is empty; other keys fall back to the
        // position.
        {R"([{"a":1},[5]])", 0, "a", 0, "1"},
        {R"([{"a":1},[5]])", 1, "a", 0, ""},
        {R"([{"a":1},[5]])", 0, "x", 0, ""},
        {R"([{"a":1},[5]])", 1, "x", 0, "5"},
        // Rows of other kinds and values that are no cells are rows and cells without content.
        {R"([null,"s",4,[[1],{"a":2},null,"t"]])", 3, "x", 3, "t"},
        {R"([null,"s",4,[[1],{"a":2},null,"t"]])", 3, "x", 0, ""},
        {R"([{"a":{"b":1},"c":[1]}])", 0, "a", 0, ""},
        {R"([["", 2.5, -0, false]])", 0, "x", 2, "0"},
        {R"([["", 2.5, -0, false]])", 0, "x", 1, "2.5"},
        {R"([["", 2.5, -0, false]])", 0, "x", 3, "false"},
    };
    for (const DtRowsLookup& c : cases) {
        const DataTableRows rows = dt_rows_of(js, c.data);
        EXPECT_EQ(rows.cell(c.row, c.key, c.index).text().view(), c.text)
            << c.data << " row " << c.row << " key " << c.key << " index " << c.index;
        std::string written = "<";
        rows.cell(c.row, c.key, c.index).write_to(written);
        EXPECT_EQ(written, std::string("<") + c.text);
    }
}

TEST(DataTableRows, AllocateEachColumnAtItsFullLength) {
    ScriptValues js;
    const DataTableRows rows = dt_rows_of(js, R"([[null,null,null,7],{"k":""},null])");
    EXPECT_EQ(rows.loaded_rows(), 3u);
    // Position 3 makes columns 0 to 3; the empty string is a text cell and makes its column.
    ASSERT_EQ(rows.positional_columns().size(), 4u);
    for (const auto& column : rows.positional_columns()) EXPECT_EQ(column.size(), 3u);
    ASSERT_EQ(rows.keyed_columns().size(), 1u);
    EXPECT_EQ(rows.keyed_columns()[0].size(), 3u);
    EXPECT_NE(rows.keyed_columns()[0][1].as_text(), nullptr);
    EXPECT_EQ(rows.key_index("k"), std::optional<size_t>(0));
    EXPECT_TRUE(rows.positional_columns()[0][0].is_empty());
}

TEST(DataTableRows, CountAsChangedOnlyWhenACellDiffers) {
    ScriptValues js;
    const char* data = R"([[1,"a",true],{"k":2}])";
    EXPECT_EQ(dt_rows_of(js, data), dt_rows_of(js, data));
    EXPECT_NE(dt_rows_of(js, data), dt_rows_of(js, R"([[1,"a",true],{"k":3}])"));
    EXPECT_NE(dt_rows_of(js, data), dt_rows_of(js, R"([[1,"a",true],{"j":2}])"));
    EXPECT_NE(dt_rows_of(js, data), dt_rows_of(js, R"([[1,"a",true],{"k":2},null])"));
    EXPECT_NE(dt_rows_of(js, "[[1]]"), dt_rows_of(js, R"([["1"]])"));
    // A NaN cell never equals itself, so such a value always counts as changed.
    DataTableRows nan(1);
    nan.positional_column(0)[0] = Cell::number(std::nan(""));
    EXPECT_NE(nan, nan);
}

// A copy of the rows (a held prop, a memo's value) shares their cells; a later write to either
// leaves the other as it was.
TEST(DataTableRows, CopiesShareTheirCellsAndAWriteLeavesTheOtherAsItWas) {
    DataTableRows rows(2);
    rows.named_column("k")[0] = Cell::number(1);
    const DataTableRows copy = rows;
    EXPECT_EQ(&copy.keyed_columns(), &rows.keyed_columns()) << "one set of cells";
    rows.named_column("k")[1] = Cell::number(2);
    rows.positional_column(0)[0] = Cell::boolean(true);
    EXPECT_NE(&copy.keyed_columns(), &rows.keyed_columns());
    EXPECT_TRUE(copy.cell(1, "k", 0).is_empty());
    EXPECT_TRUE(copy.positional_columns().empty());
    EXPECT_EQ(*copy.cell(0, "k", 0).as_number(), 1);
    EXPECT_EQ(*rows.cell(1, "k", 0).as_number(), 2);
    EXPECT_TRUE(*rows.cell(0, "x", 0).as_bool());
    EXPECT_NE(rows, copy);
    EXPECT_TRUE(DataTableRows().keyed_columns().empty());
    EXPECT_EQ(DataTableRows(3), DataTableRows(3));
}

TEST(DataTableNumbers, PrintInPlainDecimalThatReadsBack) {
    struct DtNumberCase {
        double value;
        const char* text;
    };
    const DtNumberCase cases[] = {
        {3, "3"},
        {-0.0, "0"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {-7, "-7"},
        {1e15, "1000000000000000"},
        {999999999999999, "999999999999999"},
        {1e20, "100000000000000000000"},
        {1.5e-7, "0.00000015"},
        {123456.789, "123456.789"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), ""},
        {1767225600000.0, "1767225600000"},
    };
    for (const DtNumberCase& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.value;
    // The extremes read back equal and carry no exponent.
    for (const double v : {std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::min(), 0.30000000000000004}) {
        const std::string text = number_text(v);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, v) << text;
    }
    // A date cell is its time value.
    ScriptValues js;
    auto cell = cell_of(kiv_core::element::js::JsPrimitive::of_date(86400000));
    EXPECT_EQ(cell.text().view(), "86400000");
}

}  // namespace
}  // namespace kiv_base::data_table::data
