// Builder styles are lowered into class rules once per distinct refinement and then served from the
// cache; a restyle of an unchanged element pays one hash and one comparison.
#include "kiv-core/element/style/lower.h"
#include "kiv-core/element/style/refinement.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::LoweredCache;
using kiv_core::element::style::StyleRefinement;
using kiv_core::element::style::Variant;
namespace decl = kiv_core::element::style::decl;
namespace state = kiv_core::element::style::state;
using kiv_core::style::StyleKey;

// A button-like style: a dozen plain declarations, hover and pressed colours, a dark background and
// a group condition.
StyleRefinement button(float width) {
    StyleRefinement r;
    const uint8_t card = r.name("card");
    r.number(StyleKey::Width, width);
    r.number(StyleKey::Height, 32);
    r.number(StyleKey::PaddingHorizontal, 12);
    r.number(StyleKey::BorderRadius, 6);
    r.number(StyleKey::BorderWidth, 1);
    r.number(StyleKey::Opacity, 0.9f);
    r.push(decl::TextSize{"sm"});
    r.push(decl::Shadow{"md"});
    r.push(decl::Transition{15});
    r.push(decl::Duration{150});
    const StyleKey bg[] = {StyleKey::BackgroundColor};
    r.color(bg, AdaptiveColor::rgb(0xFFFFFF, 0x111827));
    r.push_as(Variant{state::HOVERED, 0, 0, false},
              decl::Color{StyleKey::BackgroundColor, AdaptiveColor::rgb(0xF3F4F6, 0x1F2937)});
    r.push_as(Variant{state::ACTIVE, 0, 0, false}, decl::Transform{2, 0.97f});
    r.push_as(Variant{0, state::HOVERED, card, false}, decl::RingWidth{2});
    r.push_as(Variant{0, 0, 0, true}, decl::PartColor{kiv_core::element::style::ColorPart::Ring,
                                                      AdaptiveColor::rgb(0x3B82F6, 0x60A5FA)});
    return r;
}

void BM_LowerButtonStyle(benchmark::State& state) {
    const StyleRefinement r = button(120);
    for (auto _ : state) benchmark::DoNotOptimize(r.lower());
}
BENCHMARK(BM_LowerButtonStyle);

void BM_LoweredCacheHit(benchmark::State& state) {
    LoweredCache cache;
    const StyleRefinement r = button(120);
    cache.lowered(r);
    // An equal refinement built apart, as a re-rendered view makes it.
    const StyleRefinement again = button(120);
    for (auto _ : state) benchmark::DoNotOptimize(cache.lowered(again));
}
BENCHMARK(BM_LoweredCacheHit);

void BM_LoweredCacheThousandStyles(benchmark::State& state) {
    std::vector<StyleRefinement> styles;
    for (int i = 0; i < 1000; ++i) styles.push_back(button(float(i)));
    for (auto _ : state) {
        LoweredCache cache;
        for (int pass = 0; pass < 2; ++pass)
            for (const StyleRefinement& r : styles) benchmark::DoNotOptimize(cache.lowered(r));
    }
}
BENCHMARK(BM_LoweredCacheThousandStyles);

}  // namespace

BENCHMARK_MAIN();
