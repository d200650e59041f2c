#include "kiv-platform-macos/view/text_draw.h"

#include "kiv-core/text/attributed.h"
#include "kiv-platform-macos/text/engine.h"
#include "kiv-platform-macos/view/kiv_view.h"

namespace kiv_platform_macos::view {

namespace {

// The main thread's own engine: layouts made here never touch the engine thread's caches.
text::CoreTextEngine& drawing_engine() {
    static text::CoreTextEngine engine;
    return engine;
}

struct LaidText {
    std::unique_ptr<kiv_core::text::Prepared> prepared;
    kiv_core::text::TextLayout layout;
};

const text::CoreTextLayout* laid_out(const DrawnText& drawn) {
    auto* cached = static_cast<const LaidText*>(drawn.laid.get());
    if (!cached) {
        auto laid = std::make_shared<LaidText>();
        auto& engine = drawing_engine();
        laid->prepared = engine.prepare_aligned(drawn.text, {});
        if (!laid->prepared) return nullptr;
        laid->layout = engine.layout(*laid->prepared, drawn.rect.width, drawn.rect.height);
        cached = laid.get();
        const_cast<DrawnText&>(drawn).laid = std::move(laid);
    }
    return cached->layout ? text::core_text_layout(cached->layout) : nullptr;
}

}  // namespace

void draw_text(kiv_host::canvas::Canvas2D& canvas, const ViewState& state, float, float) {
    if (!state.text || !state.text->text) return;
    const auto& drawn = *state.text;
    const auto* layout = laid_out(drawn);
    if (!layout) return;
    const auto& laid = layout->laid();
    // One colour per line: the colour of the first run.
    const auto& spans = drawn.text->spans;
    auto colour = spans.empty() ? kiv_core::style::Color::black() : spans.front().style.color;
    kiv_host::canvas::Color c = kiv_host::canvas::Color::rgba(colour.value);
    for (const auto& line : laid.lines) {
        if (!line.line) continue;
        // Baselines are measured upwards from the bottom of the text's box.
        kiv_host::geometry::Point origin{drawn.rect.x + line.x, drawn.rect.y + layout->height - line.y};
        canvas.draw_line(*line.line, origin, c);
    }
}

bool draws_the_same(const DrawnText& current, const DrawnText& next) {
    if (!current.text || !next.text) return current.text == next.text;
    return current.rect == next.rect &&
           (current.text == next.text || current.text->rendering_eq(*next.text));
}

}  // namespace kiv_platform_macos::view
