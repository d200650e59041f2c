// Compositing a window-sized frame of 1,000 layers (rounded corners, borders, shadows, text), in full
// and again after one layer changed, when only the damage is redrawn.
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/layer/compositor.h"
#include "kiv-host/text/typesetter.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace kiv_host;

namespace {

struct Scene {
    std::shared_ptr<layer::Layer> root = layer::Layer::create();
    std::vector<std::shared_ptr<layer::Layer>> cards;
    std::vector<text::LineRef> lines;
    canvas::Image target{1180, 760};
    layer::Compositor compositor;

    Scene() {
        auto attributes = std::make_shared<text::Attributes>();
        attributes->font = std::make_shared<const text::Font>(
            text::FontSystem::shared().generic(text::Generic::System, 400, false), 11);
        for (int i = 0; i < 10; ++i) {
            auto s = std::make_shared<text::AttributedString>();
            s->text = u"Item " + std::u16string(1, char16_t(u'0' + i));
            s->ranges.push_back({0, uint32_t(s->text.size()), attributes});
            text::Typesetter t(s);
            lines.push_back(t.create_line(0, uint32_t(s->text.size())));
        }
        root->set_frame({0, 0, 1180, 760});
        root->set_background_color({0.96, 0.96, 0.97, 1});
        // 500 cards of a background layer and a text layer each: 1,000 layers with the root's one.
        for (int i = 0; i < 500; ++i) {
            const int col = i % 25, row = i / 25;
            auto card = layer::Layer::create();
            card->set_frame({8 + col * 46.8, 8 + row * 37.5, 40, 30});
            card->set_background_color({1, 1, 1, 1});
            card->set_corner_radius(6);
            card->set_border_width(1);
            card->set_border_color({0.8, 0.8, 0.85, 1});
            layer::ShadowStyle shadow;
            shadow.opacity = 0.3;
            shadow.radius = 3;
            shadow.offset = {0, 1};
            card->set_shadow(shadow);
            auto label = layer::Layer::create();
            label->set_frame({4, 8, 34, 16});
            auto line = lines[size_t(i) % lines.size()];
            label->set_draw_delegate([line](canvas::Canvas2D& c, const geometry::Rect&) {
                c.draw_line(*line, {0, 12}, {0.1, 0.1, 0.1, 1});
            });
            card->add_sublayer(label);
            root->add_sublayer(card);
            cards.push_back(card);
        }
        compositor.render(*root, target, 0);
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_FullFrame(benchmark::State& state) {
    auto& s = scene();
    for (auto _ : state) {
        s.compositor.invalidate();
        s.compositor.render(*s.root, s.target, 0);
    }
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);

void BM_OneLayerChanged(benchmark::State& state) {
    auto& s = scene();
    int n = 0;
    for (auto _ : state) {
        auto& card = s.cards[size_t(n++ * 37) % s.cards.size()];
        card->set_background_color({n % 2 ? 1.0 : 0.9, 0.95, 1, 1});
        s.compositor.render(*s.root, s.target, 0);
    }
}
BENCHMARK(BM_OneLayerChanged)->Unit(benchmark::kMillisecond);

// One translucent link of a flow chart filled into its own piece, as the compositor's workers fill
// each of a 30,000-link chart's every frame: by our coverage, and by cairo's scan conversion.
canvas::Path bench_ribbon(double shift) {
    const double x0 = 3.25 + shift, x1 = 83.5 + shift, y0 = 4.5, y1 = 190.75, m = (x0 + x1) / 2;
    canvas::Path p;
    p.move_to({x0, y0});
    p.cubic_to({m, y0}, {m, y1}, {x1, y1});
    p.line_to({x1, y1 + 1.5});
    p.cubic_to({m, y1 + 1.5}, {m, y0 + 1.2}, {x0, y0 + 1.2});
    p.close();
    return p;
}

void BM_RibbonFill(benchmark::State& state) {
    canvas::Image piece(96, 200);
    const canvas::Path p = bench_ribbon(0.375);
    for (auto _ : state) {
        canvas::Canvas2D c(piece);
        c.set_fill_color({0.2, 0.5, 0.8, 0.45});
        c.fill_path(p);
    }
}
BENCHMARK(BM_RibbonFill)->Unit(benchmark::kMicrosecond);

void BM_RibbonFillByCairo(benchmark::State& state) {
    canvas::Image piece(96, 200);
    const canvas::Path p = bench_ribbon(0.375);
    for (auto _ : state) {
        canvas::Canvas2D c(piece);
        c.set_fill_color({0.2, 0.5, 0.8, 0.45});
        // The even-odd rule is cairo's alone; a ribbon covers the same by either rule.
        c.fill_path(p, canvas::FillRule::EvenOdd);
    }
}
BENCHMARK(BM_RibbonFillByCairo)->Unit(benchmark::kMicrosecond);

}  // namespace
