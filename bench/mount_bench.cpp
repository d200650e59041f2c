// The mounter on a 10,000-view tree: the batch that creates, inserts, frames and styles every view,
// the batch that frames every view anew (a window's resize: each item finds its view by id), and the
// batch after one view moved. Times are per batch: milliseconds for the first two, microseconds for
// the last (a millisecond column would read 0.000).
//
// And what the platform keeps for a long list: 10,000 rows as a feed reader shows them (a row, its
// mark with a letter, a column with a title, a summary and a date: seven views, four of them texts),
// prepared and laid out by the platform's text engine the way the engine thread does, mounted, and
// never drawn (a list that long is almost all out of sight). `platform_bytes_per_view` is the heap
// in use afterwards less before, per view, without the texts themselves, which the engine owns; the
// texts' share of it (their prepared forms and layouts, which the engine keeps for them) is
// `text_engine_bytes_per_text`.
#include "bench/quiet_mount.h"
#include "kiv-host/layer/layer.h"
#include "kiv-platform-macos/text/engine.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kiv_platform_macos;
namespace item = kiv_core::mount::item;

constexpr uint32_t GROUPS = 100;
constexpr uint32_t PER_GROUP = 99;  // with the groups themselves: 10,000 views

using Tree = kiv_bench::QuietMount;

kiv_core::mount::MountBatch creation() {
    auto style = std::make_shared<kiv_core::style::ViewStyle>();
    style->background_color = kiv_core::style::Color::rgba(200, 210, 230, 255);
    kiv_core::mount::MountBatch batch;
    uint32_t id = 2;
    for (uint32_t g = 0; g < GROUPS; ++g) {
        uint32_t group = id++;
        batch.items.push_back(item::Create{group});
        batch.items.push_back(item::Insert{std::nullopt, 1, group});
        batch.items.push_back(item::Frame{0, float(g) * 30, 400, 30, group});
        batch.items.push_back(item::ViewStyle{style, group});
        for (uint32_t i = 0; i < PER_GROUP; ++i) {
            uint32_t child = id++;
            batch.items.push_back(item::Create{child});
            batch.items.push_back(item::Insert{std::nullopt, group, child});
            batch.items.push_back(item::Frame{float(i) * 4, 0, 4, 30, child});
            batch.items.push_back(item::ViewStyle{style, child});
        }
    }
    return batch;
}

void BM_MountTenThousandViews(benchmark::State& state) {
    auto batch = creation();
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<Tree>();
        state.ResumeTiming();
        tree->mounter.apply_batch(tree->surface.get(), batch);
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["views"] = double(GROUPS * (PER_GROUP + 1));
}

// Every view framed anew, each one a point wider than before, then back: the frames of a resize
// that changes every view's size.
void BM_ResizeTenThousandViews(benchmark::State& state) {
    Tree tree;
    tree.mounter.apply_batch(tree.surface.get(), creation());
    kiv_core::mount::MountBatch wider, narrower;
    uint32_t id = 2;
    for (uint32_t g = 0; g < GROUPS; ++g) {
        const uint32_t group = id++;
        wider.items.push_back(item::Frame{0, float(g) * 30, 401, 30, group});
        narrower.items.push_back(item::Frame{0, float(g) * 30, 400, 30, group});
        for (uint32_t i = 0; i < PER_GROUP; ++i) {
            const uint32_t child = id++;
            wider.items.push_back(item::Frame{float(i) * 4, 0, 5, 30, child});
            narrower.items.push_back(item::Frame{float(i) * 4, 0, 4, 30, child});
        }
    }
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        tree.mounter.apply_batch(tree.surface.get(), wide ? wider : narrower);
    }
    state.counters["views"] = double(GROUPS * (PER_GROUP + 1));
    state.SetLabel("a resize's frames on the host, one look-up a view (goal: the whole resize of 1,000 plots under 100 ms)");
}

void BM_MoveOneView(benchmark::State& state) {
    Tree tree;
    tree.mounter.apply_batch(tree.surface.get(), creation());
    float x = 0;
    for (auto _ : state) {
        x = x == 0 ? 1 : 0;
        kiv_core::mount::MountBatch one{{item::Frame{x, 0, 4, 30, 500}}};
        tree.mounter.apply_batch(tree.surface.get(), one);
    }
}

// Forgetting a long list's views when the surface stops: rows under one parent, each with a child.
// It must grow with the rows, not with their square.
void BM_ClearWideTree(benchmark::State& state) {
    const auto rows = static_cast<uint32_t>(state.range(0));
    kiv_core::mount::MountBatch batch;
    batch.items.push_back(item::Create{2});
    batch.items.push_back(item::Insert{std::nullopt, 1, 2});
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t row = 3 + 2 * r;
        batch.items.push_back(item::Create{row});
        batch.items.push_back(item::Insert{std::nullopt, 2, row});
        batch.items.push_back(item::Create{row + 1});
        batch.items.push_back(item::Insert{std::nullopt, row, row + 1});
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<Tree>();
        tree->mounter.apply_batch(tree->surface.get(), batch);
        state.ResumeTiming();
        tree->mounter.clear();
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
}

constexpr uint32_t ROWS = 10000;
constexpr uint32_t VIEWS_PER_ROW = 7;
constexpr uint32_t TEXTS_PER_ROW = 4;

size_t heap_in_use() { return mallinfo2().uordblks; }

std::shared_ptr<const kiv_core::text::AttributedText> text_of(const std::string& words, float size, uint16_t weight) {
    kiv_core::text::ResolvedTextStyle style;
    style.font_size = size;
    style.font_weight = weight;
    auto text = std::make_shared<kiv_core::text::AttributedText>();
    text->push_run(words, style);
    return text;
}

struct Row {
    std::vector<std::shared_ptr<const kiv_core::text::AttributedText>> texts;
};

void BM_ListPlatformBytesPerView(benchmark::State& state) {
    double per_view = 0, per_text = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Tree>();
        text::CoreTextEngine engine;
        auto row_style = std::make_shared<kiv_core::style::ViewStyle>();
        row_style->background_color = kiv_core::style::Color::rgba(255, 255, 255, 255);
        auto mark_style = std::make_shared<kiv_core::style::ViewStyle>();
        mark_style->background_color = kiv_core::style::Color::rgba(40, 120, 220, 255);
        mark_style->border_radius = 8;
        // The texts belong to the engine: made before the count starts.
        std::vector<Row> rows(ROWS);
        for (uint32_t i = 0; i < ROWS; ++i) {
            const std::string n = std::to_string(i);
            rows[i].texts = {text_of("I", 17, 400), text_of("Item " + n + " of the week", 16, 600),
                             text_of("Summary of item " + n + ".", 12, 400), text_of("07 May 2024", 11, 400)};
        }
        malloc_trim(0);
        const size_t before = heap_in_use();
        state.ResumeTiming();

        // What the engine keeps of each text: its prepared form and its layout, as measured.
        std::vector<std::unique_ptr<kiv_core::text::Prepared>> prepared;
        std::vector<kiv_core::text::TextLayout> layouts;
        std::vector<kiv_core::geometry::Size<float>> sizes;
        prepared.reserve(ROWS * TEXTS_PER_ROW);
        layouts.reserve(ROWS * TEXTS_PER_ROW);
        sizes.reserve(ROWS * TEXTS_PER_ROW);
        const size_t lists = heap_in_use() - before;
        const float widths[TEXTS_PER_ROW] = {40, 600, 600, 600};
        for (uint32_t i = 0; i < ROWS; ++i) {
            for (uint32_t t = 0; t < TEXTS_PER_ROW; ++t) {
                auto made = engine.prepare_aligned(rows[i].texts[t], {});
                sizes.push_back(engine.measure(*made, true, widths[t]));
                layouts.push_back(engine.layout(*made, sizes.back().width, sizes.back().height));
                prepared.push_back(std::move(made));
            }
        }
        const size_t texts_laid = heap_in_use();

        kiv_core::mount::MountBatch batch;
        uint32_t id = 2;
        for (uint32_t i = 0; i < ROWS; ++i) {
            const uint32_t row = id++, mark = id++, letter = id++, column = id++;
            const float y = float(i) * 64;
            batch.items.push_back(item::Create{row});
            batch.items.push_back(item::Insert{std::nullopt, 1, row});
            batch.items.push_back(item::Frame{0, y, 700, 64, row});
            batch.items.push_back(item::ViewStyle{row_style, row});
            batch.items.push_back(item::Create{mark});
            batch.items.push_back(item::Insert{std::nullopt, row, mark});
            batch.items.push_back(item::Frame{16, 12, 40, 40, mark});
            batch.items.push_back(item::ViewStyle{mark_style, mark});
            batch.items.push_back(item::Create{column});
            batch.items.push_back(item::Insert{std::nullopt, row, column});
            batch.items.push_back(item::Frame{68, 12, 600, 40, column});
            for (uint32_t t = 0; t < TEXTS_PER_ROW; ++t) {
                const uint32_t view = t == 0 ? letter : id++;
                const size_t k = i * TEXTS_PER_ROW + t;
                const auto size = sizes[k];
                batch.items.push_back(item::Create{view, uint8_t(view::ViewKind::Text), kiv_core::ops::Tag::Text});
                batch.items.push_back(item::Insert{std::nullopt, t == 0 ? mark : column, view});
                batch.items.push_back(item::Frame{0, float(t) * 14, size.width, size.height, view});
                batch.items.push_back(
                    item::Text{rows[i].texts[t], {}, {0, 0, size.width, size.height}, view, std::move(layouts[k])});
            }
        }
        window->mounter.apply_batch(window->surface.get(), batch);
        state.PauseTiming();
        batch = {};
        layouts = {};
        sizes = {};
        malloc_trim(0);
        const size_t after = heap_in_use();
        const double kept_list = double(prepared.capacity() * sizeof(prepared[0]));
        per_view = (double(after) - double(before) - kept_list) / double(ROWS * VIEWS_PER_ROW);
        per_text = (double(texts_laid) - double(before) - double(lists)) / double(ROWS * TEXTS_PER_ROW);
        window.reset();
        prepared.clear();
        rows.clear();
        state.ResumeTiming();
    }
    state.counters["platform_bytes_per_view"] = per_view;
    state.counters["text_engine_bytes_per_text"] = per_text;
    state.counters["sizeof_view"] = double(sizeof(view::KivView));
    state.counters["sizeof_layer"] = double(sizeof(kiv_host::layer::Layer));
    state.counters["sizeof_drawn_text"] = double(sizeof(view::DrawnText));
}

BENCHMARK(BM_MountTenThousandViews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeTenThousandViews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveOneView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearWideTree)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListPlatformBytesPerView)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
