// Style value throughput: parsing a mixed corpus of CSS values and replaying style patches.
// Reports values per second (items_per_second).

#include "kiv-core/style/parse.h"
#include "kiv-core/style/patch.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using kiv_core::style::StyleKey;
using kiv_core::style::StyleValue;

// 10,000 (key, text) pairs cycling through colours, lengths, gradients, shadows and transforms.
std::vector<std::pair<StyleKey, std::string>> corpus() {
    const std::pair<StyleKey, const char*> samples[] = {
        {StyleKey::BackgroundColor, "#336699"},
        {StyleKey::Color, "rgb(10 20 30 / 50%)"},
        {StyleKey::BorderColor, "hsl(210, 40%, 50%)"},
        {StyleKey::TintColor, "color-mix(in oklab, red 30%, blue)"},
        {StyleKey::OutlineColor, "rebeccapurple"},
        {StyleKey::Width, "50%"},
        {StyleKey::MarginTop, "calc(env(safe-area-inset-top) + 8px)"},
        {StyleKey::PaddingLeft, "12.5%"},
        {StyleKey::OutlineWidth, "2pt"},
        {StyleKey::BackgroundImage, "linear-gradient(to right, #fff, rgba(0, 0, 0, 0.5) 80%)"},
        {StyleKey::BackgroundImage, "radial-gradient(circle at 30% 70%, red, blue)"},
        {StyleKey::MaskImage, "linear-gradient(in oklch, red, blue)"},
        {StyleKey::BoxShadow, "0 1px 2px rgba(0, 0, 0, 0.2), inset 0 0 4px #000"},
        {StyleKey::TextShadow, "1px 1px 2px black"},
        {StyleKey::Filter, "blur(4px) drop-shadow(1px 2px 3px red) grayscale(50%)"},
        {StyleKey::Transform, "translate(10px, 50%) rotate(45deg) scale(1.5)"},
        {StyleKey::Rotate, "z 30deg"},
        {StyleKey::GridTemplateColumns, "repeat(auto-fill, minmax(120px, 1fr))"},
        {StyleKey::FontWeight, "600"},
        {StyleKey::TransitionTimingFunction, "cubic-bezier(0.1, 0.7, 1.0, 0.1)"},
    };
    std::vector<std::pair<StyleKey, std::string>> out;
    out.reserve(10000);
    for (size_t i = 0; out.size() < 10000; ++i) {
        const auto& s = samples[i % std::size(samples)];
        out.emplace_back(s.first, s.second);
    }
    return out;
}

void ParseMixedCssValues(benchmark::State& state) {
    auto values = corpus();
    for (auto _ : state) {
        size_t ok = 0;
        for (const auto& [key, text] : values) {
            auto v = kiv_core::style::parse_value(key, StyleValue::str(text));
            ok += v.has_value();
        }
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(ParseMixedCssValues)->Unit(benchmark::kMillisecond);

void ApplyStylePatches(benchmark::State& state) {
    // 1,000 patches built once, then replayed the way the engine resolves a node's style.
    std::vector<kiv_core::style::StylePatch> patches(1000);
    for (size_t i = 0; i < patches.size(); ++i) {
        kiv_core::style::Style scratch;
        auto& p = patches[i];
        (void)p.set(scratch, "display", StyleValue::str("flex"));
        (void)p.set(scratch, "margin", StyleValue::num(float(i % 16)));
        (void)p.set(scratch, "marginTop", StyleValue::num(4));
        (void)p.set(scratch, "padding", StyleValue::str("10%"));
        (void)p.set(scratch, "borderWidth", StyleValue::num(1));
        (void)p.set(scratch, "backgroundColor", StyleValue::str(i % 2 ? "#123456" : "currentColor"));
        (void)p.set(scratch, "boxShadow", StyleValue::str("0 1px 2px currentColor"));
        (void)p.set(scratch, "transform", StyleValue::str("rotate(5deg) scale(1.1)"));
        (void)p.set(scratch, "fontSize", StyleValue::num(14));
        (void)p.set(scratch, "opacity", StyleValue::num(0.9f));
    }
    size_t decls = 0;
    for (const auto& p : patches) decls += p.decls().size();
    for (auto _ : state) {
        for (const auto& p : patches) {
            kiv_core::style::Style s;
            p.apply_defaults(s, kiv_core::style::Color(0x112233FF));
            p.apply(s);
            s.apply_current_color(kiv_core::style::Color(0x112233FF));
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(decls));
    state.counters["patches_per_second"] =
        benchmark::Counter(double(state.iterations()) * double(patches.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(ApplyStylePatches)->Unit(benchmark::kMillisecond);

}  // namespace
