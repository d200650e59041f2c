// The data table's model at its hostile sizes: what a frame, a key or a page of rows costs the
// table itself before any element is touched. Goals, printed beside each result as `goal_ms`:
//   a 1,000 x 50 page decoded from a JSON value (the table's share of a page)   under 5 ms
//   the windows and slots of one wheel step at 1,000,000 rows x 50 columns      under 0.1 ms
//   the jump to the last row (native position, anchor, windows)                 under 0.1 ms
//   a column set update of 10,000 columns keeping the user's widths and order   under 8 ms
//   a column copied at 100,000 rows (the most a copy takes)                     under 30 ms
#include "kiv-base/data_table/axis.h"
#include "kiv-base/data_table/columns.h"
#include "kiv-base/data_table/copy.h"
#include "kiv-base/data_table/data.h"

#include "kiv-core/element/json_host.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

namespace {

namespace dt = kiv_base::data_table;
using kiv_core::element::Json;
using kiv_core::element::json_host::JsonHost;

void dt_bench_goal(benchmark::State& state, double ms) { state.counters["goal_ms"] = ms; }

// A page of rows: arrays of 50 cells, numbers, texts and booleans mixed.
Json dt_bench_page(size_t rows, size_t columns) {
    Json page = Json::array();
    for (size_t r = 0; r < rows; ++r) {
        Json row = Json::array();
        for (size_t c = 0; c < columns; ++c) {
            switch (c % 3) {
                case 0: row.push_back(double(r * columns + c) / 4); break;
                case 1: row.push_back(fmt::format("cell {} {}", r, c)); break;
                default: row.push_back(r % 2 == 0); break;
            }
        }
        page.push_back(std::move(row));
    }
    return page;
}

dt::DataTableColumns dt_bench_columns(size_t n) {
    dt::DataTableColumns columns(n);
    for (size_t i = 0; i < n; ++i) {
        columns[i].key = kiv_core::element::SharedString(fmt::format("c{}", i));
        if (i < 2) columns[i].fixed = dt::ColumnFixed::Left;
        if (i + 1 == n) columns[i].fixed = dt::ColumnFixed::Right;
    }
    return columns;
}

void BM_DataTableDecodePage(benchmark::State& state) {
    const Json page = dt_bench_page(1000, 50);
    for (auto _ : state) {
        JsonHost host;
        auto rows = kiv_core::element::value::from_js<dt::data::DataTableRows>(
            kiv_core::element::JsIn{host, host.borrow(page)});
        benchmark::DoNotOptimize(rows);
    }
    dt_bench_goal(state, 5);
}
BENCHMARK(BM_DataTableDecodePage)->Unit(benchmark::kMillisecond);

// One wheel step of 40 points: the visible rows and columns, both windows and every slot's row.
void BM_DataTableWheelStep(benchmark::State& state) {
    const uint64_t rows = 1'000'000;
    const dt::columns::Columns set(dt::columns::specs_of(dt_bench_columns(50)));
    const dt::axis::Axis vertical{double(rows) * 32, 700};
    dt::axis::Slots slots;
    double native = 0;
    for (auto _ : state) {
        native = native + 40 > vertical.max_native() ? 0 : native + 40;
        const double y = vertical.offset_at(native, false, {}, std::nullopt);
        const auto visible = dt::axis::visible_rows(32, 700, y, rows);
        const auto window = dt::axis::row_window(visible, rows);
        const size_t count = slots.count(window);
        uint64_t shown = 0;
        for (size_t k = 0; k < count; ++k) shown += dt::axis::Slots::item(k, count, window).value_or(0);
        const auto cols = dt::axis::col_window(set, dt::axis::visible_cols(set, native / 100, 900));
        benchmark::DoNotOptimize(shown);
        benchmark::DoNotOptimize(cols);
    }
    dt_bench_goal(state, 0.1);
}
BENCHMARK(BM_DataTableWheelStep)->Unit(benchmark::kMicrosecond);

void BM_DataTableJumpToLastRow(benchmark::State& state) {
    const uint64_t rows = 1'000'000;
    const dt::axis::Axis vertical{double(rows) * 32, 700};
    for (auto _ : state) {
        const float native = vertical.scroll_points(vertical.max_offset());
        const auto anchor = vertical.anchor_at(vertical.max_offset(), 2);
        const double y = vertical.offset_at(native, false, anchor, std::nullopt);
        const auto window = dt::axis::row_window(dt::axis::visible_rows(32, 700, y, rows), rows);
        benchmark::DoNotOptimize(window);
    }
    dt_bench_goal(state, 0.1);
}
BENCHMARK(BM_DataTableJumpToLastRow)->Unit(benchmark::kMicrosecond);

void BM_DataTableColumnsUpdate(benchmark::State& state) {
    const dt::DataTableColumns list = dt_bench_columns(10'000);
    dt::columns::Columns previous(dt::columns::specs_of(list));
    previous.move_to(5'000, 2);
    previous.set_width(7, 300);
    const auto keys = dt::columns::key_index_of(list);
    for (auto _ : state) {
        auto next = dt::columns::Columns::updated(previous, dt::columns::specs_of(list), keys, list);
        benchmark::DoNotOptimize(next);
    }
    dt_bench_goal(state, 8);
}
BENCHMARK(BM_DataTableColumnsUpdate)->Unit(benchmark::kMillisecond);

void BM_DataTableCopyColumn(benchmark::State& state) {
    JsonHost host;
    const Json page = dt_bench_page(100'000, 2);
    const auto rows = *kiv_core::element::value::from_js<dt::data::DataTableRows>(
        kiv_core::element::JsIn{host, host.borrow(page)});
    const dt::DataTableColumns columns = dt_bench_columns(2);
    for (auto _ : state) {
        auto text = dt::copied_text(dt::Selected::of_column(1), {0, 1}, dt::CellSource{rows, 0, columns}, 100'000);
        benchmark::DoNotOptimize(text);
    }
    dt_bench_goal(state, 30);
}
BENCHMARK(BM_DataTableCopyColumn)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
