// A long list built one insert at a time, as a script application sends its rows: `range(0)` rows
// (a view holding a view each) inserted into a list already on the screen at its end, before its
// trailing sibling, before its first child, or in its middle (on either side of one sibling in
// turn), and `range(0) / 2` rows moved one at a time from the end of the list to its front. Each
// through the engine's core to its commit, as the engine thread runs them; `ns_per_row` is the cost
// of one insert or move with its share of the commit, which should not grow with the list (10,000
// against 100,000 rows).
//
// And a script application on the application stage (the real driver on its engine thread, the
// script host, the mounter and the platform's views) inserting 10,000 or 100,000 rows at the end,
// the front or in the middle of its list, or moving half of them from its end to its front: the
// time from the click that starts the inserts to the settled frame that shows them all.
#include "kiv-core/core/core.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-engine/script/script.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace kiv_core;

enum Place : int64_t { End, BeforeLast, Front, Middle, MovedToFront };

constexpr const char* PLACE_NAMES[] = {"end", "before the last", "front", "middle", "moved to the front"};

constexpr uint32_t LIST = 2;
constexpr uint32_t MARK = 3;
constexpr uint32_t FIRST_ROW = 10;

// A list under the root holding one mark, committed, so that every row inserted after is mounted.
std::unique_ptr<testing::CoreHarness> marked_list() {
    auto h = std::make_unique<testing::CoreHarness>();
    h->create(LIST);
    h->insert(1, LIST);
    h->create(MARK);
    h->insert(LIST, MARK);
    benchmark::DoNotOptimize(h->core.commit());
    return h;
}

uint32_t row_id(uint32_t row) { return FIRST_ROW + 2 * row; }

void make_row(testing::CoreHarness& h, uint32_t row) {
    h.create(row_id(row));
    h.create(row_id(row) + 1);
    h.insert(row_id(row), row_id(row) + 1);
}

// Inserts `count` rows at `place`, one op each.
void insert_rows(testing::CoreHarness& h, uint32_t count, Place place) {
    uint32_t first = MARK;
    std::optional<uint32_t> after_mark;
    for (uint32_t i = 0; i < count; ++i) {
        make_row(h, i);
        const uint32_t row = row_id(i);
        switch (place) {
            case Front:
                h.insert(LIST, row, first);
                first = row;
                break;
            case Middle:
                if (i % 2 == 0) {
                    h.insert(LIST, row, MARK);
                } else {
                    h.insert(LIST, row, after_mark);
                    after_mark = row;
                }
                break;
            case BeforeLast:
                h.insert(LIST, row, MARK);
                break;
            default:
                h.insert(LIST, row);
                break;
        }
    }
}

void BM_CoreRowsOneInsertEach(benchmark::State& state) {
    const uint32_t count = uint32_t(state.range(0));
    const Place place = Place(state.range(1));
    uint32_t ops = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto h = marked_list();
        if (place == MovedToFront) insert_rows(*h, count, End);
        benchmark::DoNotOptimize(h->core.commit());
        state.ResumeTiming();
        if (place == MovedToFront) {
            // The last row goes before the first, again and again: each move takes a row from the
            // end and puts it at the front.
            ops = count / 2;
            for (uint32_t i = 0; i < ops; ++i) {
                const core::Node& list = h->node(LIST);
                const uint32_t last = h->core.node(list.children.back()).id;
                const uint32_t front = h->core.node(list.children.front()).id;
                h->insert(LIST, last, front);
            }
        } else {
            ops = count;
            insert_rows(*h, count, place);
        }
        benchmark::DoNotOptimize(h->core.commit());
        state.PauseTiming();
        h.reset();
        state.ResumeTiming();
    }
    state.counters["ns_per_row"] =
        benchmark::Counter(double(ops) / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(PLACE_NAMES[place]);
}
BENCHMARK(BM_CoreRowsOneInsertEach)
    ->ArgsProduct({{10'000, 100'000}, {End, BeforeLast, Front, Middle, MovedToFront}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The bundle's page shows its button and its list with one mark; a click on the button inserts the
// rows, one insert each, at the list's end, before its first child or in its middle (on either side
// of the mark in turn). To move rows, the page starts with the rows after its mark, and the click
// takes the last row and puts it before the first child, for half the rows.
constexpr std::string_view STAGE_BUNDLE = R"js(
import { element, insert, prop } from "kiv:rt";
import { mount } from "kiv";
mount(() => {
  const page = element("view");
  const list = element("view");
  const mark = element("view");
  const button = element("text");
  prop(button, "style", { fontSize: 14, height: 20, width: 200 });
  insert(button, "start");
  insert(list, mark);
  insert(page, list);
  insert(page, button);
  const made = [];
  if (PLACE === "moved") {
    for (let i = 0; i < COUNT; i++) {
      const row = element("view");
      insert(row, element("view"));
      insert(list, row);
      made.push(row);
    }
  }
  prop(button, "onPress", () => {
    if (PLACE === "moved") {
      let first = mark;
      for (let i = 0; i < COUNT / 2; i++) {
        const last = made[COUNT - 1 - i];
        insert(list, last, first);
        first = last;
      }
      return;
    }
    let first = mark;
    let afterMark = undefined;
    for (let i = 0; i < COUNT; i++) {
      const row = element("view");
      insert(row, element("view"));
      if (PLACE === "end") insert(list, row);
      else if (PLACE === "front") { insert(list, row, first); first = row; }
      else if (i % 2 === 0) insert(list, row, mark);
      else { insert(list, row, afterMark); afterMark = row; }
    }
  });
  return page;
});
)js";

std::string with(std::string text, std::string_view name, std::string_view value) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
}

// The children of the page's list (its first child), as the engine holds them.
size_t list_size(kiv_platform_macos::testing::AppStage& stage) {
    size_t size = 0;
    stage.on_engine([&](kiv_core::core::Core& core) {
        const auto& root = core.node(core.key(1).value());
        if (root.children.empty()) return;
        const auto& page = core.node(root.children.front());
        if (!page.children.empty()) size = core.node(page.children.front()).children.size();
    });
    return size;
}

void BM_StageRowsOneInsertEach(benchmark::State& state) {
    const int count = int(state.range(0));
    const Place place = Place(state.range(1));
    const char* name = place == End ? "end" : place == Front ? "front" : place == Middle ? "middle" : "moved";
    const size_t before = place == MovedToFront ? size_t(count) + 1 : 1;
    const size_t after = size_t(count) + 1;
    for (auto _ : state) {
        state.PauseTiming();
        kiv_platform_macos::testing::StageOptions options;
        options.wait = std::chrono::seconds(600);
        auto script = std::make_shared<kiv_engine::script::ScriptSource>();
        script->bundle = with(with(std::string(STAGE_BUNDLE), "COUNT", std::to_string(count)), "PLACE",
                              std::string("\"") + name + "\"");
        options.script = std::move(script);
        auto stage = std::make_unique<kiv_platform_macos::testing::AppStage>(kiv_core::element::component::Root{},
                                                                             std::move(options));
        if (!stage->started() || !stage->settle() || list_size(*stage) != before) std::abort();
        state.ResumeTiming();
        if (!stage->click_text("start") || !stage->settle()) std::abort();
        state.PauseTiming();
        if (list_size(*stage) != after) std::abort();
        stage.reset();
        state.ResumeTiming();
    }
    const int ops = place == MovedToFront ? count / 2 : count;
    state.counters["us_per_row"] =
        benchmark::Counter(double(ops) / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(PLACE_NAMES[place]);
}
BENCHMARK(BM_StageRowsOneInsertEach)
    ->ArgsProduct({{10'000, 100'000}, {End, Front, Middle, MovedToFront}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
