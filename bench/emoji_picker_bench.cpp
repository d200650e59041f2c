// The emoji picker over its built-in catalogue (1,914 emoji): the table parsed and the search index
// built (goals: under 5 ms each), the index with 100,000 annotations (goal: under 50 ms); one
// keystroke searching the whole catalogue from scratch (goal: under 1 ms), a query typed one
// character at a time with each step narrowing the last (goal: under 0.3 ms a step) and the same
// steps each from scratch (goal: under 1 ms); the hostile sizes (100,000 recent emoji, a 1 MB
// query); and a highlight move in a mounted picker, which updates only the two cells whose lit
// slots changed (goal: 2 cells updated a move). Each search step builds the grid the shown memo
// hands the list.
#include "bench/library_core.h"
#include "kiv-base/emoji_picker/emoji_picker.h"
#include "kiv-base/emoji_picker/search.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/testing/core_harness.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace ep = kiv_base::emoji_picker;
namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;

const ep::data::Catalog& emoji_catalogue() { return ep::data::catalog(); }

void BM_ParseCatalogue(benchmark::State& state) {
    const std::string_view table = ep::data::built_in_table();
    for (auto _ : state) benchmark::DoNotOptimize(ep::data::Catalog::parse(table));
    state.SetLabel("goal: under 5 ms");
}
BENCHMARK(BM_ParseCatalogue)->Unit(benchmark::kMillisecond);

void BM_BuildIndex(benchmark::State& state) {
    const auto& catalog = emoji_catalogue();
    for (auto _ : state) benchmark::DoNotOptimize(std::make_shared<const ep::Index>(catalog, std::span<const ep::EmojiAnnotation>()));
    state.SetLabel("goal: under 5 ms");
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

std::vector<ep::EmojiAnnotation> many_annotations() {
    const auto& catalog = emoji_catalogue();
    std::vector<ep::EmojiAnnotation> out;
    out.reserve(100'000);
    for (uint32_t i = 0; i < 100'000; ++i) {
        const auto& row = catalog.rows[i % catalog.rows.size()];
        out.push_back({row.emoji, ep::SharedString("Étiquette " + std::to_string(i)),
                       {ep::SharedString("extra"), ep::SharedString("Mot" + std::to_string(i % 97))}});
    }
    return out;
}

void BM_BuildIndex100kAnnotations(benchmark::State& state) {
    const auto& catalog = emoji_catalogue();
    const auto annotations = many_annotations();
    for (auto _ : state) benchmark::DoNotOptimize(std::make_shared<const ep::Index>(catalog, annotations));
    state.SetLabel("goal: under 50 ms");
}
BENCHMARK(BM_BuildIndex100kAnnotations)->Unit(benchmark::kMillisecond);

ep::grid::Grid shown_for(const std::shared_ptr<const ep::Index>& index, std::string_view text, std::optional<ep::Narrow>& narrow,
                         std::span<const ep::SharedString> recent = {}) {
    ep::ShownInputs in;
    in.index = index;
    in.search = text;
    in.recent = recent;
    return ep::make_shown(emoji_catalogue(), in, narrow);
}

// One keystroke searching every row: the first character of a search.
void BM_KeystrokeWholeCatalogue(benchmark::State& state) {
    const auto index = std::make_shared<const ep::Index>(emoji_catalogue(), std::span<const ep::EmojiAnnotation>());
    for (auto _ : state) {
        std::optional<ep::Narrow> narrow;
        benchmark::DoNotOptimize(shown_for(index, "s", narrow));
    }
    state.SetLabel("goal: under 1 ms");
}
BENCHMARK(BM_KeystrokeWholeCatalogue)->Unit(benchmark::kMicrosecond);

const std::string TYPED = "smiling face";

// "smiling face" typed a character at a time: each step narrows the previous step's matches. An
// iteration is one step, the steps taken in turn.
void BM_TypedNarrowing(benchmark::State& state) {
    const auto index = std::make_shared<const ep::Index>(emoji_catalogue(), std::span<const ep::EmojiAnnotation>());
    size_t n = 2;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<ep::Narrow> narrow;
        shown_for(index, ep::normalise_search(TYPED.substr(0, n - 1)), narrow);
        state.ResumeTiming();
        benchmark::DoNotOptimize(shown_for(index, ep::normalise_search(TYPED.substr(0, n)), narrow));
        n = n == TYPED.size() ? 2 : n + 1;
    }
    state.SetLabel("goal: under 0.3 ms a step");
}
BENCHMARK(BM_TypedNarrowing)->Unit(benchmark::kMicrosecond);

// The same steps, each searching every row again.
void BM_TypedFromScratch(benchmark::State& state) {
    const auto index = std::make_shared<const ep::Index>(emoji_catalogue(), std::span<const ep::EmojiAnnotation>());
    size_t n = 2;
    for (auto _ : state) {
        std::optional<ep::Narrow> narrow;
        benchmark::DoNotOptimize(shown_for(index, ep::normalise_search(TYPED.substr(0, n)), narrow));
        n = n == TYPED.size() ? 2 : n + 1;
    }
    state.SetLabel("goal: under 1 ms a step");
}
BENCHMARK(BM_TypedFromScratch)->Unit(benchmark::kMicrosecond);

// Hostile sizes: browsing with 100,000 recent texts, and a 1 MB search text; both one linear pass.
void BM_Browse100kRecent(benchmark::State& state) {
    const auto& catalog = emoji_catalogue();
    const auto index = std::make_shared<const ep::Index>(catalog, std::span<const ep::EmojiAnnotation>());
    std::vector<ep::SharedString> recent;
    for (uint32_t i = 0; i < 100'000; ++i) recent.push_back(catalog.rows[i % catalog.rows.size()].emoji);
    for (auto _ : state) {
        std::optional<ep::Narrow> narrow;
        benchmark::DoNotOptimize(shown_for(index, "", narrow, recent));
    }
    state.SetLabel("linear: 100,000 lookups");
}
BENCHMARK(BM_Browse100kRecent)->Unit(benchmark::kMillisecond);

void BM_Search1MBQuery(benchmark::State& state) {
    const auto index = std::make_shared<const ep::Index>(emoji_catalogue(), std::span<const ep::EmojiAnnotation>());
    std::string query;
    while (query.size() < (1u << 20)) query += "face ";
    for (auto _ : state) {
        std::optional<ep::Narrow> narrow;
        benchmark::DoNotOptimize(shown_for(index, ep::normalise_search(query), narrow));
    }
    state.SetLabel("linear: one memmem per row");
}
BENCHMARK(BM_Search1MBQuery)->Unit(benchmark::kMillisecond);

// A picker mounted in a core with layout, without a search field; each step highlights the next
// emoji through the picker's own `highlight` method and commits. The counter is the cells whose
// view changed in the commit.
struct EmojiBenchRoot {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_bench::EmojiRoot";
    static builder::ElNode view(Props&, uint32_t) {
        ep::EmojiPickerProps props = ep::EmojiPickerProps::initial();
        props.searchable = ep::Prop<bool>(false);
        props.list_class = ep::Prop<std::optional<ep::SharedString>>(ep::SharedString("h-[600px]"));
        props.item_class = ep::Prop<std::optional<ep::SharedString>>(ep::SharedString("w-8 h-8 focus:bg-[#bfdbfe]"));
        return kiv_core::element::component::ComponentElement<ep::EmojiPicker>(std::move(props)).into_element();
    }
};

struct EmojiStage {
    kiv_core::testing::CoreHarness h{400.0f, 700.0f};

    EmojiStage() {
        kiv_bench::ready_library_core(h, 400, 700);
        h.core.mount_root(kiv_core::element::component::Root::of<EmojiBenchRoot>([] { return kiv_core::element::component::NoProps{}; }));
        commit();
        commit();
    }

    void commit() {
        for (int pass = 0; pass < 4; ++pass)
            if (!commit_once()) return;
    }

    bool commit_once() {
        h.core.render_components();
        const size_t before = h.sink.batches().size();
        h.commit();
        const auto events = kiv_bench::hand_back_events(h.core);
        return !events.empty() || h.sink.batches().size() != before;
    }

    void highlight(const std::string& emoji) {
        auto entered = h.core.comps().runtime.enter();
        bool called = false;
        for (const auto& [id, instance] : h.core.comps().instances) {
            if (!instance->spec || instance->spec->type_name != ep::EmojiPicker::TYPE_NAME) continue;
            called = reactive::call_api(id, [&](const reactive::Value& api) {
                if (!api || !api.holds<ep::EmojiPickerApi>()) return false;
                api.shared<ep::EmojiPickerApi>().highlight(emoji);
                return true;
            });
        }
        if (!called) throw std::runtime_error("no emoji picker");
    }

    // The views the batches from `from` on restyled or gave new props: the cells whose focused
    // state changed.
    size_t cells_changed(size_t from) const {
        std::set<uint64_t> ids;
        const auto& batches = h.sink.batches();
        for (size_t b = from; b < batches.size(); ++b)
            for (const auto& item : batches[b].items) {
                namespace mi = kiv_core::mount::item;
                if (const auto* v = std::get_if<mi::ViewStyle>(&item)) ids.insert(v->id);
                if (const auto* v = std::get_if<mi::ViewProps>(&item)) ids.insert(v->id);
            }
        return ids.size();
    }
};

void BM_HighlightMove(benchmark::State& state) {
    EmojiStage stage;
    const auto& catalog = emoji_catalogue();
    const std::string a = catalog.rows[10].emoji.str(), b = catalog.rows[11].emoji.str();
    stage.highlight(a);
    stage.commit();
    bool flip = false;
    size_t changed = 0, moves = 0;
    for (auto _ : state) {
        const size_t before = stage.h.sink.batches().size();
        stage.highlight(flip ? a : b);
        stage.commit();
        state.PauseTiming();
        changed += stage.cells_changed(before);
        ++moves;
        state.ResumeTiming();
        flip = !flip;
    }
    state.counters["cells_updated_per_move"] = moves ? double(changed) / double(moves) : 0.0;
    state.SetLabel("goal: 2 cells updated a move");
}
BENCHMARK(BM_HighlightMove)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
