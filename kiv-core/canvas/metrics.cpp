#include "kiv-core/canvas/metrics.h"

#include "kiv-core/text/attributed.h"
#include "kiv-core/text/text_engine.h"

#include <algorithm>
#include <memory>
#include <string>

namespace kiv_core::canvas {

namespace {

std::unique_ptr<text::Prepared> prepare(text::TextEngine& engine, const CanvasFont& font, std::string_view s) {
    auto attributed = std::make_shared<text::AttributedText>();
    attributed->push(s, font.text_style());
    return engine.prepare_aligned(attributed, text::AttachmentAlignments{});
}

float width_of(text::TextEngine& engine, const CanvasFont& font, std::string_view s) {
    auto prepared = prepare(engine, font, s);
    return prepared ? engine.measure(*prepared, false, 0).width : 0.0f;
}

// Whether the text ends in a space that does not break lines, which a measured line drops.
bool ends_in_space(std::string_view s) {
    if (s.empty()) return false;
    const char last = s.back();
    if (last == ' ' || last == '\t') return true;
    static constexpr std::string_view SPACES[] = {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                                  "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009",
                                                  "\u200A", "\u202F", "\u205F", "\u3000"};
    return std::any_of(std::begin(SPACES), std::end(SPACES), [&](std::string_view sp) { return s.ends_with(sp); });
}

}  // namespace

float advance(text::TextEngine& engine, const CanvasFont& font, std::string_view text) {
    if (!ends_in_space(text)) return width_of(engine, font, text);
    const float with = width_of(engine, font, std::string(text) + "x");
    return std::max(with - width_of(engine, font, "x"), 0.0f);
}

LineMetrics line_metrics(text::TextEngine& engine, const CanvasFont& font, std::string_view text) {
    LineMetrics m;
    auto prepared = prepare(engine, font, text.empty() ? std::string_view(" ") : text);
    if (!prepared) return m;
    const auto size = engine.measure(*prepared, false, 0);
    m.width = text.empty() ? 0.0f : advance(engine, font, text);
    const auto lines = engine.lines(engine.layout(*prepared, size.width, size.height));
    if (!lines.empty()) {
        m.ascent = lines.front().ascender;
        m.descent = lines.front().descender;
        m.line_height = lines.front().height;
    } else {
        m.ascent = 0.8f * font.size;
        m.descent = 0.2f * font.size;
        m.line_height = size.height;
    }
    return m;
}

}  // namespace kiv_core::canvas
