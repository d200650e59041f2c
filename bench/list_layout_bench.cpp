// A long list laid out again after the window narrows, in milliseconds: 20,000 rows, each a badge
// beside a text that wraps at the list's width, measured by the platform's text engine. One case
// keeps every layout on the engine thread; the other gives the core a maker of text engines, so
// that the list's rows are laid out side by side on its layout crew, as in a running application.
#include "kiv-core/style/style.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-platform-macos/text/engine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

namespace kt = kiv_core::testing;
using kiv_core::ops::Tag;

constexpr uint32_t ROWS = 20'000;

struct List {
    kt::CoreHarness h;

    explicit List(bool crew)
        : h(std::make_shared<kiv_platform_macos::text::CoreTextEngine>(), 420.0f, 800.0f) {
        if (crew) h.core.text_engine_maker = [] { return std::make_shared<kiv_platform_macos::text::CoreTextEngine>(); };
        h.create(2, Tag::Scroll);
        kiv_core::style::Style fills;
        fills.layout.size = {kiv_layout::Length::percent(1.0f), kiv_layout::Length::percent(1.0f)};
        h.style(2, fills);
        h.insert(1, 2);
        kiv_core::style::Style row;
        row.layout.flex_direction = kiv_layout::FlexDirection::Row;
        row.layout.gap.width = kiv_layout::Length::points(8);
        for (uint32_t i = 0; i < ROWS; ++i) {
            const uint32_t id = 100 + 10 * i;
            h.create(id);
            h.style(id, row);
            h.view(id + 1, id, 28, 28);
            h.create(id + 2, Tag::Text);
            h.create_text(id + 3, "Item " + std::to_string(i) + " of the week, with a summary that runs on for a while");
            h.insert(id + 2, id + 3);
            h.insert(id, id + 2);
            h.insert(2, id);
        }
        h.commit();
    }
};

void BM_LongListRelayout(benchmark::State& state) {
    List list(state.range(0) != 0);
    float width = 420.0f;
    for (auto _ : state) {
        // Each width is new to every text, so each is measured again.
        width -= 0.5f;
        list.h.core.set_viewport(width, 800.0f);
        benchmark::DoNotOptimize(list.h.commit());
    }
    state.SetLabel(state.range(0) != 0 ? "crew" : "engine thread");
}
BENCHMARK(BM_LongListRelayout)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
