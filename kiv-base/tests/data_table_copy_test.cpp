// Cells by absolute row and column, their signs, the selection copied as text that splits back
// into its cells, the cut of a long column, and dumps of the loaded rows.

#include "kiv-base/data_table/copy.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_base::data_table {
namespace {

using kiv_base::testing::ScriptValues;
using kiv_core::element::value::from_js;

struct DtCopyTable {
    data::DataTableRows rows;
    DataTableColumns columns;
    uint64_t data_start = 0;
    CellSource source() const { return CellSource{rows, data_start, columns}; }
};

DtCopyTable dt_copy_table(const char* data, const char* columns, uint64_t start) {
    ScriptValues js;
    DtCopyTable t;
    t.rows = *from_js<data::DataTableRows>(js.in(data));
    t.columns = *from_js<DataTableColumns>(js.in(columns));
    t.data_start = start;
    return t;
}

TEST(DataTableCellSigns, ReadNumbersAndLeadingSigns) {
    ScriptValues js;
    const auto t = dt_copy_table(R"([["+4","-4","−4","4","",  " -4", 0, -0, 3, -2, true, null]])",
                                 R"([{"key":"a"}])", 0);
    const std::optional<bool> expected[] = {true,         false,        false, std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt, true,  false,        std::nullopt, std::nullopt};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(cell_sign(t.rows.cell(0, "x", i)), expected[i]) << i;
    data::DataTableRows nan(1);
    nan.positional_column(0)[0] = data::Cell::number(std::nan(""));
    EXPECT_EQ(cell_sign(nan.cell(0, "x", 0)), std::nullopt);
}

TEST(DataTableCellSource, AddressesAbsoluteRows) {
    const auto t = dt_copy_table(R"([[1,2.5],[3,"x"]])", R"([{"key":"a"},{"key":"b"}])", 10);
    const CellSource source = t.source();
    EXPECT_EQ(source.at(9, 0).text().view(), "");
    EXPECT_EQ(source.at(10, 1).text().view(), "2.5");
    EXPECT_EQ(source.at(11, 1).text().view(), "x");
    EXPECT_EQ(source.at(12, 0).text().view(), "");
    EXPECT_EQ(source.at(10, 2).text().view(), "");
}

TEST(DataTableCopy, JoinsCellsAndQuotesThoseThatWouldSplit) {
    const auto t = dt_copy_table(R"([["a","tab\there","say \"hi\"",7],["line\nfeed","cr\rx","",true],
                                     ["\"",null,"plain",-1.5]])",
                                 R"([{"key":"a"},{"key":"b"},{"key":"c"},{"key":"d"}])", 0);
    const std::vector<size_t> order = {3, 0, 1, 2};
    struct DtCopyCase {
        Selected selected;
        const char* text;
    };
    const DtCopyCase cases[] = {
        {Selected::of_row(0), "7\ta\t\"tab\there\"\t\"say \"\"hi\"\"\""},
        {Selected::of_row(1), "true\t\"line\nfeed\"\t\"cr\rx\"\t"},
        {Selected::of_row(7), "\t\t\t"},
        {Selected::of_column(0), "a\n\"line\nfeed\"\n\"\"\"\""},
        {Selected::of_column(3), "7\ntrue\n-1.5"},
        {Selected::of_cell(2, 2), "plain"},
        {Selected::of_cell(0, 2), "\"say \"\"hi\"\"\""},
    };
    for (const DtCopyCase& c : cases) {
        const auto copied = copied_text(c.selected, order, t.source(), 3);
        ASSERT_TRUE(copied);
        EXPECT_EQ(copied->text, c.text);
    }
    EXPECT_EQ(copied_text(Selected::none(), order, t.source(), 3), std::nullopt);
    // The row splits back into exactly its cells.
    const auto row = copied_text(Selected::of_row(0), order, t.source(), 3);
    EXPECT_EQ(split_copied(row->text),
              (std::vector<std::vector<std::string>>{{"7", "a", "tab\there", "say \"hi\""}}));
    const auto column = copied_text(Selected::of_column(0), order, t.source(), 3);
    EXPECT_EQ(split_copied(column->text),
              (std::vector<std::vector<std::string>>{{"a"}, {"line\nfeed"}, {"\""}}));
}

TEST(DataTableCopy, CutsALongColumnAndSaysSo) {
    const auto t = dt_copy_table("[[1],[2],[3]]", R"([{"key":"a"}])", 0);
    kiv_core::log::Capture log;
    const auto copied = copied_text(Selected::of_column(0), {0}, t.source(), 250'000);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->rows_copied, 100'000u);
    EXPECT_EQ(std::count(copied->text.begin(), copied->text.end(), '\n'), 99'999);
    EXPECT_EQ(copied->text.substr(0, 7), "1\n2\n3\n\n");
    EXPECT_EQ(log.messages("kiv_base::data_table::controller"),
              std::vector<std::string>{"DataTable.copy: copied 100000 of 250000 rows"});
    log.clear();
    // A column of 100,000-character cells stops at 64 MiB of text, on a whole cell.
    data::DataTableRows wide(1000);
    const SharedString big(std::string(100'000, 'w'));
    for (size_t r = 0; r < 1000; ++r) wide.positional_column(0)[r] = data::Cell::text_of(big);
    const DataTableColumns one = t.columns;
    const auto cut = copied_text(Selected::of_column(0), {0}, CellSource{wide, 0, one}, 1000);
    ASSERT_TRUE(cut);
    EXPECT_LE(cut->text.size(), COPY_MAX_BYTES);
    EXPECT_EQ(cut->rows_copied, 671u);
    EXPECT_EQ(cut->text.size(), 671u * 100'000 + 670);
    EXPECT_EQ(log.messages("kiv_base::data_table::controller"),
              std::vector<std::string>{"DataTable.copy: copied 671 of 1000 rows"});
    // A short column is copied whole, silently.
    log.clear();
    EXPECT_EQ(copied_text(Selected::of_column(0), {0}, t.source(), 3)->text, "1\n2\n3");
    EXPECT_TRUE(log.messages("kiv_base::data_table::controller").empty());
}

TEST(DataTableDumps, GiveOnlyLoadedRowsInDisplayOrder) {
    std::string data = "[";
    for (int i = 0; i < 50; ++i) data += (i ? ",[" : "[") + std::to_string(100 + i) + ",\"r" + std::to_string(i) + "\"]";
    data += "]";
    const auto t = dt_copy_table(data.c_str(), R"([{"key":"n","title":"Number"},{"key":"s","title":""}])", 100);
    struct DtDumpCase {
        std::optional<uint64_t> start, end;
        uint64_t first, count;
    };
    const DtDumpCase cases[] = {
        {std::nullopt, std::nullopt, 100, 50}, {120, 125, 120, 5}, {0, 90, 0, 0},
        {140, 1000, 140, 10},                  {130, 120, 0, 0},   {std::nullopt, 101, 100, 1},
    };
    const std::vector<size_t> order = {1, 0};
    for (const DtDumpCase& c : cases) {
        const auto dump = dump_rows(order, t.source(), 150, c.start, c.end);
        ASSERT_TRUE(dump);
        EXPECT_EQ(dump->headers, (std::vector<std::string>{"", "Number"}));
        ASSERT_EQ(dump->rows.size(), c.count);
        if (c.count) {
            EXPECT_EQ(dump->rows.front(),
                      (std::vector<std::string>{"r" + std::to_string(c.first - 100), std::to_string(c.first)}));
        }
    }
    // The row count bounds the dump too; no columns give empty lists.
    EXPECT_EQ(dump_rows(order, t.source(), 110, std::nullopt, std::nullopt)->rows.size(), 10u);
    const auto bare = dump_rows({}, t.source(), 150, std::nullopt, std::nullopt);
    EXPECT_TRUE(bare->headers.empty());
    // A key stands in for a missing title; an index beyond the list has an empty header.
    const auto keyed = dt_copy_table("[]", R"([{"key":"k"}])", 0);
    EXPECT_EQ(dump_rows({0, 4}, keyed.source(), 0, std::nullopt, std::nullopt)->headers,
              (std::vector<std::string>{"k", ""}));

    ScriptValues js;
    auto made = kiv_core::element::value::to_js(*dump_rows(order, t.source(), 150, 148, std::nullopt), js.host);
    ASSERT_TRUE(made);
    EXPECT_EQ(js.host.to_json(made->raw())->dump(),
              R"({"headers":["","Number"],"rows":[["r48","148"],["r49","149"]]})");
}

TEST(DataTableDumps, RefusePastAMillionCells) {
    data::DataTableRows many(200'001);
    DataTableColumns five(5);
    for (size_t i = 0; i < 5; ++i) five[i].key = SharedString(std::to_string(i));
    const std::vector<size_t> order = {0, 1, 2, 3, 4};
    const auto refused = dump_rows(order, CellSource{many, 0, five}, 200'001, std::nullopt, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "DataTable.dump: 200001 rows of 5 columns pass the limit of 1000000 cells");
    const auto fits = dump_rows(order, CellSource{many, 0, five}, 200'001, 1, std::nullopt);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->rows.size(), 200'000u);
}

}  // namespace
}  // namespace kiv_base::data_table
